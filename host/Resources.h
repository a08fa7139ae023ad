// The resources the image carries and the block in which they are appended to it: file type,
// application signature, version, launch flags and the two icons, in the order the block
// stores them. The system's code never reads them back; the launcher and the file manager do.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace qb::host {

constexpr uint32 ICON_TYPE = FourCharCode("ICON");
constexpr uint32 MINI_ICON_TYPE = FourCharCode("MICN");
constexpr uint32 MIME_STRING_TYPE = FourCharCode("MIMS");
constexpr uint32 APP_VERSION_TYPE = FourCharCode("APPV");
constexpr uint32 APP_FLAGS_TYPE = FourCharCode("APPF");

constexpr char FILE_TYPE[] = "application/x-vnd.Be-elfexecutable";
constexpr char RESOURCE_SIGNATURE[] = "application/x-kestrelworks.Quillbyte";
// Size of one version record: five 32-bit numbers, a 64-byte and a 256-byte text.
constexpr size_t VERSION_RECORD_SIZE = 340;

struct ResourceDefinition {
  uint32 type;
  int32 id;
  std::string name;
  std::vector<uint8> data;
};

// The six resources, in storage order.
std::vector<ResourceDefinition> ImageResources();

// The block for the resources in storage order: header, index section, reserved section, the
// data back to back, and the info table with its separators, check sum and terminating word.
// Room for at most 117 resources; more give an empty block.
std::vector<uint8> BuildResourceBlock(const std::vector<ResourceDefinition>& resources);

}  // namespace qb::host
