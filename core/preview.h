// What a file's text looks like before it is written: its first lines beyond ASCII as a code page
// reads them, the characters a target code page cannot hold, and the pages that read the text
// cleanly. Everything is made from the window the judgement read (JudgedWindow), never from a
// second read of the file, so the dialog can redraw it at every change of a menu and the command
// can print it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codigos.h"
#include "core/judgement.h"

// The most lines a preview shows, and the most characters of each before it is cut with "…".
constexpr int PREVIEW_LINES = 5;
constexpr int PREVIEW_LINE_CHARACTERS = 160;
// What stands in the preview for a byte the page cannot read, and for a control character.
inline constexpr char PREVIEW_REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
// What ends a line cut at PREVIEW_LINE_CHARACTERS.
inline constexpr char PREVIEW_ELLIPSIS[] = "\xE2\x80\xA6";  // U+2026

enum class PreviewMarkKind : uint8_t {
  INVALID,  // a byte the page cannot read, or a control character, shown as PREVIEW_REPLACEMENT
  LOST,     // a character the target code page has no equivalent for
};

// A stretch of a preview line's text, in bytes of its UTF-8.
struct PreviewMark {
  int32_t offset = 0;
  int32_t length = 0;
  PreviewMarkKind kind = PreviewMarkKind::INVALID;
  bool operator==(const PreviewMark&) const = default;
};

struct PreviewLine {
  int64_t number = 0;  // counted from 1; CR LF, LF and a lone CR each end a line
  std::string text;    // UTF-8, without its line break, tabs as spaces
  std::vector<PreviewMark> marks;  // in order, never overlapping
};

// A character of the window that the target code page has no equivalent for.
struct LostCharacter {
  uint32_t code = 0;
  int64_t count = 0;       // how often the window holds it
  int64_t first_line = 0;  // the line of the first
  bool operator==(const LostCharacter&) const = default;
};

enum class PreviewKind : uint8_t {
  NOTHING,     // an empty or binary file: nothing to show
  ASCII_ONLY,  // no byte of the window is 0x80 or above: every code page reads it alike
  LINES,       // the first lines beyond ASCII
};

struct FilePreview {
  PreviewKind kind = PreviewKind::NOTHING;
  int source_row = -1;     // the code page the lines are read in
  bool candidate = false;  // no source page was chosen: source_row is the most likely one
  int target_row = -1;     // -1 while no target page is chosen
  std::vector<PreviewLine> lines;
  // In the order the window first holds them; empty while no target is chosen.
  std::vector<LostCharacter> lost;
  int64_t lost_total = 0;  // the sum of their counts
  int64_t invalid = 0;     // bytes of the window the source page cannot read
};

// For each menu row, whether its code page reads the window cleanly (by the judgement's own
// rules: ReadsCleanly), and the first row before it, in menu order, whose clean reading gives
// exactly the same text (-1 for none, also for a row that does not read it cleanly).
struct CleanReadings {
  std::array<bool, CODE_PAGE_COUNT> clean{};
  std::array<int, CODE_PAGE_COUNT> same_as{};
  CleanReadings() { same_as.fill(-1); }
  bool Any() const {
    for (bool row_clean : clean)
      if (row_clean) return true;
    return false;
  }
};

// The clean readings of the window. An empty, binary or UTF-32 window has none; a window with a UTF-16
// mark only the "UNICODE" row's; a window of ASCII alone none but the row the judgement
// proposed (JIS), since every page reads it alike.
CleanReadings ReadCleanly(const JudgedWindow& window, const FileJudgement& judgement);

// The page the preview reads a window in when the user has chosen none: the one the judgement
// proposed, else the first that reads it cleanly, else Windows 1252; -1 for an empty, binary or
// UTF-32 window (which no page of the menu reads).
int MostLikelyRow(const FileJudgement& judgement, const CleanReadings& readings);

// The preview of the window in menu row `source_row` (or, for -1, the most likely row, marked as
// a candidate) with the characters that menu row `target_row` cannot hold (none for -1).
FilePreview MakePreview(const JudgedWindow& window, const FileJudgement& judgement,
                        const CleanReadings& readings, int source_row, int target_row);

// The most bytes that the names of lost characters take in a message (the dialog's warning and
// the line under its preview, the command's reasons), so that the words around them keep room.
constexpr size_t LOST_NAMES_SIZE = 80;

// The lost characters in one line for a person, in the order given: a character found once is
// followed by its line, as `line_format` (one %lld) gives it (" (line %lld)"); one found more
// often by "×" and its count, and characters of the same count that follow one another share it
// ("€ (line 7), “ ” ×12"). Stops before `limit` bytes with "…" in place of what does not fit,
// always at a whole character; "" when nothing is lost. Inside each name (a character and its
// line, or characters and their count) every space is `space`: a no-break space (U+00A0) keeps
// a name on one line where the text is wrapped, and only ", " between names is a place to wrap.
std::string NameLostCharacters(const std::vector<LostCharacter>& lost, const char* line_format,
                               size_t limit, std::string_view space = " ");
