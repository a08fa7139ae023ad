// Reading a 64-bit ELF file in tests: its header, sections by name, dynamic entries, the
// symbols it defines in its dynamic symbol table, and its program interpreter. Out-of-range
// offsets give empty results rather than reads past the file.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace test_elf {

struct Symbol {
  std::string name;
  unsigned char type;  // STT_*
  unsigned char bind;  // STB_*
};

// The whole file is read into memory once, and the lookups parse those bytes afresh on each call:
// DynamicString goes through Dynamic and Section, which both end in Sections. Results are copies,
// but header() and bytes() return references that last only as long as this object.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is tested first, so the magic and class bytes are read only when a full header is
    // there. A file that cannot be opened leaves bytes_ empty and fails here too.
    ok_ = bytes_.size() >= sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0 &&
          bytes_[EI_CLASS] == ELFCLASS64;
    // Without this copy header_ stays all zero.
    if (ok_) std::memcpy(&header_, bytes_.data(), sizeof(header_));
  }

  bool ok() const { return ok_; }
  const Elf64_Ehdr& header() const { return header_; }
  const std::vector<char>& bytes() const { return bytes_; }

  std::vector<Elf64_Phdr> Segments() const {
    std::vector<Elf64_Phdr> segments;
    for (int i = 0; ok_ && i < header_.e_phnum; ++i) {
      Elf64_Phdr p;
      // A table that runs past the end of the file gives the entries before the first one that
      // does not fit.
      if (!Copy(header_.e_phoff + i * sizeof(Elf64_Phdr), &p)) break;
      segments.push_back(p);
    }
    return segments;
  }

  std::vector<Elf64_Shdr> Sections() const {
    std::vector<Elf64_Shdr> sections;
    for (int i = 0; ok_ && i < header_.e_shnum; ++i) {
      Elf64_Shdr s;
      if (!Copy(header_.e_shoff + i * sizeof(Elf64_Shdr), &s)) break;
      sections.push_back(s);
    }
    return sections;
  }

  std::optional<Elf64_Shdr> Section(const std::string& name) const {
    std::vector<Elf64_Shdr> sections = Sections();
    // This also covers a file with no sections, or one that is not ok: index 0 is not below size
    // 0. It must come before the indexing below.
    if (header_.e_shstrndx >= sections.size()) return std::nullopt;
    const Elf64_Shdr& names = sections[header_.e_shstrndx];
    for (const Elf64_Shdr& s : sections) {
      // sh_name is an offset into the name table, not text. When two sections share a name the
      // first is returned.
      if (String(names.sh_offset, names.sh_size, s.sh_name) == name) return s;
    }
    return std::nullopt;
  }

  std::string SectionBytes(const std::string& name) const {
    std::optional<Elf64_Shdr> s = Section(name);
    // Comparing with the bytes left, after the offset is known to be in range, avoids a sum that
    // could wrap. In a file of 100 bytes, offset 90 leaves 10, so a size of 20 gives "".
    if (!s || s->sh_offset > bytes_.size() || s->sh_size > bytes_.size() - s->sh_offset) return "";
    return std::string(bytes_.data() + s->sh_offset, s->sh_size);
  }

  std::vector<Elf64_Dyn> Dynamic() const {
    std::vector<Elf64_Dyn> entries;
    std::optional<Elf64_Shdr> s = Section(".dynamic");
    // Only whole entries are read: with 16-byte entries a section of 40 bytes gives at most two,
    // at 0 and 16.
    for (uint64_t at = 0; s && at + sizeof(Elf64_Dyn) <= s->sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      // DT_NULL ends the table and is not returned, even if the section has room after it.
      if (!Copy(s->sh_offset + at, &d) || d.d_tag == DT_NULL) break;
      entries.push_back(d);
    }
    return entries;
  }

  // The value of a dynamic entry that names a string (DT_SONAME), or "".
  std::string DynamicString(int64_t tag) const {
    std::optional<Elf64_Shdr> strings = Section(".dynstr");
    for (const Elf64_Dyn& d : Dynamic()) {
      // d_val is an offset into .dynstr for such tags. For a tag that may repeat, such as
      // DT_NEEDED, only the first entry is used.
      if (d.d_tag == tag && strings) return String(strings->sh_offset, strings->sh_size, d.d_un.d_val);
    }
    return "";
  }

  // The symbols of the dynamic symbol table that the file defines (not those it imports).
  std::vector<Symbol> DefinedDynamicSymbols() const {
    std::vector<Symbol> symbols;
    std::optional<Elf64_Shdr> table = Section(".dynsym");
    std::optional<Elf64_Shdr> strings = Section(".dynstr");
    if (!table || !strings) return symbols;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table->sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      if (!Copy(table->sh_offset + at, &sym)) break;
      // The reserved first symbol has this section index as well, so it needs no test of its own.
      if (sym.st_shndx == SHN_UNDEF) continue;
      // st_info packs the binding in its high four bits and the type in its low four: 0x12 is
      // STB_GLOBAL (1) and STT_FUNC (2).
      symbols.push_back({String(strings->sh_offset, strings->sh_size, sym.st_name),
                         static_cast<unsigned char>(ELF64_ST_TYPE(sym.st_info)),
                         static_cast<unsigned char>(ELF64_ST_BIND(sym.st_info))});
    }
    return symbols;
  }

  // Takes the path from the first PT_INTERP segment that lies inside the file; strnlen drops the
  // closing NUL and stops at the segment's end if there is none.
  std::string Interpreter() const {
    for (const Elf64_Phdr& p : Segments()) {
      if (p.p_type != PT_INTERP || p.p_offset > bytes_.size() ||
          p.p_filesz > bytes_.size() - p.p_offset) {
        continue;
      }
      return std::string(bytes_.data() + p.p_offset, strnlen(bytes_.data() + p.p_offset, p.p_filesz));
    }
    return "";
  }

 private:
  template <typename T>
  bool Copy(uint64_t offset, T* out) const {
    // Leaves out untouched on failure. The size is compared with what remains, so a huge offset
    // cannot wrap round.
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) return false;
    // memcpy is used because the offset may not be aligned for T.
    std::memcpy(out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  std::string String(uint64_t table, uint64_t size, uint64_t index) const {
    // A bad table or index gives the same "" as a name that is really empty.
    if (index >= size || table > bytes_.size() || size > bytes_.size() - table) return "";
    const char* start = bytes_.data() + table + index;
    // A string with no NUL ends with its table: index 5 in a table of 8 reads at most 3 bytes.
    return std::string(start, strnlen(start, size - index));
  }

  std::vector<char> bytes_;
  Elf64_Ehdr header_{};
  bool ok_ = false;
};

}  // namespace test_elf
