/*
 * Lays out the resource block in memory, to be appended to the image. ImageResources supplies the
 * definitions, and BuildResourceBlock first makes the fixed front part, then appends each
 * resource's data while filling in its index entry, and last appends the info table with types,
 * ids and names. Positions stored in the block count from its own start, and numbers are
 * little-endian whatever the machine. The order of the definitions decides both the data's order
 * and the index numbers in the info table.
 */
#include "host/Resources.h"

#include <cstring>

#include "host/Icons.h"
#include "platform/filemanager/ImageResources.h"

namespace qb::host {
namespace {

// The parts of the block, by offset from its start.
constexpr uint32 MAGIC = 0x444F1000;
constexpr uint32 HEADER_SIZE = 0x44;
constexpr uint32 INDEX_OFFSET = HEADER_SIZE;
// With these sizes the index runs from 68 to 1604, the reserved section follows, and the data
// starts at 1964.
constexpr uint32 INDEX_SIZE = 0x600;
constexpr uint32 RESERVED_OFFSET = INDEX_OFFSET + INDEX_SIZE;
constexpr uint32 RESERVED_SIZE = 0x168;
constexpr uint32 DATA_OFFSET = RESERVED_OFFSET + RESERVED_SIZE;
constexpr uint32 FIRST_ENTRY = 0xC8;
constexpr uint32 ENTRY_SIZE = 12;
// Entries fill the index from byte 200 to its end: (1604 - 200) / 12 = 117.
constexpr size_t MAX_RESOURCES = (RESERVED_OFFSET - FIRST_ENTRY) / ENTRY_SIZE;

void PutLe32(std::vector<uint8>* out, size_t at, uint32 value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8>(value >> (8 * i));
}

void AppendLe32(std::vector<uint8>* out, uint32 value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8>(value >> (8 * i)));
}

void AppendLe16(std::vector<uint8>* out, uint16 value) {
  out->push_back(static_cast<uint8>(value));
  out->push_back(static_cast<uint8>(value >> 8));
}

// The terminating NUL is part of the stored data.
std::vector<uint8> Text(const char* text) {
  return std::vector<uint8>(text, text + std::strlen(text) + 1);
}

std::vector<uint8> Le32Bytes(uint32 value) {
  std::vector<uint8> bytes;
  AppendLe32(&bytes, value);
  return bytes;
}

// The application's version record (2.0.0, development, no texts) and the system's empty one.
std::vector<uint8> Version() {
  // Two records of 340 bytes, one after the other; only the first word of the first is not zero.
  std::vector<uint8> record(2 * VERSION_RECORD_SIZE, 0);
  PutLe32(&record, 0, 2);
  return record;
}

// Words nobody uses hold a pattern that depends on where they are.
uint32 UnusedWord(uint32 offset) {
  // An index entry is three words long, so each unused entry reads the same: byte 200 is word 50,
  // and 50 % 3 = 2 gives 0, then 0xFFFFFFFF, then 0x3E9.
  switch (offset / 4 % 3) {
    case 0:
      return 0xFFFFFFFF;
    case 1:
      return 0x3E9;
    default:
      return 0;
  }
}

}  // namespace

std::vector<ResourceDefinition> ImageResources() {
  return {
      {ICON_TYPE, 1, "BEOS:L:STD_ICON", LargeIcon()},
      {MINI_ICON_TYPE, 2, "BEOS:M:STD_ICON", SmallIcon()},
      {MIME_STRING_TYPE, 2, "BEOS:TYPE", Text(FILE_TYPE)},
      {MIME_STRING_TYPE, 1, "BEOS:APP_SIG", Text(RESOURCE_SIGNATURE)},
      {APP_VERSION_TYPE, 1, "BEOS:APP_VERSION", Version()},
      // Single launch, no other flag.
      {APP_FLAGS_TYPE, 1, "BEOS:APP_FLAGS", Le32Bytes(0)},
  };
}

std::vector<uint8> BuildResourceBlock(const std::vector<ResourceDefinition>& resources) {
  if (resources.size() > MAX_RESOURCES) return {};
  std::vector<uint8> block(DATA_OFFSET, 0);
  // The pattern goes in first and the real values overwrite it, so words not set below keep it.
  // The header is left out and its unset words stay zero.
  for (uint32 at = INDEX_OFFSET; at < DATA_OFFSET; at += 4) PutLe32(&block, at, UnusedWord(at));

  PutLe32(&block, 0, MAGIC);
  PutLe32(&block, 4, static_cast<uint32>(resources.size()));
  PutLe32(&block, 8, INDEX_OFFSET);
  PutLe32(&block, 12, RESERVED_OFFSET);

  PutLe32(&block, INDEX_OFFSET, INDEX_OFFSET);
  PutLe32(&block, INDEX_OFFSET + 4, INDEX_SIZE);
  PutLe32(&block, INDEX_OFFSET + 12, RESERVED_OFFSET);
  PutLe32(&block, INDEX_OFFSET + 16, RESERVED_SIZE);

  for (size_t i = 0; i < resources.size(); ++i) {
    const uint32 entry = FIRST_ENTRY + static_cast<uint32>(i) * ENTRY_SIZE;
    // The block's size before the insert is where this resource's data will start. There is no
    // padding: the icons take 1964 to 3244, the 35-byte file type follows, and the signature
    // starts at 3279.
    PutLe32(&block, entry, static_cast<uint32>(block.size()));
    PutLe32(&block, entry + 4, static_cast<uint32>(resources[i].data.size()));
    PutLe32(&block, entry + 8, 0);
    block.insert(block.end(), resources[i].data.begin(), resources[i].data.end());
  }

  // The info table: types in the order they first appear, each with its resources in storage
  // order, indices counted from 1.
  const uint32 info_offset = static_cast<uint32>(block.size());
  std::vector<uint32> types;
  for (const ResourceDefinition& r : resources) {
    bool known = false;
    for (uint32 t : types) known = known || t == r.type;
    if (!known) types.push_back(r.type);
  }
  std::vector<uint8> table;
  for (uint32 type : types) {
    AppendLe32(&table, type);
    for (size_t i = 0; i < resources.size(); ++i) {
      if (resources[i].type != type) continue;
      AppendLe32(&table, static_cast<uint32>(resources[i].id));
      // The index is the place among all resources, not within the type: the two MIMS resources
      // get 3 and 4.
      AppendLe32(&table, static_cast<uint32>(i + 1));
      AppendLe16(&table, static_cast<uint16>(resources[i].name.size() + 1));
      table.insert(table.end(), resources[i].name.begin(), resources[i].name.end());
      table.push_back(0);
    }
    AppendLe32(&table, 0xFFFFFFFF);
    AppendLe32(&table, 0xFFFFFFFF);
  }
  // The sum covers what the table holds so far, so it must be taken before it and the final zero
  // are appended; the size stored below includes both.
  AppendLe32(&table, qb::resources::InfoTableCheckSum(table.data(), table.size()));
  AppendLe32(&table, 0);

  PutLe32(&block, INDEX_OFFSET + 120, info_offset);
  PutLe32(&block, INDEX_OFFSET + 124, static_cast<uint32>(table.size()));
  block.insert(block.end(), table.begin(), table.end());
  return block;
}

}  // namespace qb::host
