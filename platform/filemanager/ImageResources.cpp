/*
 * Finds the resources appended to a 64-bit little-endian ELF image and copies them out.
 * ReadImageResources loads the whole file, asks ElfImageEnd where the ELF content stops, rounds
 * that up to the image's alignment, and hands the rest of the file to ParseResourceBlock. Offsets
 * inside the block count from the block's own start, not the file's. The input is treated as
 * possibly damaged: ranges are checked before they are read, and the caller's block is replaced
 * only once the whole parse has succeeded.
 */
#include "platform/filemanager/ImageResources.h"

#include <elf.h>
#include <fcntl.h>

#include <cstring>

#include "platform/storage/Posix.h"

namespace qb::resources {
namespace {

// Works byte by byte, so p needs no alignment. The casts come before the shifts because a top byte
// of 0x80 or more would not fit a signed int.
uint32 Le32(const uint8* p) {
  return static_cast<uint32>(p[0]) | static_cast<uint32>(p[1]) << 8 |
         static_cast<uint32>(p[2]) << 16 | static_cast<uint32>(p[3]) << 24;
}

uint16 Le16(const uint8* p) { return static_cast<uint16>(p[0] | p[1] << 8); }

// Reads little-endian words at offsets that are checked against the data's size.
class Cursor {
 public:
  Cursor(const uint8* data, size_t size) : data_(data), size_(size) {}
  // Comparing with size_ - offset avoids a sum that could wrap; the first test keeps that
  // subtraction from going below zero. With 10 bytes, offset 8 and length 4 fail because 4 > 2.
  bool Fits(uint64 offset, uint64 length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool Word(uint64 offset, uint32* value) const {
    if (!Fits(offset, 4)) return false;
    *value = Le32(data_ + offset);
    return true;
  }
  // Unchecked: call Fits for the range first.
  const uint8* At(uint64 offset) const { return data_ + offset; }

 private:
  // Borrowed, so the bytes must outlive the cursor.
  const uint8* data_;
  size_t size_;
};

// Returns the negative result of a failed open or read as the status. After a failed read, bytes
// holds whatever had arrived by then.
status_t ReadWholeFile(const char* path, std::vector<uint8>* bytes) {
  int fd = posix::Open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fd;
  bytes->clear();
  uint8 buffer[65536];
  for (;;) {
    ssize_t n = posix::ReadSome(fd, buffer, sizeof(buffer));
    if (n < 0) {
      posix::Close(fd);
      return static_cast<status_t>(n);
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  posix::Close(fd);
  return B_OK;
}

}  // namespace

// The result points into resources, so it lasts only while that vector is unchanged.
const Resource* ResourceBlock::Find(uint32 type, int32 id) const {
  for (const Resource& r : resources) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

// Names are not checked for duplicates when parsing; the first in info table order wins.
const Resource* ResourceBlock::Find(const std::string& name) const {
  for (const Resource& r : resources) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Sums big-endian words, wrapping at 32 bits, then adds the one to three leftover bytes as one
// smaller number. Bytes 00 00 00 01 02 03 give 1 + 0x0203 = 0x0204.
uint32 InfoTableCheckSum(const uint8* table, size_t size) {
  uint32 sum = 0;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    sum += static_cast<uint32>(table[i]) << 24 | static_cast<uint32>(table[i + 1]) << 16 |
           static_cast<uint32>(table[i + 2]) << 8 | static_cast<uint32>(table[i + 3]);
  }
  uint32 rest = 0;
  for (; i < size; ++i) rest = rest << 8 | table[i];
  return sum + rest;
}

// The end is the furthest byte reached by the header, either header table, a segment or a section.
// Both outputs are written only on success.
status_t ElfImageEnd(const std::vector<uint8>& file, uint64* end, uint64* alignment) {
  if (file.size() < sizeof(Elf64_Ehdr)) return B_BAD_DATA;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return B_BAD_DATA;
  }
  // A 64-bit header has one size; any other is damage, and would move the image's end (and so
  // where the block is looked for) anywhere, even past the end of the file.
  if (header.e_ehsize != sizeof(Elf64_Ehdr)) return B_BAD_DATA;
  uint64 last = header.e_ehsize;
  uint64 align = 1;
  // Dividing first bounds count * entry by the file size, so the product cannot overflow.
  auto table_fits = [&](uint64 offset, uint64 count, uint64 entry) {
    return entry != 0 && count <= file.size() / entry && offset <= file.size() &&
           count * entry <= file.size() - offset;
  };
  if (header.e_phnum > 0) {
    if (header.e_phentsize < sizeof(Elf64_Phdr) ||
        !table_fits(header.e_phoff, header.e_phnum, header.e_phentsize)) {
      return B_BAD_DATA;
    }
    last = std::max<uint64>(last, header.e_phoff + uint64{header.e_phnum} * header.e_phentsize);
    for (uint16 i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment;
      // Steps by the entry size the header states, which may exceed the struct; copying avoids
      // relying on alignment.
      std::memcpy(&segment, file.data() + header.e_phoff + uint64{i} * header.e_phentsize,
                  sizeof(segment));
      if (segment.p_offset > file.size() || segment.p_filesz > file.size() - segment.p_offset) {
        return B_BAD_DATA;
      }
      last = std::max<uint64>(last, segment.p_offset + segment.p_filesz);
      // Starting from 1 means a segment with p_align 0 cannot make the caller divide by zero.
      align = std::max<uint64>(align, segment.p_align);
    }
  }
  if (header.e_shnum > 0) {
    if (header.e_shentsize < sizeof(Elf64_Shdr) ||
        !table_fits(header.e_shoff, header.e_shnum, header.e_shentsize)) {
      return B_BAD_DATA;
    }
    last = std::max<uint64>(last, header.e_shoff + uint64{header.e_shnum} * header.e_shentsize);
    for (uint16 i = 0; i < header.e_shnum; ++i) {
      Elf64_Shdr section;
      std::memcpy(&section, file.data() + header.e_shoff + uint64{i} * header.e_shentsize,
                  sizeof(section));
      // Such a section takes no file space whatever its sh_size says, so counting it would
      // misplace the end.
      if (section.sh_type == SHT_NOBITS) continue;
      if (section.sh_offset > file.size() || section.sh_size > file.size() - section.sh_offset) {
        return B_BAD_DATA;
      }
      last = std::max<uint64>(last, section.sh_offset + section.sh_size);
    }
  }
  // A power of two; anything else would be a damaged header.
  if ((align & (align - 1)) != 0) return B_BAD_DATA;
  *end = last;
  *alignment = align;
  return B_OK;
}

status_t ParseResourceBlock(const uint8* data, size_t size, ResourceBlock* block) {
  Cursor in(data, size);
  ResourceBlock out;
  uint32 magic = 0;
  if (!in.Word(0, &magic) || magic != BLOCK_MAGIC) return B_BAD_DATA;
  if (!in.Word(4, &out.count) || !in.Word(8, &out.index_offset) ||
      !in.Word(12, &out.admin_size)) {
    return B_BAD_DATA;
  }
  const uint64 index = out.index_offset;
  uint32 index_again = 0;
  // The index section repeats its own offset in its first word, which confirms that the header
  // points at it.
  if (!in.Word(index, &index_again) || index_again != out.index_offset ||
      !in.Word(index + 4, &out.index_size) || !in.Word(index + 12, &out.reserved_offset) ||
      !in.Word(index + 16, &out.reserved_size) || !in.Word(index + 120, &out.info_offset) ||
      !in.Word(index + 124, &out.info_size)) {
    return B_BAD_DATA;
  }
  if (uint64{out.index_offset} + out.index_size != out.admin_size ||
      !in.Fits(out.index_offset, out.index_size)) {
    return B_BAD_DATA;
  }
  constexpr uint64 ENTRIES = 132;  // where the index entries start in the index section
  constexpr uint64 ENTRY_SIZE = 12;
  // An index_size of 156 leaves room for (156 - 132) / 12 = 2 entries. The min turns a section
  // shorter than 132 into room for none instead of wrapping, and the limit also bounds the
  // allocation of seen.
  if (out.count > (out.index_size - std::min<uint64>(out.index_size, ENTRIES)) / ENTRY_SIZE) {
    return B_BAD_DATA;
  }
  // The info table ends with the check sum and a zero word, and the block ends with it.
  if (out.info_size < 8 || !in.Fits(out.info_offset, out.info_size) ||
      uint64{out.info_offset} + out.info_size != size) {
    return B_BAD_DATA;
  }
  const uint8* table = in.At(out.info_offset);
  // Cannot wrap, since info_size is at least 8 here.
  const size_t body = out.info_size - 8;
  out.check_sum = Le32(table + body);
  if (Le32(table + body + 4) != 0 || InfoTableCheckSum(table, body) != out.check_sum) {
    return B_BAD_DATA;
  }

  // The info table: per type, its code, then (id, index, name length, name) per resource,
  // then a separator of two words 0xFFFFFFFF.
  Cursor info(table, body);
  uint64 at = 0;
  // Rejects an index used twice; together with the final count comparison, this proves that each
  // index entry has exactly one resource.
  std::vector<bool> seen(out.count, false);
  while (at < body) {
    uint32 type = 0;
    if (!info.Word(at, &type)) return B_BAD_DATA;
    at += 4;
    bool ended = false;
    while (!ended) {
      uint32 first = 0;
      uint32 second = 0;
      if (!info.Word(at, &first) || !info.Word(at + 4, &second)) return B_BAD_DATA;
      // Both words must match: an id of -1 alone is still a resource.
      if (first == 0xFFFFFFFF && second == 0xFFFFFFFF) {
        at += 8;
        ended = true;
        continue;
      }
      if (!info.Fits(at + 8, 2)) return B_BAD_DATA;
      uint16 name_length = Le16(info.At(at + 8));
      // The stored length includes the NUL, so a four-letter name has length 5. Zero is refused
      // before name_length - 1 is used.
      if (name_length == 0 || !info.Fits(at + 10, name_length) ||
          info.At(at + 10)[name_length - 1] != '\0') {
        return B_BAD_DATA;
      }
      Resource r;
      r.type = type;
      r.id = static_cast<int32>(first);
      r.index = static_cast<int32>(second);
      r.name.assign(reinterpret_cast<const char*>(info.At(at + 10)), name_length - 1);
      if (r.index < 1 || static_cast<uint32>(r.index) > out.count || seen[r.index - 1]) {
        return B_BAD_DATA;
      }
      seen[r.index - 1] = true;
      // Indexes start at 1, so index 3 is found 132 + 2 * 12 = 156 bytes into the index section.
      uint64 entry = out.index_offset + ENTRIES + (r.index - 1) * ENTRY_SIZE;
      uint32 length = 0;
      if (!in.Word(entry, &r.offset) || !in.Word(entry + 4, &length) ||
          !in.Fits(r.offset, length)) {
        return B_BAD_DATA;
      }
      // A copy, so the resource outlives the file buffer.
      r.data.assign(in.At(r.offset), in.At(r.offset) + length);
      out.resources.push_back(std::move(r));
      at += 10 + name_length;
    }
  }
  if (out.resources.size() != out.count) return B_BAD_DATA;
  *block = std::move(out);
  return B_OK;
}

status_t ReadImageResources(const char* path, ResourceBlock* block) {
  std::vector<uint8> file;
  status_t status = ReadWholeFile(path, &file);
  if (status != B_OK) return status;
  uint64 end = 0;
  uint64 alignment = 1;
  status = ElfImageEnd(file, &end, &alignment);
  if (status != B_OK) return status;
  // An end of 5000 with alignment 4096 gives 8192; an end already on a boundary stays put.
  uint64 placement = (end + alignment - 1) / alignment * alignment;
  // Nothing follows the image, which is reported differently from a damaged block.
  if (placement >= file.size()) return B_ENTRY_NOT_FOUND;
  for (uint64 i = end; i < placement; ++i) {
    if (file[i] != 0) return B_BAD_DATA;
  }
  status = ParseResourceBlock(file.data() + placement, file.size() - placement, block);
  if (status != B_OK) return status;
  // Set after parsing, because a successful parse overwrites the whole block.
  block->placement = placement;
  return B_OK;
}

}  // namespace qb::resources
