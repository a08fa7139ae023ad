#include "host/Resources.h"

#include <cstring>

#include "host/Icons.h"
#include "platform/filemanager/ImageResources.h"

namespace qb::host {
namespace {

// The parts of the block, by offset from its start.
constexpr uint32 kMagic = 0x444F1000;
constexpr uint32 kHeaderSize = 0x44;
constexpr uint32 kIndexOffset = kHeaderSize;
constexpr uint32 kIndexSize = 0x600;
constexpr uint32 kReservedOffset = kIndexOffset + kIndexSize;
constexpr uint32 kReservedSize = 0x168;
constexpr uint32 kDataOffset = kReservedOffset + kReservedSize;
constexpr uint32 kFirstEntry = 0xC8;
constexpr uint32 kEntrySize = 12;
constexpr size_t kMaxResources = (kReservedOffset - kFirstEntry) / kEntrySize;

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
  std::vector<uint8> record(2 * kVersionRecordSize, 0);
  PutLe32(&record, 0, 2);
  return record;
}

// Words nobody uses hold a pattern that depends on where they are.
uint32 UnusedWord(uint32 offset) {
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
      {kIconType, 1, "BEOS:L:STD_ICON", LargeIcon()},
      {kMiniIconType, 2, "BEOS:M:STD_ICON", SmallIcon()},
      {kMimeStringType, 2, "BEOS:TYPE", Text(kFileType)},
      {kMimeStringType, 1, "BEOS:APP_SIG", Text(kResourceSignature)},
      {kAppVersionType, 1, "BEOS:APP_VERSION", Version()},
      // Single launch, no other flag.
      {kAppFlagsType, 1, "BEOS:APP_FLAGS", Le32Bytes(0)},
  };
}

std::vector<uint8> BuildResourceBlock(const std::vector<ResourceDefinition>& resources) {
  if (resources.size() > kMaxResources) return {};
  std::vector<uint8> block(kDataOffset, 0);
  for (uint32 at = kIndexOffset; at < kDataOffset; at += 4) PutLe32(&block, at, UnusedWord(at));

  PutLe32(&block, 0, kMagic);
  PutLe32(&block, 4, static_cast<uint32>(resources.size()));
  PutLe32(&block, 8, kIndexOffset);
  PutLe32(&block, 12, kReservedOffset);

  PutLe32(&block, kIndexOffset, kIndexOffset);
  PutLe32(&block, kIndexOffset + 4, kIndexSize);
  PutLe32(&block, kIndexOffset + 12, kReservedOffset);
  PutLe32(&block, kIndexOffset + 16, kReservedSize);

  for (size_t i = 0; i < resources.size(); ++i) {
    const uint32 entry = kFirstEntry + static_cast<uint32>(i) * kEntrySize;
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
      AppendLe32(&table, static_cast<uint32>(i + 1));
      AppendLe16(&table, static_cast<uint16>(resources[i].name.size() + 1));
      table.insert(table.end(), resources[i].name.begin(), resources[i].name.end());
      table.push_back(0);
    }
    AppendLe32(&table, 0xFFFFFFFF);
    AppendLe32(&table, 0xFFFFFFFF);
  }
  AppendLe32(&table, qb::resources::InfoTableCheckSum(table.data(), table.size()));
  AppendLe32(&table, 0);

  PutLe32(&block, kIndexOffset + 120, info_offset);
  PutLe32(&block, kIndexOffset + 124, static_cast<uint32>(table.size()));
  block.insert(block.end(), table.begin(), table.end());
  return block;
}

}  // namespace qb::host
