#include "core/preview.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

namespace {

constexpr int UTF8_ROW = 0;
constexpr int UNICODE_ROW = 16;
constexpr int WINDOWS_1252_ROW = 15;
static_assert(std::string_view(JuegosCaracteresStr[UNICODE_ROW]) == "UNICODE");
static_assert(std::string_view(JuegosCaracteresStr[WINDOWS_1252_ROW]) == "Windows 1252");

constexpr uint8_t SUBSTITUTE = static_cast<uint8_t>(B_SUBSTITUTE);

// The window as the row's code page reads it, as UTF-8 with B_SUBSTITUTE for each byte (or
// malformed character) it cannot read; *invalid counts them. A character cut by the window's end
// is left out where the file goes on, and is a byte it cannot read where it does not.
std::string Decode(int row, const JudgedWindow& window, int64_t* invalid) {
  *invalid = 0;
  std::string text;
  const auto* p = reinterpret_cast<const uint8_t*>(window.bytes.data());
  const size_t count = window.bytes.size();
  if (row == UTF8_ROW) {
    text.reserve(count);
    size_t i = 0;
    while (i < count) {
      uint32_t code;
      const int length = qb::utf8::ReadCharacter(p + i, p + count, &code);
      if (length == qb::utf8::CUT && window.more_follows) break;
      if (length <= 0) {
        text.push_back(B_SUBSTITUTE);
        ++*invalid;
        ++i;
        continue;
      }
      text.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(length));
      i += static_cast<size_t>(length);
    }
    return text;
  }
  const uint32 code_page = JuegosCaracteresInt[row];
  // Three bytes of UTF-8 at most for each byte read, in every page of the menu.
  text.resize(count * 3 + B_CONVERSION_MAX_OUTPUT);
  int32 state = 0;
  size_t done = 0;
  size_t produced = 0;
  while (done < count) {
    int32 source_length = static_cast<int32>(count - done);
    int32 out_length = static_cast<int32>(text.size() - produced);
    SubstituteCount substitutes;
    if (convert_to_utf8(code_page, window.bytes.data() + done, &source_length,
                        text.data() + produced, &out_length, &state, B_SUBSTITUTE,
                        &substitutes) != B_OK) {
      break;
    }
    *invalid += substitutes.invalid;
    done += static_cast<size_t>(source_length);
    produced += static_cast<size_t>(out_length);
    if (source_length == 0) {
      // The rest is a character that the window cuts off.
      if (!window.more_follows) {
        text[produced++] = B_SUBSTITUTE;
        ++*invalid;
      }
      break;
    }
  }
  text.resize(produced);
  return text;
}

// Whether the target page holds every character beyond ASCII: UTF-8 and "UNICODE" do.
bool HoldsEverything(int row) { return row == UTF8_ROW || row == UNICODE_ROW; }

// Which characters a target code page holds, each asked of its converter once.
class TargetPage {
 public:
  explicit TargetPage(int row) : row_(row) {}
  bool Holds(uint32_t code) {
    if (row_ < 0 || HoldsEverything(row_) || code < 0x80) return true;
    const auto found = known_.find(code);
    if (found != known_.end()) return found->second;
    char utf8[4];
    const int32 length = qb::utf8::WriteCharacter(code, utf8);
    int32 source_length = length;
    char out[B_CONVERSION_MAX_OUTPUT];
    int32 out_length = sizeof out;
    int32 state = 0;
    SubstituteCount substitutes;
    const bool holds = convert_from_utf8(JuegosCaracteresInt[row_], utf8, &source_length, out,
                                         &out_length, &state, B_SUBSTITUTE,
                                         &substitutes) == B_OK &&
                       source_length == length && substitutes.unmapped == 0 &&
                       substitutes.invalid == 0;
    known_.emplace(code, holds);
    return holds;
  }

 private:
  int row_;
  std::unordered_map<uint32_t, bool> known_;
};

// A control character, which shows nothing of its own on a screen.
bool IsControl(uint32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
}

// Appends line `number` of the decoded window, `text`, as the preview shows it.
void AddLine(std::string_view text, int64_t number, TargetPage& target,
             std::vector<PreviewLine>* lines) {
  PreviewLine line;
  line.number = number;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  auto mark = [&line](size_t offset, size_t length, PreviewMarkKind kind) {
    if (!line.marks.empty()) {
      PreviewMark& last = line.marks.back();
      if (last.kind == kind && static_cast<size_t>(last.offset + last.length) == offset) {
        last.length += static_cast<int32_t>(length);
        return;
      }
    }
    line.marks.push_back({static_cast<int32_t>(offset), static_cast<int32_t>(length), kind});
  };
  int characters = 0;
  while (p < end) {
    if (characters == PREVIEW_LINE_CHARACTERS) {
      line.text += PREVIEW_ELLIPSIS;
      break;
    }
    uint32_t code;
    int length = qb::utf8::ReadCharacter(p, end, &code);
    // The decoder writes only whole characters; anything else is a substitute of its own.
    if (length <= 0) {
      code = SUBSTITUTE;
      length = 1;
    }
    p += length;
    ++characters;
    if (code == '\t') {
      line.text.push_back(' ');
      continue;
    }
    if (code == SUBSTITUTE || IsControl(code)) {
      mark(line.text.size(), sizeof PREVIEW_REPLACEMENT - 1, PreviewMarkKind::INVALID);
      line.text += PREVIEW_REPLACEMENT;
      continue;
    }
    if (!target.Holds(code)) mark(line.text.size(), static_cast<size_t>(length), PreviewMarkKind::LOST);
    line.text.append(reinterpret_cast<const char*>(p - length), static_cast<size_t>(length));
  }
  lines->push_back(std::move(line));
}


}  // namespace

CleanReadings ReadCleanly(const JudgedWindow& window, const FileJudgement& judgement) {
  CleanReadings readings;
  if (window.bytes.empty() || judgement.binary || judgement.utf32_mark) return readings;
  const char* bytes = window.bytes.data();
  const auto count = static_cast<int32_t>(window.bytes.size());
  if (judgement.utf16_mark) {
    readings.clean[UNICODE_ROW] = judgement.code_page_row == UNICODE_ROW ||
                                  ReadsCleanly(UNICODE_ROW, bytes, count, window.more_follows);
    return readings;
  }
  if (judgement.code_page_class == CODEPAGE_DESCONOCIDO) {
    if (judgement.code_page_row >= 0) readings.clean[judgement.code_page_row] = true;
    return readings;
  }
  // The preset page read the window cleanly when it was proposed.
  if (judgement.code_page_row >= 0) readings.clean[judgement.code_page_row] = true;
  std::array<std::string, CODE_PAGE_COUNT> texts;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    if (row == UNICODE_ROW) continue;  // only for a window with a UTF-16 mark
    if (!readings.clean[row] && !ReadsCleanly(row, bytes, count, window.more_follows)) continue;
    readings.clean[row] = true;
    int64_t invalid = 0;
    texts[row] = Decode(row, window, &invalid);
    for (int earlier = 0; earlier < row; ++earlier) {
      if (readings.clean[earlier] && texts[earlier] == texts[row]) {
        readings.same_as[row] = readings.same_as[earlier] >= 0 ? readings.same_as[earlier] : earlier;
        break;
      }
    }
  }
  return readings;
}

int MostLikelyRow(const FileJudgement& judgement, const CleanReadings& readings) {
  if (judgement.window_size <= 0 || judgement.binary || judgement.utf32_mark) return -1;
  if (judgement.code_page_row >= 0) return judgement.code_page_row;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if (readings.clean[row]) return row;
  if (judgement.code_page_class == CODEPAGE_DESCONOCIDO) return UTF8_ROW;
  return WINDOWS_1252_ROW;
}

FilePreview MakePreview(const JudgedWindow& window, const FileJudgement& judgement,
                        const CleanReadings& readings, int source_row, int target_row) {
  FilePreview preview;
  if (window.bytes.empty() || judgement.binary) return preview;
  preview.candidate = source_row < 0 || source_row >= CODE_PAGE_COUNT;
  preview.source_row = preview.candidate ? MostLikelyRow(judgement, readings) : source_row;
  preview.target_row = target_row >= 0 && target_row < CODE_PAGE_COUNT ? target_row : -1;
  if (preview.source_row < 0) return preview;
  const std::string text = Decode(preview.source_row, window, &preview.invalid);
  TargetPage target(preview.target_row);
  std::unordered_map<uint32_t, size_t> lost_index;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  // A UTF-8 byte-order mark that the page's reading starts with is no character of the text.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) p += 3;
  const uint8_t* line_start = p;
  int64_t line = 1;
  bool beyond_ascii = false;
  bool any_beyond_ascii = false;
  auto end_line = [&](const uint8_t* line_end) {
    any_beyond_ascii = any_beyond_ascii || beyond_ascii;
    if (beyond_ascii && preview.lines.size() < static_cast<size_t>(PREVIEW_LINES)) {
      AddLine(std::string_view(reinterpret_cast<const char*>(line_start),
                               static_cast<size_t>(line_end - line_start)),
              line, target, &preview.lines);
    }
    beyond_ascii = false;
    ++line;
  };
  while (p < end) {
    const uint8_t byte = *p;
    if (byte == '\n' || byte == '\r') {
      end_line(p);
      p += byte == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
      line_start = p;
      continue;
    }
    if (byte == SUBSTITUTE) beyond_ascii = true;
    if (byte < 0x80) {
      ++p;
      continue;
    }
    beyond_ascii = true;
    uint32_t code;
    int length = qb::utf8::ReadCharacter(p, end, &code);
    if (length <= 0) length = 1;
    else if (!target.Holds(code)) {
      const auto [found, added] = lost_index.emplace(code, preview.lost.size());
      if (added) preview.lost.push_back({code, 0, line});
      ++preview.lost[found->second].count;
      ++preview.lost_total;
    }
    p += length;
  }
  if (line_start < end) end_line(end);
  // A text whose reading holds nothing beyond ASCII (a UTF-8 mark aside) reads alike in every
  // page, but for a UTF-16 one, which only "UNICODE" reads.
  preview.kind = any_beyond_ascii || judgement.utf16_mark ? PreviewKind::LINES
                                                          : PreviewKind::ASCII_ONLY;
  return preview;
}

namespace {

// A character a person cannot see on its own: named by its code point instead.
bool IsInvisible(uint32_t code) {
  return IsControl(code) || code == 0xA0 || code == 0xAD || (code >= 0x0300 && code < 0x0370) ||
         (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
         (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF;
}

std::string NameOf(uint32_t code) {
  if (IsInvisible(code)) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
  }
  char utf8[4];
  return std::string(utf8, static_cast<size_t>(qb::utf8::WriteCharacter(code, utf8)));
}

}  // namespace

std::string NameLostCharacters(const std::vector<LostCharacter>& lost, const char* line_format,
                               size_t limit, std::string_view space) {
  const auto spaced = [space](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == ' ') {
        out += space;
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string named;
  const std::string_view ellipsis(PREVIEW_ELLIPSIS);
  size_t i = 0;
  while (i < lost.size()) {
    std::string piece;
    if (lost[i].count == 1) {
      char where[64];
      std::snprintf(where, sizeof where, line_format, static_cast<long long>(lost[i].first_line));
      piece = NameOf(lost[i].code) + spaced(where);
      ++i;
    } else {
      const int64_t count = lost[i].count;
      for (; i < lost.size() && lost[i].count == count; ++i) {
        if (!piece.empty()) piece += space;
        piece += NameOf(lost[i].code);
      }
      piece += std::string(space) + "\xC3\x97" + std::to_string(count);  // U+00D7
    }
    const std::string separator = named.empty() ? "" : ", ";
    // Room for the ellipsis after it, unless it is the last piece.
    const size_t after = i < lost.size() ? separator.size() + ellipsis.size() : 0;
    if (named.size() + separator.size() + piece.size() + after > limit) {
      const std::string tail = (named.empty() ? "" : ", ") + std::string(ellipsis);
      if (named.size() + tail.size() <= limit) named += tail;
      return named;
    }
    named += separator + piece;
  }
  return named;
}
