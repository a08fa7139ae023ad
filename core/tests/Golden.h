// Expected bytes of texts in every code page of the menu, built from core/tests/golden/: the
// bytes that the iconv command gave for each character on its own (characters.txt), put
// together the way a whole text is written. Nothing here calls the code under test.
//
// A text is given as UTF-8 and a code page as its row in the menu (0 "UTF-8" to 29 "Big5").
// A character that a page has no form for, or whose form reads back as another character (a best
// fit, which characters.txt marks ">U+XXXX"), is written as the substitute U+001A; "UNICODE" text
// starts with the mark FF FE; "JIS" text switches between ASCII, JIS X 0201 Roman and JIS X 0208
// with ESC ( B, ESC ( J and ESC $ B as iconv does (staying in the current set while a character
// is in it, taking ASCII first, then Roman, then JIS X 0208) and ends in ASCII.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/codigos.h"

namespace golden {

constexpr int PAGE_COUNT = CODE_PAGE_COUNT;
constexpr int UTF8_PAGE = 0;
constexpr int UNICODE_PAGE = 16;
constexpr int JIS_PAGE = 17;

// The page of a code page as the conversion takes it: its menu row. A code page outside the menu
// fails the test and gives the UTF-8 page, so that a table is never read past its end.
inline int RowOf(CodePageId code_page) {
  const int row = CodePageRow(code_page);
  if (row >= 0) return row;
  ADD_FAILURE() << "no row for code page " << code_page;
  return UTF8_PAGE;
}

// The code points of a UTF-8 text written in the tests (valid by construction; a byte that
// starts no sequence stands for itself).
inline std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + static_cast<size_t>(k) < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out += c;
    i += static_cast<size_t>(n);
  }
  return out;
}

class Characters {
 public:
  // The table, read once from the folder the build names.
  static const Characters& Get() {
    static const Characters table(QB_GOLDEN_DIR "/characters.txt");
    return table;
  }

  bool ok() const { return !forms_.empty(); }

  // Whether the page has a form for c that reads back as c.
  bool Has(int page, char32_t c) const {
    const Form* f = Find(page, c);
    return f != nullptr && f->reads_as == c;
  }

  // The UTF-8 text as it reads once written in the page: each character the page lacks (or
  // would write as another character) is the substitute.
  std::string Through(int page, const std::string& utf8) const {
    std::u32string out;
    for (char32_t c : CodePoints(utf8)) {
      const Form* f = Find(page, c);
      out += f == nullptr ? U'\x1A' : f->reads_as;
    }
    return In(UTF8_PAGE, out);
  }

  // The UTF-8 text written in the page.
  std::string In(int page, const std::string& utf8) const { return In(page, CodePoints(utf8)); }

  // The text of page `from` converted to page `to`: what a conversion must give.
  std::string Converted(int from, int to, const std::string& utf8) const {
    return In(to, Through(from, utf8));
  }

  // Bytes that are no character in the page and leave the bytes after them alone, each read as
  // one substitute; empty where every byte is a character. For "UNICODE", by hand: a high
  // surrogate with no low one after it.
  std::string Invalid(int page) const {
    if (page == UNICODE_PAGE) return std::string("\x00\xD8", 2);
    return invalid_[static_cast<size_t>(page)];
  }

 private:
  struct Form {
    std::string bytes;  // for "JIS", without the shift sequences
    int set = 0;        // for "JIS": 0 ASCII, 1 JIS X 0201 Roman, 2 JIS X 0208
    char32_t reads_as = 0;  // 0: the page has no form for the character
  };

  explicit Characters(const char* path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string code;
      fields >> code;
      const char32_t c = static_cast<char32_t>(std::stoul(code.substr(2), nullptr, 16));
      std::vector<Form>& row = forms_[c];
      row.resize(PAGE_COUNT);
      for (int page = 0; page < PAGE_COUNT; ++page) {
        std::string field;
        if (!(fields >> field)) {
          ADD_FAILURE() << path << ": too few columns for " << code;
          break;
        }
        if (field == "-") continue;
        Form& f = row[static_cast<size_t>(page)];
        f.reads_as = c;
        const size_t arrow = field.find('>');
        if (arrow != std::string::npos) {
          f.reads_as = static_cast<char32_t>(std::stoul(field.substr(arrow + 3), nullptr, 16));
          field.resize(arrow);
        }
        for (size_t k = 0; k + 1 < field.size(); k += 2) {
          f.bytes += static_cast<char>(std::stoi(field.substr(k, 2), nullptr, 16));
        }
        if (page == JIS_PAGE && f.bytes.size() > 6 && f.bytes[0] == '\x1B') {
          f.set = f.bytes.compare(0, 3, "\x1B(J") == 0 ? 1 : 2;
          f.bytes = f.bytes.substr(3, f.bytes.size() - 6);  // without ESC x y ... ESC ( B
        }
      }
    }
    if (forms_.empty()) ADD_FAILURE() << "cannot read " << path;
    std::ifstream bytes(QB_GOLDEN_DIR "/invalid.txt");
    invalid_.resize(PAGE_COUNT);
    for (int page = 0; page < PAGE_COUNT && std::getline(bytes, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::string field = line.substr(line.rfind(' ') + 1);
      if (field != "-") {
        invalid_[static_cast<size_t>(page)] = static_cast<char>(std::stoi(field, nullptr, 16));
      }
      ++page;
    }
  }

  const Form* Find(int page, char32_t c) const {
    auto row = forms_.find(c);
    if (row == forms_.end()) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c)
                    << " is not in characters.txt: add it to characters.in and run make.sh";
      return nullptr;
    }
    const Form& f = row->second[static_cast<size_t>(page)];
    // A form that reads back as another character (a best fit) loses the character: the
    // conversion counts it as one the page lacks and writes the substitute.
    return f.reads_as != c ? nullptr : &f;
  }

  std::string In(int page, const std::u32string& text) const {
    static const Form SUBSTITUTE = {"\x1A", 0, U'\x1A'};
    std::string out;
    if (page == UNICODE_PAGE && !text.empty()) out = "\xFF\xFE";
    int set = 0;  // "JIS" starts in ASCII
    for (char32_t c : text) {
      const Form* f = Find(page, c);
      if (f == nullptr) f = page == UNICODE_PAGE ? Find(UNICODE_PAGE, U'\x1A') : &SUBSTITUTE;
      if (page == JIS_PAGE) {
        // Roman holds the printable ASCII characters but backslash and tilde.
        const bool stays = f->set == set || (set == 1 && f->set == 0 && c > 0x20 && c < 0x7F &&
                                             c != U'\\' && c != U'~');
        if (!stays) {
          static const char* const SHIFT_SEQUENCES[] = {"\x1B(B", "\x1B(J", "\x1B$B"};
          set = f->set;
          out += SHIFT_SEQUENCES[set];
        }
      }
      out += f->bytes;
    }
    if (page == JIS_PAGE && set != 0) out += "\x1B(B";
    return out;
  }

  std::map<char32_t, std::vector<Form>> forms_;
  std::vector<std::string> invalid_;
};

}  // namespace golden
