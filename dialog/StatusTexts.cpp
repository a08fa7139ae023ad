#include "dialog/StatusTexts.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "core/codigos.h"
#include "core/fichero.h"
#include "core/judgement.h"

namespace {

constexpr size_t kRoom = TEXT_AREA_SIZE - 1;  // the last byte stays zero
constexpr char kEllipsis[] = "\xE2\x80\xA6";
constexpr size_t kEllipsisSize = sizeof(kEllipsis) - 1;
// The longest a UTF-8 character can be: how far back a cut may look for a boundary.
constexpr size_t kLongestCharacter = 4;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Appends to a zero-filled area, never past its room.
class Composer {
 public:
  explicit Composer(char (&area)[TEXT_AREA_SIZE]) : area_(area) {
    std::memset(area_, 0, TEXT_AREA_SIZE);
  }
  size_t Left() const { return kRoom - used_; }
  void Append(const char* text, size_t size) {
    size = std::min(size, Left());
    std::memcpy(area_ + used_, text, size);
    used_ += size;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }

 private:
  char* area_;
  size_t used_ = 0;
};

// The bytes of name that fit in room, cut where a character begins.
size_t FittingPrefix(const char* name, size_t size, size_t room) {
  if (size <= room) return size;
  size_t keep = room;
  for (size_t back = 0; back < kLongestCharacter && keep > 0 && IsContinuation(name[keep]);
       ++back) {
    --keep;
  }
  return keep;
}

}  // namespace

void ComposeNamedText(const char* prefix, const char* leaf_name, const char* suffix,
                      char (&area)[TEXT_AREA_SIZE]) {
  Composer text(area);
  const size_t suffix_size = std::strlen(suffix);
  text.Append(prefix);
  // A leaf name is at most B_FILE_NAME_LENGTH - 1 bytes; never read further than that.
  const size_t name_size = leaf_name ? strnlen(leaf_name, TEXT_AREA_SIZE + 1) : 0;
  const size_t room = text.Left() > suffix_size ? text.Left() - suffix_size : 0;
  if (name_size <= room) {
    text.Append(leaf_name, name_size);
  } else if (room >= kEllipsisSize) {
    text.Append(leaf_name, FittingPrefix(leaf_name, name_size, room - kEllipsisSize));
    text.Append(kEllipsis, kEllipsisSize);
  }
  text.Append(suffix, suffix_size);
}

void ComposeStatusLines(const char* leaf_name, int32_t line_style, uint32_t code_page_class,
                        StatusLines* lines) {
  const char* phrase = " appear not to be a text file.";
  switch (line_style) {
    case LINEAS_UNIX:
      phrase = " appear to have BeOS/UNIX like lines ";
      break;
    case LINEAS_WINDOWS:
      phrase = " appear to have Windows like lines ";
      break;
    case LINEAS_MAC:
      phrase = " appear to have Macintosh like lines ";
      break;
    default:
      break;
  }
  ComposeNamedText("The file ", leaf_name, phrase, lines->line1);

  Composer line3(lines->line3);
  line3.Append(DEFAULT_THIRD_LINE);
  Composer line2(lines->line2);
  if (line_style != LINEAS_UNIX && line_style != LINEAS_WINDOWS && line_style != LINEAS_MAC) {
    line2.Append("Please make sure than is a text file before continue.");
    return;
  }
  if (code_page_class == CODEPAGE_UTF8) {
    line2.Append("and codepage appear to be UTF-8.");
  } else if (code_page_class == CODEPAGE_NO_UTF8) {
    line2.Append("and codepage definitely is not UTF-8.");
  } else {
    line2.Append("and codepage could not been determined.");
  }
}

void ComposeJudgementLines(const char* leaf_name, const FileJudgement& judgement,
                           StatusLines* lines) {
  ComposeStatusLines(leaf_name, judgement.line_style, judgement.code_page_class, lines);
  Composer line3(lines->line3);
  if (judgement.binary) {
    ComposeNamedText("The file ", leaf_name, " looks like a binary file (contains NUL bytes).",
                     lines->line1);
    Composer line2(lines->line2);
    line2.Append("No source line style preset; make sure it is text.");
    line3.Append(DEFAULT_THIRD_LINE);
    return;
  }
  if (judgement.CodePageDetected() && judgement.line_style_row >= 0) {
    Composer line2(lines->line2);
    line2.Append("and codepage appear to be ");
    line2.Append(JuegosCaracteresStr[judgement.code_page_row]);
    line2.Append(".");
  }
  if (judgement.LineBreakKinds() < 2) {
    line3.Append(DEFAULT_THIRD_LINE);
    return;
  }
  struct Kind {
    int64_t count;
    const char* name;
  };
  Kind kinds[] = {{judgement.crlf_breaks, "CR LF"}, {judgement.lf_breaks, "LF"},
                  {judgement.cr_breaks, "CR"}};
  std::stable_sort(std::begin(kinds), std::end(kinds),
                   [](const Kind& a, const Kind& b) { return a.count > b.count; });
  line3.Append("Mixed line ends:");
  const char* separator = " ";
  for (const Kind& kind : kinds) {
    if (kind.count == 0) continue;
    char piece[48];
    std::snprintf(piece, sizeof piece, "%s%lld %s", separator, static_cast<long long>(kind.count),
                  kind.name);
    line3.Append(piece);
    separator = ", ";
  }
  line3.Append(".");
}

const char* FailureReasonText(FailureReason reason) {
  switch (reason) {
    case FailureReason::PERMISSION_DENIED:
      return "Permission denied.";
    case FailureReason::READ_ONLY_FILE_SYSTEM:
      return "The file system is read-only.";
    case FailureReason::IMMUTABLE:
      return "The file is marked immutable or append-only.";
    case FailureReason::NO_ROOM:
      return "There is no room left on the disk.";
    case FailureReason::CHANGED_MEANWHILE:
      return "Another program changed the file meanwhile.";
    case FailureReason::OPEN_FOR_WRITING:
      return "Another program has the file open for writing.";
    case FailureReason::PLANTED_LINK:
      return "A symbolic link on its way belongs to another user.";
    case FailureReason::NOT_FOUND:
      return "The file does not exist.";
    case FailureReason::NOT_A_FILE:
      return "It is not a regular file.";
    case FailureReason::DISK_ERROR:
      return "The disk reported an error.";
    case FailureReason::NONE:
    case FailureReason::UNKNOWN:
      break;
  }
  return "";
}

namespace {

// A failure's text: prefix, the leaf name, and the reason's sentence after it.
void ComposeFailure(const char* prefix, const char* leaf_name, FailureReason reason,
                    char (&area)[TEXT_AREA_SIZE]) {
  const char* sentence = FailureReasonText(reason);
  char suffix[96] = {};
  if (sentence[0] != '\0') std::snprintf(suffix, sizeof suffix, ". %s", sentence);
  ComposeNamedText(prefix, leaf_name, suffix, area);
}

}  // namespace

void ComposeOpenFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                        FailureReason reason) {
  ComposeFailure("Could not open file ", leaf_name, reason, area);
}

void ComposeWriteFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                         FailureReason reason) {
  ComposeFailure("Could not write file ", leaf_name, reason, area);
}

void ComposeUnconfirmedConversion(const char* leaf_name, char (&area)[TEXT_AREA_SIZE]) {
  ComposeNamedText("File ", leaf_name,
                   " was converted, but the system could not confirm that the change reached "
                   "the disk.",
                   area);
}

void ComposeTemporaryFailure(char (&area)[TEXT_AREA_SIZE]) {
  Composer text(area);
  text.Append("Could not open temporal file ");
  text.Append(FicheroTemporal);
}

void ComposeLossWarning(const char* leaf_name, const ConversionLosses& losses, const char* source,
                        const char* target, char (&area)[TEXT_AREA_SIZE]) {
  const auto count = [](int64_t n) { return static_cast<long long>(n); };
  // The file's other names: a sentence of their own after what else it would lose, or the whole
  // text.
  char names[96] = {};
  if (losses.other_names == 1) {
    std::snprintf(names, sizeof names,
                  " It has another name (a hard link), which would keep the old text.");
  } else if (losses.other_names > 1) {
    std::snprintf(names, sizeof names,
                  " It has %lld other names (hard links), which would keep the old text.",
                  count(losses.other_names));
  }
  if (losses.nul_bytes != 0) {
    char suffix[TEXT_AREA_SIZE];
    std::snprintf(suffix, sizeof suffix,
                  "\" contains NUL bytes and looks like a binary file, which converting would "
                  "damage.%s",
                  names);
    ComposeNamedText("\"", leaf_name, suffix, area);
    return;
  }
  if (losses.already_utf8) {
    char suffix[TEXT_AREA_SIZE];
    std::snprintf(suffix, sizeof suffix,
                  "\" is already valid UTF-8, so reading it as %s would encode it twice.%s",
                  source, names);
    ComposeNamedText("\"", leaf_name, suffix, area);
    return;
  }
  if (losses.c1_controls != 0) {
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%lld byte%s of \"", count(losses.c1_controls),
                  losses.c1_controls == 1 ? "" : "s");
    char suffix[TEXT_AREA_SIZE];
    // The code page is wrong: what else it would lose follows from that, and is left out.
    std::snprintf(suffix, sizeof suffix,
                  "\" would become control characters, the first on line %lld, so its code page "
                  "is probably not %s.%s",
                  count(losses.first_c1_line), source, names);
    ComposeNamedText(prefix, leaf_name, suffix, area);
    return;
  }
  if (losses.invalid == 0 && losses.unmapped == 0) {
    // " It has ..." becomes "\"name\" has ...".
    char suffix[TEXT_AREA_SIZE];
    std::snprintf(suffix, sizeof suffix, "\"%s", names[0] != '\0' ? names + 3 : "");
    ComposeNamedText("\"", leaf_name, suffix, area);
    return;
  }
  // The unmapped characters: their own sentence after the invalid bytes, or the whole text.
  char unmapped[TEXT_AREA_SIZE] = {};
  if (losses.unmapped != 0) {
    std::snprintf(unmapped, sizeof unmapped,
                  " %s no equivalent in %s and would be replaced, the first on line %lld.",
                  losses.unmapped == 1 ? "has" : "have", target,
                  count(losses.first_unmapped_line));
  }
  if (losses.invalid == 0) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%lld character%s of \"", count(losses.unmapped),
                  losses.unmapped == 1 ? "" : "s");
    char suffix[TEXT_AREA_SIZE];
    std::snprintf(suffix, sizeof suffix, "\"%s%s", unmapped, names);
    ComposeNamedText(prefix, leaf_name, suffix, area);
    return;
  }
  char suffix[TEXT_AREA_SIZE];
  int used = std::snprintf(
      suffix, sizeof suffix,
      "\" has %lld %s not valid %s, the first on line %lld, so its code page may not be %s.",
      count(losses.invalid), losses.invalid == 1 ? "byte that is" : "bytes that are", source,
      count(losses.first_invalid_line), source);
  if (losses.unmapped != 0 && used > 0 && static_cast<size_t>(used) < sizeof suffix) {
    std::snprintf(suffix + used, sizeof suffix - static_cast<size_t>(used), " Also %lld character%s%s",
                  count(losses.unmapped), losses.unmapped == 1 ? "" : "s", unmapped);
  }
  const size_t used_suffix = std::strlen(suffix);
  std::snprintf(suffix + used_suffix, sizeof suffix - used_suffix, "%s", names);
  ComposeNamedText("\"", leaf_name, suffix, area);
}

void ComposeProgress(int percent, char (&area)[TEXT_AREA_SIZE]) {
  std::memset(area, 0, TEXT_AREA_SIZE);
  std::snprintf(area, kRoom, "Converting: %d%% done", std::clamp(percent, 0, 100));
}
