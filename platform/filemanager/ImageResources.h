// Reading the resources appended to an image: the block that follows the ELF image at the next
// multiple of its largest segment alignment, as a launcher or file manager reads it to learn an
// image's icons, type, signature and version. Every offset and size is checked against the
// block before it is used; a block that is cut short, out of shape or whose check sum does not
// match is refused with B_BAD_DATA and nothing is returned from it.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

constexpr status_t B_BAD_DATA = -EILSEQ;

namespace qb::resources {

constexpr uint32 BLOCK_MAGIC = 0x444F1000;

struct Resource {
  uint32 type = 0;  // four-character code
  int32 id = 0;
  int32 index = 0;  // position among the index entries, from 1
  std::string name;
  uint32 offset = 0;  // of its data, from the start of the block
  std::vector<uint8> data;
};

struct ResourceBlock {
  uint64 placement = 0;  // file offset of the block
  uint32 count = 0;
  uint32 index_offset = 0;
  uint32 admin_size = 0;
  uint32 index_size = 0;
  uint32 reserved_offset = 0;
  uint32 reserved_size = 0;
  uint32 info_offset = 0;
  uint32 info_size = 0;
  uint32 check_sum = 0;
  std::vector<Resource> resources;  // in the info table's order

  const Resource* Find(uint32 type, int32 id) const;
  const Resource* Find(const std::string& name) const;
};

// The end of the ELF image (its headers, header tables and section contents) and the
// alignment its block is placed at (the largest segment alignment). B_BAD_DATA for a file that
// is not a 64-bit little-endian ELF file, or whose headers (their own size among them) are
// damaged.
status_t ElfImageEnd(const std::vector<uint8>& file, uint64* end, uint64* alignment);

// Parses a block that starts at the front of data and runs to its end.
status_t ParseResourceBlock(const uint8* data, size_t size, ResourceBlock* block);

// Reads the image and parses the block after its ELF image. B_ENTRY_NOT_FOUND when the image
// has nothing after its ELF image.
status_t ReadImageResources(const char* path, ResourceBlock* block);

// The check sum of an info table: its bytes in groups of four read as big-endian numbers (a
// shorter last group as a number of its remaining bytes), summed modulo 2^32.
uint32 InfoTableCheckSum(const uint8* table, size_t size);

}  // namespace qb::resources
