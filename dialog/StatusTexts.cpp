#include "dialog/StatusTexts.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/codigos.h"
#include "core/fichero.h"
#include "core/judgement.h"
#include "core/preview.h"
#include "platform/locale/Translation.h"

using qb::locale::Translate;
using qb::locale::TranslatePlural;

namespace {

constexpr size_t TEXT_ROOM = TEXT_AREA_SIZE - 1;  // the last byte stays zero
constexpr char ELLIPSIS[] = "\xE2\x80\xA6";
constexpr size_t ELLIPSIS_SIZE = sizeof(ELLIPSIS) - 1;
// The longest a UTF-8 character can be: how far back a cut may look for a boundary.
constexpr size_t LONGEST_CHARACTER = 4;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Appends to a zero-filled area, never past its room.
class Composer {
 public:
  explicit Composer(char (&area)[TEXT_AREA_SIZE]) : area_(area) {
    std::memset(area_, 0, TEXT_AREA_SIZE);
  }
  size_t Left() const { return TEXT_ROOM - used_; }
  size_t Used() const { return used_; }
  // As much of text as fits, cut where a character begins.
  void Append(const char* text, size_t size);
  void Append(const char* text) { Append(text, std::strlen(text)); }

 private:
  char* area_;
  size_t used_ = 0;
};

// The bytes of name that fit in room, cut where a character begins.
size_t FittingPrefix(const char* name, size_t size, size_t room) {
  if (size <= room) return size;
  size_t keep = room;
  for (size_t back = 0; back < LONGEST_CHARACTER && keep > 0 && IsContinuation(name[keep]);
       ++back) {
    --keep;
  }
  return keep;
}

void Composer::Append(const char* text, size_t size) {
  size = FittingPrefix(text, size, Left());
  std::memcpy(area_ + used_, text, size);
  used_ += size;
}

// Where the leaf name goes in a text formatted before the name is fitted into it: a byte that
// no translation and no number holds.
constexpr char NAME_MARK[] = "\x1F";

// A translated text with its numbers and code pages in, the name still to come at NAME_MARK.
// Translations are checked by msgfmt to take the same arguments as the English text.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[4 * TEXT_AREA_SIZE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int size = std::snprintf(text, sizeof text, format, args...);
#pragma GCC diagnostic pop
  if (size < 0) return std::string();
  return std::string(text, std::min(static_cast<size_t>(size), sizeof text - 1));
}

// text with the leaf name at its mark, shortened when it must be; where the name went in
// *name_start and *name_length when they are not null.
void ComposeAroundName(const std::string& text, const char* leaf_name,
                       char (&area)[TEXT_AREA_SIZE], int32_t* name_start = nullptr,
                       int32_t* name_length = nullptr) {
  const size_t mark = text.find(NAME_MARK[0]);
  if (mark == std::string::npos) {
    Composer(area).Append(text.c_str(), text.size());
    if (name_start != nullptr) *name_start = -1;
    if (name_length != nullptr) *name_length = 0;
    return;
  }
  const std::string prefix = text.substr(0, mark);
  const std::string suffix = text.substr(mark + 1);
  ComposeNamedText(prefix.c_str(), leaf_name, suffix.c_str(), area, name_start, name_length);
}

}  // namespace

void ComposeNamedText(const char* prefix, const char* leaf_name, const char* suffix,
                      char (&area)[TEXT_AREA_SIZE], int32_t* name_start,
                      int32_t* name_length) {
  Composer text(area);
  const size_t suffix_size = std::strlen(suffix);
  text.Append(prefix);
  const size_t start = text.Used();
  // A leaf name is at most B_FILE_NAME_LENGTH - 1 bytes; never read further than that.
  const size_t name_size = leaf_name ? strnlen(leaf_name, TEXT_AREA_SIZE + 1) : 0;
  const size_t room = text.Left() > suffix_size ? text.Left() - suffix_size : 0;
  if (name_size <= room) {
    text.Append(leaf_name, name_size);
  } else if (room >= ELLIPSIS_SIZE) {
    text.Append(leaf_name, FittingPrefix(leaf_name, name_size, room - ELLIPSIS_SIZE));
    text.Append(ELLIPSIS, ELLIPSIS_SIZE);
  }
  const size_t length = text.Used() - start;
  if (name_start != nullptr) *name_start = length > 0 ? static_cast<int32_t>(start) : -1;
  if (name_length != nullptr) *name_length = static_cast<int32_t>(length);
  text.Append(suffix, suffix_size);
}

const char* DefaultThirdLine() {
  static_assert(std::string_view(DEFAULT_THIRD_LINE) ==
                "Set correct source and target option before convert.");
  // TRANSLATORS: the third status line while nothing more is to be said of the file.
  return Translate("Set correct source and target option before convert.");
}

void ComposeStatusLines(const char* leaf_name, int32_t line_style, uint32_t code_page_class,
                        StatusLines* lines) {
  // TRANSLATORS: the first status line, going on in the second; %s is the file's name.
  const char* phrase = Translate("The file %s appear not to be a text file.");
  switch (line_style) {
    case LINEAS_UNIX:
      // TRANSLATORS: the first status line, going on in the second ("and codepage ...");
      // %s is the file's name.
      phrase = Translate("The file %s appear to have BeOS/UNIX like lines ");
      break;
    case LINEAS_WINDOWS:
      // TRANSLATORS: as "The file %s appear to have BeOS/UNIX like lines ".
      phrase = Translate("The file %s appear to have Windows like lines ");
      break;
    case LINEAS_MAC:
      // TRANSLATORS: as "The file %s appear to have BeOS/UNIX like lines ".
      phrase = Translate("The file %s appear to have Macintosh like lines ");
      break;
    default:
      break;
  }
  ComposeAroundName(Format(phrase, NAME_MARK), leaf_name, lines->line1, &lines->name_start,
                    &lines->name_length);

  Composer line3(lines->line3);
  line3.Append(DefaultThirdLine());
  Composer line2(lines->line2);
  if (line_style != LINEAS_UNIX && line_style != LINEAS_WINDOWS && line_style != LINEAS_MAC) {
    line2.Append(Translate("Please make sure than is a text file before continue."));
    return;
  }
  // TRANSLATORS: the second status lines go on with the sentence of the first.
  if (code_page_class == CODEPAGE_UTF8) {
    line2.Append(Translate("and codepage appear to be UTF-8."));
  } else if (code_page_class == CODEPAGE_NO_UTF8) {
    line2.Append(Translate("and codepage definitely is not UTF-8."));
  } else {
    line2.Append(Translate("and codepage could not been determined."));
  }
}

void ComposeJudgementLines(const char* leaf_name, const FileJudgement& judgement,
                           StatusLines* lines) {
  ComposeStatusLines(leaf_name, judgement.line_style, judgement.code_page_class, lines);
  Composer line3(lines->line3);
  if (judgement.binary) {
    // TRANSLATORS: the first status line of a file with NUL bytes; %s is its name.
    ComposeAroundName(
        Format(Translate("The file %s looks like a binary file (contains NUL bytes)."), NAME_MARK),
        leaf_name, lines->line1, &lines->name_start, &lines->name_length);
    Composer line2(lines->line2);
    line2.Append(Translate("No source line style preset; make sure it is text."));
    line3.Append(DefaultThirdLine());
    return;
  }
  if (judgement.utf32_mark) {
    // TRANSLATORS: the first status line of a file with a UTF-32 byte-order mark; %s is its
    // name.
    ComposeAroundName(Format(Translate("The file %s looks like UTF-32 text."), NAME_MARK),
                      leaf_name, lines->line1, &lines->name_start, &lines->name_length);
    Composer line2(lines->line2);
    // TRANSLATORS: the second status line of a file with a UTF-32 byte-order mark.
    line2.Append(Translate("No code page preset: the menu offers none that reads UTF-32."));
    line3.Append(DefaultThirdLine());
    return;
  }
  if (judgement.line_style == LINEAS_DESCONOCIDAS) {
    // No line break, and no NUL byte: one line of text, or nothing at all; the second line says
    // what the code page appears to be, as for any text.
    if (judgement.window_size == 0) {
      // TRANSLATORS: the first status line of a file of 0 bytes; %s is its name.
      ComposeAroundName(Format(Translate("The file %s is empty."), NAME_MARK), leaf_name,
                        lines->line1, &lines->name_start, &lines->name_length);
      Composer(lines->line2).Append("");
    } else {
      // TRANSLATORS: the first status line of a text with no line break; %s is its name. The
      // second line ("and codepage ...") goes on after it.
      ComposeAroundName(
          Format(Translate("The file %s has no line break: a single line of text."), NAME_MARK),
          leaf_name, lines->line1, &lines->name_start, &lines->name_length);
      Composer line2(lines->line2);
      if (judgement.CodePageDetected()) {
        line2.Append(Format(Translate("and codepage appear to be %s."),
                            JuegosCaracteresStr[judgement.code_page_row])
                         .c_str());
      } else if (judgement.code_page_class == CODEPAGE_UTF8) {
        line2.Append(Translate("and codepage appear to be UTF-8."));
      } else if (judgement.code_page_class == CODEPAGE_NO_UTF8) {
        line2.Append(Translate("and codepage definitely is not UTF-8."));
      } else {
        line2.Append(Translate("and codepage could not been determined."));
      }
    }
  } else if (judgement.CodePageDetected() && judgement.line_style_row >= 0) {
    Composer line2(lines->line2);
    // TRANSLATORS: the second status line, going on with the first; %s is the code page that
    // was detected, as the menu names it.
    line2.Append(Format(Translate("and codepage appear to be %s."),
                        JuegosCaracteresStr[judgement.code_page_row])
                     .c_str());
  }
  if (judgement.LineBreakKinds() < 2) {
    line3.Append(DefaultThirdLine());
    return;
  }
  struct Kind {
    int64_t count;
    const char* name;
  };
  Kind kinds[] = {{judgement.crlf_breaks, "CR LF"}, {judgement.lf_breaks, "LF"},
                  {judgement.cr_breaks, "CR"}};
  std::stable_sort(std::begin(kinds), std::end(kinds),
                   [](const Kind& left, const Kind& right) { return left.count > right.count; });
  // TRANSLATORS: the third status line, followed by the count of each kind of line break
  // ("120 CR LF, 3 LF.").
  line3.Append(Translate("Mixed line ends:"));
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
  // TRANSLATORS: the reasons that follow "Could not open file %s." or "Could not write file %s."
  switch (reason) {
    case FailureReason::PERMISSION_DENIED:
      return Translate("Permission denied.");
    case FailureReason::READ_ONLY_FILE:
      return Translate("The file is read-only for you.");
    case FailureReason::FOLDER_NOT_WRITABLE:
      return Translate("You may not write the file's folder.");
    case FailureReason::OWNER_NOT_KEPT:
      return Translate("The file's owner or group could not be kept.");
    case FailureReason::NAME_REFUSED:
      return Translate("The file system refused the new file's name.");
    case FailureReason::READ_ONLY_FILE_SYSTEM:
      return Translate("The file system is read-only.");
    case FailureReason::IMMUTABLE:
      return Translate("The file is marked immutable or append-only.");
    case FailureReason::NO_ROOM:
      return Translate("There is no room left on the disk.");
    case FailureReason::CHANGED_MEANWHILE:
      return Translate("Another program changed the file meanwhile.");
    case FailureReason::OPEN_FOR_WRITING:
      return Translate("Another program has the file open for writing.");
    case FailureReason::PLANTED_LINK:
      return Translate("A symbolic link on its way belongs to another user.");
    case FailureReason::NOT_FOUND:
      return Translate("The file does not exist.");
    case FailureReason::NOT_A_FILE:
      return Translate("It is not a regular file.");
    case FailureReason::DISK_ERROR:
      return Translate("The disk reported an error.");
    case FailureReason::NONE:
    case FailureReason::NO_TRASH:  // the dialog converts without a Trash where none can be had
    case FailureReason::UNKNOWN:
      break;
  }
  return "";
}

namespace {

// A failure's text: the sentence that names the file, with the reason's sentence after it when
// there is one.
void ComposeFailure(const char* without_reason, const char* with_reason, const char* leaf_name,
                    FailureReason reason, char (&area)[TEXT_AREA_SIZE]) {
  const char* sentence = FailureReasonText(reason);
  if (sentence[0] == '\0') {
    ComposeAroundName(Format(without_reason, NAME_MARK), leaf_name, area);
    return;
  }
  ComposeAroundName(Format(with_reason, NAME_MARK, sentence), leaf_name, area);
}

}  // namespace

void ComposeOpenFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                        FailureReason reason) {
  // TRANSLATORS: a stop alert; the first %s is the file's name, the second the reason.
  ComposeFailure(Translate("Could not open file %s"), Translate("Could not open file %s. %s"),
                 leaf_name, reason, area);
}

void ComposeWriteFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                         FailureReason reason) {
  // TRANSLATORS: a stop alert; the first %s is the file's name, the second the reason.
  ComposeFailure(Translate("Could not write file %s"), Translate("Could not write file %s. %s"),
                 leaf_name, reason, area);
}

void ComposeUnconfirmedConversion(const char* leaf_name, char (&area)[TEXT_AREA_SIZE]) {
  // TRANSLATORS: a warning after a conversion; %s is the file's name.
  ComposeAroundName(Format(Translate("File %s was converted, but the system could not confirm "
                                     "that the change reached the disk."),
                           NAME_MARK),
                    leaf_name, area);
}

void ComposeTemporaryFailure(char (&area)[TEXT_AREA_SIZE]) {
  // TRANSLATORS: a stop alert; %s is the temporary file's path.
  Composer(area).Append(
      Format(Translate("Could not open temporal file %s"), FicheroTemporal).c_str());
}

void ComposeLossWarning(const char* leaf_name, const ConversionLosses& losses, const char* source,
                        const char* target, char (&area)[TEXT_AREA_SIZE],
                        const std::string& lost_names) {
  const auto count = [](int64_t number) { return static_cast<long long>(number); };
  const auto form = [](int64_t number) { return static_cast<unsigned long>(number); };
  // The file's other names: a sentence of their own after what else it would lose.
  std::string names;
  if (losses.other_names == 1) {
    // TRANSLATORS: a sentence after others in the warning before a conversion.
    names = Translate(" It has another name (a hard link), which would keep the old text.");
  } else if (losses.other_names > 1) {
    names = Format(
        TranslatePlural(" It has %lld other name (a hard link), which would keep the old text.",
                        " It has %lld other names (hard links), which would keep the old text.",
                        form(losses.other_names)),
        count(losses.other_names));
  }
  if (losses.nul_bytes != 0) {
    // TRANSLATORS: the warning before converting a file that looks binary; %s is its name.
    ComposeAroundName(
        Format(Translate("\"%s\" contains NUL bytes and looks like a binary file, which "
                         "converting would damage."),
               NAME_MARK) +
            names,
        leaf_name, area);
    return;
  }
  if (losses.already_utf8) {
    // TRANSLATORS: the warning before reading a UTF-8 file in another code page: the file's
    // name and the code page chosen as its source.
    ComposeAroundName(
        Format(Translate("\"%s\" is already valid UTF-8, so reading it as %s would encode it "
                         "twice."),
               NAME_MARK, source) +
            names,
        leaf_name, area);
    return;
  }
  if (losses.c1_controls != 0) {
    // The code page is wrong: what else it would lose follows from that, and is left out.
    // TRANSLATORS: how many bytes, the file's name, the line of the first, and the code page
    // chosen as the source.
    ComposeAroundName(
        Format(TranslatePlural("%lld byte of \"%s\" would become control characters, the first "
                               "on line %lld, so its code page is probably not %s.",
                               "%lld bytes of \"%s\" would become control characters, the "
                               "first on line %lld, so its code page is probably not %s.",
                               form(losses.c1_controls)),
               count(losses.c1_controls), NAME_MARK, count(losses.first_c1_line), source) +
            names,
        leaf_name, area);
    return;
  }
  if (losses.invalid == 0 && losses.unmapped == 0) {
    std::string text;
    if (losses.other_names == 1) {
      // TRANSLATORS: the warning before converting a file with a hard link; %s is its name.
      text = Format(Translate("\"%s\" has another name (a hard link), which would keep the old "
                              "text."),
                    NAME_MARK);
    } else {
      // TRANSLATORS: the warning before converting a file with hard links; %s is its name.
      text = Format(TranslatePlural("\"%s\" has %lld other name (a hard link), which would keep "
                                    "the old text.",
                                    "\"%s\" has %lld other names (hard links), which would keep "
                                    "the old text.",
                                    form(losses.other_names)),
                    NAME_MARK, count(losses.other_names));
    }
    ComposeAroundName(text, leaf_name, area);
    return;
  }
  // The characters themselves, before their count.
  std::string named;
  if (losses.unmapped != 0 && !lost_names.empty()) {
    // TRANSLATORS: the first sentence of the warning before a conversion that would replace
    // characters: the target code page, then the characters, each with its line or its count
    // ("€ (line 7), “ ” ×12").
    named = Format(Translate("Not in %s: %s."), target, lost_names.c_str()) + " ";
  }
  if (losses.invalid == 0) {
    // TRANSLATORS: the warning before a conversion that would replace characters: how many,
    // the file's name, the target code page and the line of the first.
    ComposeAroundName(
        named +
        Format(TranslatePlural("%lld character of \"%s\" has no equivalent in %s and would be "
                               "replaced, the first on line %lld.",
                               "%lld characters of \"%s\" have no equivalent in %s and would be "
                               "replaced, the first on line %lld.",
                               form(losses.unmapped)),
               count(losses.unmapped), NAME_MARK, target, count(losses.first_unmapped_line)) +
            names,
        leaf_name, area);
    return;
  }
  // TRANSLATORS: the warning before a conversion of bytes not valid in the chosen source code
  // page: the file's name, how many, the source code page, the line of the first, and the
  // source code page again.
  std::string text = Format(
      TranslatePlural("\"%s\" has %lld byte that is not valid %s, the first on line %lld, so its "
                      "code page may not be %s.",
                      "\"%s\" has %lld bytes that are not valid %s, the first on line %lld, so "
                      "its code page may not be %s.",
                      form(losses.invalid)),
      NAME_MARK, count(losses.invalid), source, count(losses.first_invalid_line), source);
  if (losses.unmapped != 0) {
    // TRANSLATORS: a sentence after the one on invalid bytes: how many characters, the target
    // code page and the line of the first.
    text += Format(TranslatePlural(" Also %lld character has no equivalent in %s and would be "
                                   "replaced, the first on line %lld.",
                                   " Also %lld characters have no equivalent in %s and would be "
                                   "replaced, the first on line %lld.",
                                   form(losses.unmapped)),
                   count(losses.unmapped), target, count(losses.first_unmapped_line));
  }
  ComposeAroundName(named + text + names, leaf_name, area);
}

std::string NameLostCharactersOf(const FilePreview& preview, std::string_view space) {
  // TRANSLATORS: after a character that a conversion would lose, the line it is on.
  return NameLostCharacters(preview.lost, Translate(" (line %lld)"), LOST_NAMES_SIZE, space);
}

std::string PreviewTitle(const FilePreview& preview) {
  if (preview.kind != PreviewKind::LINES || preview.source_row < 0) {
    // TRANSLATORS: the label of the box that shows the file's text, with nothing to show.
    return Translate("Preview");
  }
  const char* page = JuegosCaracteresStr[preview.source_row];
  if (preview.candidate) {
    // TRANSLATORS: the label of the box that shows the file's text as a code page reads it,
    // when no source code page is chosen; %s is the code page.
    return Format(Translate("Preview in %s, the most likely candidate"), page);
  }
  // TRANSLATORS: the label of the box that shows the file's text as the chosen source code
  // page reads it; %s is the code page.
  return Format(Translate("Preview in %s"), page);
}

void ComposePreviewLines(const FilePreview& preview, std::string* text,
                         std::vector<qb::display::TextMark>* marks) {
  using qb::display::TextMark;
  using qb::display::TextMarkStyle;
  text->clear();
  marks->clear();
  if (preview.kind == PreviewKind::ASCII_ONLY) {
    // TRANSLATORS: the preview of a file whose text holds no character beyond ASCII.
    *text = Translate("Only ASCII characters: every code page reads them alike");
    return;
  }
  // The numbers end in one column, so that the lines' texts begin in one: a shorter number is
  // led by figure spaces (U+2007), each as wide as a digit.
  size_t widest = 0;
  for (const PreviewLine& line : preview.lines)
    widest = std::max(widest, std::to_string(line.number).size());
  for (const PreviewLine& line : preview.lines) {
    if (!text->empty()) text->push_back('\n');
    std::string number = std::to_string(line.number);
    for (size_t digits = number.size(); digits < widest; ++digits)
      number.insert(0, "\xE2\x80\x87");
    marks->push_back({static_cast<int32_t>(text->size()), static_cast<int32_t>(number.size()),
                      TextMarkStyle::SUBDUED});
    *text += number + "  ";
    const auto start = static_cast<int32_t>(text->size());
    for (const PreviewMark& mark : line.marks) {
      marks->push_back({start + mark.offset, mark.length,
                        mark.kind == PreviewMarkKind::LOST ? TextMarkStyle::EMPHASIS
                                                           : TextMarkStyle::SUBDUED});
    }
    *text += line.text;
  }
}

std::string LostCharactersLine(const FilePreview& preview) {
  if (preview.target_row < 0 || preview.lost.empty()) return std::string();
  // TRANSLATORS: under the preview: the characters the chosen target code page (%s first)
  // has no equivalent for, then the characters, each with its line or its count.
  return Format(Translate("Not in %s: %s"), JuegosCaracteresStr[preview.target_row],
                NameLostCharactersOf(preview).c_str());
}

std::string CleanReadingNote(const CleanReadings& readings, int row) {
  if (row < 0 || row >= CODE_PAGE_COUNT || !readings.clean[row]) return std::string();
  const int same_as = readings.same_as[row];
  if (same_as >= 0) {
    // TRANSLATORS: beside a code page in the source menu whose reading of the file is clean
    // and the same text as another's; %s is that other code page.
    return Format(Translate("reads cleanly, same text as %s"), JuegosCaracteresStr[same_as]);
  }
  // TRANSLATORS: beside a code page in the source menu that reads the file without undefined
  // bytes or control characters.
  return Translate("reads cleanly");
}

std::string ComposePresentation(const char* leaf_name, int64_t position, int64_t total,
                                const StatusLines& lines) {
  // TRANSLATORS: told to a screen reader when a file is presented: its name, its place among
  // the selected files and how many they are ("notes.txt, 2 of 5"); the status lines follow.
  std::string text = Format(Translate("%s, %lld of %lld."), leaf_name ? leaf_name : "",
                            static_cast<long long>(position), static_cast<long long>(total));
  for (const char* line : {lines.line1, lines.line2, lines.line3}) {
    std::string piece = line;
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (piece.empty()) continue;
    text += ' ';
    text += piece;
  }
  return text;
}

std::string ComposeSummary(int64_t converted, int64_t skipped) {
  // TRANSLATORS: a desktop notification after the last file: how many files were converted
  // and how many skipped.
  return Format(TranslatePlural("%lld file converted, %lld skipped",
                                "%lld files converted, %lld skipped",
                                static_cast<unsigned long>(converted)),
                static_cast<long long>(converted), static_cast<long long>(skipped));
}

void ComposeProgress(int percent, char (&area)[TEXT_AREA_SIZE]) {
  // TRANSLATORS: the second status line during a long conversion; %d is the share done.
  Composer(area).Append(
      Format(Translate("Converting: %d%% done"), std::clamp(percent, 0, 100)).c_str());
}

namespace {

std::string NoCopyKept(int64_t count) {
  // TRANSLATORS: a status line after a conversion whose old text could not go into the Trash
  // (no Trash can be used on the file's file system); %lld counts the files.
  return Format(TranslatePlural("No copy of the old text of %lld file was kept: no Trash can be "
                                "used on its file system.",
                                "No copy of the old text of %lld files was kept: no Trash can be "
                                "used on their file system.",
                                static_cast<unsigned long>(count)),
                static_cast<long long>(count));
}

}  // namespace

void ComposeRunProgress(int64_t number, int64_t count, const char* leaf_name,
                        char (&area)[TEXT_AREA_SIZE]) {
  // TRANSLATORS: the first status line while the remaining files are converted with the same
  // choices, without being shown; the numbers are the file's place in the run and the run's
  // length, %s is the file's name.
  ComposeAroundName(Format(Translate("Converting file %lld of %lld: %s"),
                           static_cast<long long>(number), static_cast<long long>(count),
                           NAME_MARK),
                    leaf_name, area);
}

void ComposeRunStopped(int64_t converted, int64_t without_copy, char (&area)[TEXT_AREA_SIZE]) {
  // TRANSLATORS: the third status line of the file at which converting the remaining files with
  // the same choices stopped (it differs, or the run was cancelled); %lld counts the files the
  // run converted.
  std::string text = Format(TranslatePlural("%lld file was converted with the same choices; this "
                                            "one waits for yours.",
                                            "%lld files were converted with the same choices; "
                                            "this one waits for yours.",
                                            static_cast<unsigned long>(converted)),
                            static_cast<long long>(converted));
  if (without_copy > 0) text += " " + NoCopyKept(without_copy);
  Composer(area).Append(text.c_str(), text.size());
}

void ComposeNoCopyKept(int64_t count, char (&area)[TEXT_AREA_SIZE]) {
  const std::string text = NoCopyKept(count);
  Composer(area).Append(text.c_str(), text.size());
}
