// The texts the dialog shows: the two status lines about the file on show, the failure alerts
// and the progress of a long conversion. Each is composed in a zero-filled area of
// TEXT_AREA_SIZE bytes, so it holds at most TEXT_AREA_SIZE - 1 bytes and its terminating zero,
// and nothing is ever written past the area. A leaf name too long for the room its text leaves
// is cut at a character boundary and ends in "…" (U+2026); the fixed wording around it is kept
// whole, and a name that was valid UTF-8 gives a text that is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fichero.h"
#include "platform/interface/Display.h"

constexpr size_t TEXT_AREA_SIZE = 255;

struct StatusLines {
  char line1[TEXT_AREA_SIZE];
  char line2[TEXT_AREA_SIZE];
  char line3[TEXT_AREA_SIZE];
  // Where the leaf name (as far as it was fitted) lies in line1, in bytes: what a display may
  // shorten in its middle when the line does not fit its place; -1 and 0 for none. Set by each
  // composition of the lines, as the lines are.
  int32_t name_start;
  int32_t name_length;
};

// The third line while nothing more is to be said of the file.
inline constexpr char DEFAULT_THIRD_LINE[] = "Set correct source and target option before convert.";
// DEFAULT_THIRD_LINE in the user's language.
const char* DefaultThirdLine();

// Both status lines from the file's leaf name, the line style and the code-page class that
// sniffing found. Any class other than CODEPAGE_UTF8 and CODEPAGE_NO_UTF8 reads as undetermined.
void ComposeStatusLines(const char* leaf_name, int32_t line_style, uint32_t code_page_class,
                        StatusLines* lines);

// The three status lines from the file's judgement: the first two as ComposeStatusLines gives
// them for its line style and class, except that a binary file is named as that (with no source
// line style preset), a file with text and no line break as a single line of text and an empty
// one as empty, and a code page that the detector found is named in the second; the third
// counts the line breaks of each kind where the file mixes them ("Mixed line ends: 120 CR LF,
// 3 LF.", the most frequent first), and is DEFAULT_THIRD_LINE otherwise.
struct FileJudgement;
void ComposeJudgementLines(const char* leaf_name, const FileJudgement& judgement,
                           StatusLines* lines);

// prefix, then the leaf name (shortened when it must be), then suffix. Where the name went, in
// bytes of the area, is stored in *name_start and *name_length when they are not null.
void ComposeNamedText(const char* prefix, const char* leaf_name, const char* suffix,
                      char (&area)[TEXT_AREA_SIZE], int32_t* name_start = nullptr,
                      int32_t* name_length = nullptr);

// The reason of a failure as a sentence of its own ("Permission denied."), "" for NONE and
// UNKNOWN.
const char* FailureReasonText(FailureReason reason);
// "Could not open file " and the leaf name, then the reason's sentence when there is one; the
// name is what gets shortened, the reason stays whole.
void ComposeOpenFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                        FailureReason reason = FailureReason::NONE);
// "Could not write file " and the leaf name, then the reason's sentence when there is one.
void ComposeWriteFailure(const char* leaf_name, char (&area)[TEXT_AREA_SIZE],
                         FailureReason reason = FailureReason::NONE);
// That the file was converted but the system could not confirm that the change reached the disk.
void ComposeUnconfirmedConversion(const char* leaf_name, char (&area)[TEXT_AREA_SIZE]);
// "Could not open temporal file " and the name by which the temporary file is shown.
void ComposeTemporaryFailure(char (&area)[TEXT_AREA_SIZE]);
// The warning before a conversion that would lose something, in plain words: that the file
// looks binary (NUL bytes), or how many bytes are not valid in the source code page `source` and
// how many characters have no equivalent in the target `target`, each with the line of the first;
// and last, that the file has other names (hard links) that would keep the old text. Only the
// kinds that are not zero are named; a binary file is named as that alone, with its other names.
// A source that is already valid UTF-8 is named as that alone (reading it as `source` would
// encode it twice), with its other names; so are bytes that would become C1 control
// characters, as a sign that the code page is probably not `source`.
// `lost_names`, when not empty, names the characters the target lacks as the preview found them
// in the file's window (NameLostCharacters); the warning then says them first ("Not in
// ISO-8859-1: € (line 7)."), before it counts them.
struct ConversionLosses;
void ComposeLossWarning(const char* leaf_name, const ConversionLosses& losses, const char* source,
                        const char* target, char (&area)[TEXT_AREA_SIZE],
                        const std::string& lost_names = std::string());

// The lost characters of the preview named for a person, within LOST_NAMES_SIZE; "" when none.
struct FilePreview;
std::string NameLostCharactersOf(const FilePreview& preview, std::string_view space = " ");
// For the loss warning, whose text is wrapped: each name kept whole on one line (no-break
// spaces, C2 A0, inside it).
constexpr std::string_view NAME_SPACE_IN_WARNING = "\xC2\xA0";

// The preview box's label: "Preview in Windows 1252", or with ", the most likely candidate"
// after it when no source page is chosen, or "Preview" alone when there are no lines to show
// (a binary file, or one of ASCII alone).
std::string PreviewTitle(const FilePreview& preview);
// The preview's lines as a text view shows them: each line's number, subdued, then its text, the
// bytes the page cannot read subdued and the characters the target lacks emphasised; one line
// for a window of ASCII alone; nothing for a binary or empty file.
void ComposePreviewLines(const FilePreview& preview, std::string* text,
                         std::vector<qb::display::TextMark>* marks);
// The line under the preview that names what the target lacks ("Not in ISO-8859-1: € (line
// 7), “ ” ×12"); "" while no target is chosen or nothing is lost.
std::string LostCharactersLine(const FilePreview& preview);
// The note of a source menu item for its clean reading: "reads cleanly", or "reads cleanly,
// same text as Windows 1252"; "" for a page that does not read it cleanly.
struct CleanReadings;
std::string CleanReadingNote(const CleanReadings& readings, int row);

// What a screen reader is told when a file is presented: its leaf name, its place among the
// selected files ("notes.txt, 2 of 5.") and the status lines as one text.
std::string ComposePresentation(const char* leaf_name, int64_t position, int64_t total,
                                const StatusLines& lines);

// The desktop notification after the last file: "3 files converted, 1 skipped".
std::string ComposeSummary(int64_t converted, int64_t skipped);

// "Converting: 42% done", the share of a long conversion done so far; percent is clamped to
// 0 to 100.
void ComposeProgress(int percent, char (&area)[TEXT_AREA_SIZE]);

// The first status line while the remaining files are converted with the same choices: "file N
// of M" and the leaf name of the file in hand.
void ComposeRunProgress(int64_t number, int64_t count, const char* leaf_name,
                        char (&area)[TEXT_AREA_SIZE]);
// The third status line of the file a run of the same choices stopped at: how many files the
// run converted; then, where no copy of some files' old text could be kept, how many (as
// ComposeNoCopyKept says it).
void ComposeRunStopped(int64_t converted, int64_t without_copy, char (&area)[TEXT_AREA_SIZE]);
// That no copy of the old text of `count` converted files was kept, since no Trash could be
// used on their file system.
void ComposeNoCopyKept(int64_t count, char (&area)[TEXT_AREA_SIZE]);
