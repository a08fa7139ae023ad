// The status lines and alert texts as plain functions, without a window: exact wording, and
// names too long for the 255-byte area. Expected texts are written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/fichero.h"
#include "core/judgement.h"
#include "core/preview.h"
#include "dialog/StatusTexts.h"
#include "testsupport/Language.h"
#include "testsupport/Utf8.h"

using test_support::IsValidUtf8;

namespace {

// Three bytes in UTF-8, and the room sums below count it as three: a cut name gives up 3 bytes of
// the 254 for this mark.
const std::string ELLIPSIS = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS

// Exact comparisons, so the odd grammar of the sentences is part of the contract: a change of
// wording in the composer has to be made in this table too.
TEST(StatusLines, WordingForEachLineStyleAndClass) {
  struct Case {
    int32_t style;
    uint32_t klass;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      {LINEAS_UNIX, CODEPAGE_UTF8, "The file notes.txt appear to have BeOS/UNIX like lines ",
       "and codepage appear to be UTF-8."},
      {LINEAS_WINDOWS, CODEPAGE_DESCONOCIDO, "The file notes.txt appear to have Windows like lines ",
       "and codepage could not been determined."},
      {LINEAS_MAC, CODEPAGE_NO_UTF8, "The file notes.txt appear to have Macintosh like lines ",
       "and codepage definitely is not UTF-8."},
      {LINEAS_UNIX, CODEPAGE_NO_UTF8, "The file notes.txt appear to have BeOS/UNIX like lines ",
       "and codepage definitely is not UTF-8."},
      // Any class but the two decisive ones reads as undetermined.
      {LINEAS_MAC, 7, "The file notes.txt appear to have Macintosh like lines ",
       "and codepage could not been determined."},
      // No line break: nothing on the code page, whatever the class.
      {LINEAS_DESCONOCIDAS, CODEPAGE_UTF8, "The file notes.txt appear not to be a text file.",
       "Please make sure than is a text file before continue."},
      {LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8, "The file notes.txt appear not to be a text file.",
       "Please make sure than is a text file before continue."},
      {LINEAS_DESCONOCIDAS, CODEPAGE_DESCONOCIDO,
       "The file notes.txt appear not to be a text file.",
       "Please make sure than is a text file before continue."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + "/" + std::to_string(c.klass));
    StatusLines lines;
    // Without this fill, bytes the composer skipped could happen to be zero and the tail checks
    // below would pass by luck. Filling by bytes needs StatusLines to stay a plain struct.
    std::memset(&lines, 'x', sizeof lines);  // every byte is written, none left over
    ComposeStatusLines("notes.txt", c.style, c.klass, &lines);
    EXPECT_STREQ(lines.line1, c.line1);
    EXPECT_STREQ(lines.line2, c.line2);
    // Starts at the terminator and runs to the end of the area, so the whole rest must be zero,
    // not only the first byte after the text. ASSERT stops at the first wrong byte instead of
    // reporting hundreds.
    for (size_t i = std::strlen(lines.line1); i < TEXT_AREA_SIZE; ++i) ASSERT_EQ(lines.line1[i], 0);
    for (size_t i = std::strlen(lines.line2); i < TEXT_AREA_SIZE; ++i) ASSERT_EQ(lines.line2[i], 0);
  }
}

// A name as long as each phrase allows fills the line to exactly 254 bytes, whole.
TEST(StatusLines, TheLongestNameThatFitsIsKeptWhole) {
  // The name's room depends on the phrase behind it. " appear to have BeOS/UNIX like lines " is 37
  // bytes, so 254 - 9 - 37 = 208; the Windows phrase is 2 bytes shorter, which gives 210; the 30
  // bytes of " appear not to be a text file." leave 215.
  struct Case {
    int32_t style;
    size_t longest;  // 254 - 9 - the phrase's length
  };
  const Case cases[] = {
      {LINEAS_UNIX, 208}, {LINEAS_MAC, 208}, {LINEAS_WINDOWS, 210}, {LINEAS_DESCONOCIDAS, 215}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // ASCII letters make bytes and characters the same, so this test is about the exact limit
    // only; cuts inside wider characters are tested further down.
    const std::string name(c.longest, 'n');
    StatusLines lines;
    ComposeStatusLines(name.c_str(), c.style, CODEPAGE_UTF8, &lines);
    // An exact 254 proves both sides of the limit: no byte of the area is wasted and the last one
    // is left for the terminator.
    EXPECT_EQ(std::strlen(lines.line1), 254u);
    EXPECT_NE(std::string(lines.line1).find(name), std::string::npos);
    // One byte more and the name is cut, ending in the ellipsis, still 254 bytes at most.
    const std::string longer(c.longest + 1, 'n');
    ComposeStatusLines(longer.c_str(), c.style, CODEPAGE_UTF8, &lines);
    std::string line1 = lines.line1;
    EXPECT_LE(line1.size(), 254u);
    // One byte too many costs more than one byte of the name, since the ellipsis needs 3. With a
    // UNIX style, 209 letters leave room for 254 - 9 - 37 - 3 = 205 of them.
    EXPECT_EQ(line1.find(longer), std::string::npos);
    EXPECT_NE(line1.find(ELLIPSIS), std::string::npos);
  }
}

// prefix + name + suffix through a 255-byte window of a bigger buffer: the bytes behind the
// area must stay as they were.
std::string ComposeGuarded(const char* prefix, const std::string& name, const char* suffix) {
  // The 32 bytes behind the area are the guard. They belong to the same array, so a composer that
  // runs over by up to 32 bytes is caught by the check below instead of corrupting the stack.
  char buffer[TEXT_AREA_SIZE + 32];
  // 0x5A is below 0x80, so it compares equal as a char whether char is signed or not. It is also
  // not zero, so a stray terminator or zero fill behind the area shows up.
  std::memset(buffer, 0x5A, sizeof buffer);
  // ComposeNamedText takes a reference to an array of exactly TEXT_AREA_SIZE, which a bigger
  // buffer doesn't convert to; the cast presents the first TEXT_AREA_SIZE bytes as such an array.
  ComposeNamedText(prefix, name.c_str(), suffix, *reinterpret_cast<char(*)[TEXT_AREA_SIZE]>(buffer));
  for (size_t i = TEXT_AREA_SIZE; i < sizeof buffer; ++i) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so don't compile
    // in a function that returns a string.
    EXPECT_EQ(buffer[i], 0x5A) << "written past the area at " << i;
  }
  EXPECT_EQ(buffer[TEXT_AREA_SIZE - 1], 0);
  // The check above doesn't stop the function, so the terminator may still be missing here.
  // strnlen keeps the read inside the area in that case.
  return std::string(buffer, strnlen(buffer, TEXT_AREA_SIZE));
}

TEST(StatusLines, LongNamesAreCutAtACharacterBoundaryAndNeverPastTheArea) {
  // Leaf names of 255 bytes, the longest there are, made of characters of each width, shifted
  // by an ASCII lead so that the cut falls on every byte of a character in turn.
  struct Piece {
    const char* name;
    // Its size is the step in which the name can be shortened, and so also the slack allowed in
    // the last check of the loop.
    std::string character;
  };
  const Piece pieces[] = {{"2-byte e acute", "\xC3\xA9"},
                          {"3-byte euro sign", "\xE2\x82\xAC"},
                          {"4-byte emoji", "\xF0\x9F\x98\x80"}};
  struct Text {
    const char* prefix;
    const char* suffix;
  };
  // The last two have an empty suffix, as the alerts without a reason do: the name comes last and
  // the ellipsis must then end the text.
  const Text texts[] = {{"The file ", " appear to have BeOS/UNIX like lines "},
                        {"The file ", " appear not to be a text file."},
                        {"Could not open file ", ""},
                        {"Could not write file ", ""}};
  for (const Piece& piece : pieces) {
    // Four leads are enough for the widest character, 4 bytes. With the first text and the emoji
    // there are 205 bytes for the name, and leads 0 to 3 let 204, 205, 202 and 203 of them be used
    // without splitting a character.
    for (size_t lead = 0; lead < 4; ++lead) {
      std::string name(lead, 'a');
      while (name.size() + piece.character.size() <= 255) name += piece.character;
      // Tops the name up to 255 when the characters don't come out even. The emoji with lead 0
      // reach 63 * 4 = 252 and get three z; with lead 3 they reach 255 and get none.
      name.append(255 - name.size(), 'z');
      ASSERT_EQ(name.size(), 255u);
      for (const Text& wording : texts) {
        SCOPED_TRACE(std::string(piece.name) + ", lead " + std::to_string(lead) + ", " +
                     wording.prefix);
        const std::string text = ComposeGuarded(wording.prefix, name, wording.suffix);
        const std::string prefix = wording.prefix;
        const std::string suffix = wording.suffix;
        EXPECT_LE(text.size(), 254u);
        EXPECT_TRUE(IsValidUtf8(text));
        ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
        // Must come before the slicing below. With a shorter text the unsigned subtractions would
        // wrap round, and substr throws when its start is past the end. ASSERT leaves the test
        // before that can happen.
        ASSERT_GE(text.size(), prefix.size() + ELLIPSIS.size() + suffix.size());
        // An empty suffix makes this substr(text.size()), which is allowed and gives an empty
        // string, so the texts without a suffix need no case of their own.
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        // What stands between prefix and suffix is the fitted name: its kept start followed by the
        // ellipsis. The size check above guarantees that at least the ellipsis is in it.
        const std::string middle =
            text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
        ASSERT_EQ(middle.substr(middle.size() - ELLIPSIS.size()), ELLIPSIS);
        const std::string kept = middle.substr(0, middle.size() - ELLIPSIS.size());
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "the kept part is the name's start";
        // Shortened no more than a character's worth below the room there was.
        const size_t room = 254 - prefix.size() - suffix.size() - ELLIPSIS.size();
        // Guards against cutting too much. With the first text the room is 254 - 9 - 37 - 3 = 205;
        // emoji with lead 2 keep 2 + 50 * 4 = 202, and 202 + 4 = 206 is more than 205, so one more
        // character would not have fitted.
        EXPECT_GT(kept.size() + piece.character.size(), room);
      }
    }
  }
}

TEST(AlertTexts, Wording) {
  // One area serves all the calls in turn, so the comparisons also show that each text replaces
  // the one before it, terminator included.
  char area[TEXT_AREA_SIZE];
  ComposeOpenFailure("notes.txt", area);
  EXPECT_STREQ(area, "Could not open file notes.txt");
  ComposeWriteFailure("notes.txt", area);
  EXPECT_STREQ(area, "Could not write file notes.txt");
  ComposeTemporaryFailure(area);
  EXPECT_STREQ(area, "Could not open temporal file /tmp/qb.tmp");
  // A name of 234 bytes is the longest that "Could not open file " keeps whole.
  const std::string fits(234, 'f');
  ComposeOpenFailure(fits.c_str(), area);
  EXPECT_EQ(std::string(area), "Could not open file " + fits);
  EXPECT_EQ(std::strlen(area), 254u);
  const std::string longer(235, 'f');
  ComposeOpenFailure(longer.c_str(), area);
  // The prefix is 20 bytes, so a name that doesn't fit gets 254 - 20 - 3 = 231 bytes and then the
  // ellipsis.
  EXPECT_EQ(std::string(area), "Could not open file " + std::string(231, 'f') + ELLIPSIS);
  ComposeWriteFailure(longer.c_str(), area);
  // "Could not write file " is one byte longer than the wording for opening, so one letter less is
  // kept: 254 - 21 - 3 = 230.
  EXPECT_EQ(std::string(area), "Could not write file " + std::string(230, 'f') + ELLIPSIS);
}

// The reason is the part the user can act on, so the name has to make room for it. The sentence
// counts as text after the name, like the phrase of a status line.
TEST(AlertTexts, EachReasonIsASentenceAfterTheNameAndStaysWholeWhenTheNameIsCut) {
  struct Case {
    FailureReason reason;
    const char* sentence;  // "" where nothing is added
  } cases[] = {
      {FailureReason::NONE, ""},
      {FailureReason::UNKNOWN, ""},
      {FailureReason::PERMISSION_DENIED, "Permission denied."},
      {FailureReason::READ_ONLY_FILE, "The file is read-only for you."},
      {FailureReason::FOLDER_NOT_WRITABLE, "You may not write the file's folder."},
      {FailureReason::OWNER_NOT_KEPT, "The file's owner or group could not be kept."},
      {FailureReason::NAME_REFUSED, "The file system refused the new file's name."},
      {FailureReason::READ_ONLY_FILE_SYSTEM, "The file system is read-only."},
      {FailureReason::IMMUTABLE, "The file is marked immutable or append-only."},
      {FailureReason::NO_ROOM, "There is no room left on the disk."},
      {FailureReason::CHANGED_MEANWHILE, "Another program changed the file meanwhile."},
      {FailureReason::OPEN_FOR_WRITING, "Another program has the file open for writing."},
      {FailureReason::PLANTED_LINK, "A symbolic link on its way belongs to another user."},
      {FailureReason::NOT_FOUND, "The file does not exist."},
      {FailureReason::NOT_A_FILE, "It is not a regular file."},
      {FailureReason::DISK_ERROR, "The disk reported an error."},
  };
  char area[TEXT_AREA_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    // The ". " belongs to the reason. For NONE and UNKNOWN it has to go too, or the text would end
    // in a lone full stop and space after the name.
    const std::string after = c.sentence[0] == '\0' ? "" : std::string(". ") + c.sentence;
    EXPECT_STREQ(FailureReasonText(c.reason), c.sentence);
    ComposeOpenFailure("notes.txt", area, c.reason);
    EXPECT_EQ(std::string(area), "Could not open file notes.txt" + after);
    ComposeWriteFailure("notes.txt", area, c.reason);
    EXPECT_EQ(std::string(area), "Could not write file notes.txt" + after);
    // A name of 255 two-byte characters' worth: cut, the reason kept whole, in the area.
    std::string leaf;
    while (leaf.size() + 2 <= 255) leaf += "\xC3\xA9";
    // The leaf is 254 bytes, 127 characters. With the 21 bytes in front it is past 254 even when
    // no reason follows, so the name is cut in all the cases and the ellipsis can be expected
    // without a condition.
    ComposeWriteFailure(leaf.c_str(), area, c.reason);
    const std::string text = area;
    EXPECT_LE(text.size(), TEXT_AREA_SIZE - 1);
    EXPECT_TRUE(IsValidUtf8(text));
    // 21 is the length of "Could not write file ": what comes before the name must survive the cut
    // as well as the reason behind it.
    EXPECT_EQ(text.compare(0, 21, "Could not write file "), 0);
    ASSERT_GE(text.size(), after.size() + ELLIPSIS.size());
    EXPECT_EQ(text.substr(text.size() - after.size()), after);
    // The ellipsis has to stand directly before the reason, which shows that the name was
    // shortened and not the sentence. Without a reason it is the last thing in the text.
    EXPECT_EQ(text.substr(text.size() - after.size() - ELLIPSIS.size(), ELLIPSIS.size()),
              ELLIPSIS);
  }
}

TEST(AlertTexts, AConversionThatCouldNotBeConfirmed) {
  char area[TEXT_AREA_SIZE];
  ComposeUnconfirmedConversion("notes.txt", area);
  EXPECT_STREQ(area,
               "File notes.txt was converted, but the system could not confirm that the change "
               "reached the disk.");
}

// Values outside 0 to 100 are brought to the nearer end and not refused: 250 reads as 100% and -5
// as 0%.
TEST(ProgressText, ShareDoneClampedToWholePercent) {
  struct Case {
    int percent;
    const char* text;
  };
  const Case cases[] = {{0, "Converting: 0% done"},
                        {42, "Converting: 42% done"},
                        {100, "Converting: 100% done"},
                        {250, "Converting: 100% done"},
                        {-5, "Converting: 0% done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    char area[TEXT_AREA_SIZE];
    ComposeProgress(c.percent, area);
    EXPECT_STREQ(area, c.text);
  }
}

TEST(LossWarning, WordingForEachKindAndCount) {
  // The losses are filled by position, so a new field put anywhere but at the end would shift the
  // numbers of these rows. Fields left out at the end take their defaults, so a short row means
  // none of the later losses.
  struct Case {
    const char* name;
    ConversionLosses losses;
    const char* text;
  };
  // The rows fix a ranking. NUL bytes win over everything, then "already valid UTF-8", then
  // control characters; only without those are invalid bytes and unmapped characters told, both if
  // both occur. Other names of the file are added to whichever of these was chosen, or stand
  // alone.
  const Case cases[] = {
      {"characters the target lacks", {0, 0, 12, 3, 0},
       "12 characters of \"notes.txt\" have no equivalent in ISO-8859-1 and would be replaced, "
       "the first on line 3."},
      {"one character", {0, 0, 1, 7, 0},
       "1 character of \"notes.txt\" has no equivalent in ISO-8859-1 and would be replaced, the "
       "first on line 7."},
      {"bytes not valid in the source", {40, 2, 0, 0, 0},
       "\"notes.txt\" has 40 bytes that are not valid UTF-8, the first on line 2, so its code "
       "page may not be UTF-8."},
      {"one byte", {1, 9, 0, 0, 0},
       "\"notes.txt\" has 1 byte that is not valid UTF-8, the first on line 9, so its code page "
       "may not be UTF-8."},
      {"both kinds", {3, 1, 2, 4, 0},
       "\"notes.txt\" has 3 bytes that are not valid UTF-8, the first on line 1, so its code page "
       "may not be UTF-8. Also 2 characters have no equivalent in ISO-8859-1 and would be "
       "replaced, the first on line 4."},
      // A binary file is named as that, whatever else it would lose.
      {"NUL bytes", {5, 1, 6, 1, 9},
       "\"notes.txt\" contains NUL bytes and looks like a binary file, which converting would "
       "damage."},
      // Other names of the file (hard links) keep the old text: told last, or alone.
      {"another name", {0, 0, 0, 0, 0, 1},
       "\"notes.txt\" has another name (a hard link), which would keep the old text."},
      {"other names", {0, 0, 0, 0, 0, 3},
       "\"notes.txt\" has 3 other names (hard links), which would keep the old text."},
      {"characters and another name", {0, 0, 1, 7, 0, 1},
       "1 character of \"notes.txt\" has no equivalent in ISO-8859-1 and would be replaced, the "
       "first on line 7. It has another name (a hard link), which would keep the old text."},
      {"bytes and other names", {1, 9, 0, 0, 0, 2},
       "\"notes.txt\" has 1 byte that is not valid UTF-8, the first on line 9, so its code page "
       "may not be UTF-8. It has 2 other names (hard links), which would keep the old text."},
      {"binary with another name", {0, 0, 0, 0, 9, 1},
       "\"notes.txt\" contains NUL bytes and looks like a binary file, which converting would "
       "damage. It has another name (a hard link), which would keep the old text."},
      // Fields: invalid, line, unmapped, line, NUL bytes, other names, C1 controls, line,
      // already UTF-8.
      {"control characters", {0, 0, 0, 0, 0, 0, 14, 2},
       "14 bytes of \"notes.txt\" would become control characters, the first on line 2, so its "
       "code page is probably not UTF-8."},
      {"one control character", {0, 0, 0, 0, 0, 0, 1, 5},
       "1 byte of \"notes.txt\" would become control characters, the first on line 5, so its "
       "code page is probably not UTF-8."},
      // The code page is wrong: what else it would lose is left out.
      {"control characters, bytes, characters and another name", {2, 1, 3, 4, 0, 1, 14, 2},
       "14 bytes of \"notes.txt\" would become control characters, the first on line 2, so its "
       "code page is probably not UTF-8. It has another name (a hard link), which would keep "
       "the old text."},
      // Already UTF-8 says it all: its continuation bytes are the control characters.
      {"already UTF-8", {0, 0, 0, 0, 0, 0, 9, 1, true},
       "\"notes.txt\" is already valid UTF-8, so reading it as UTF-8 would encode it twice."},
      {"already UTF-8 with other names", {0, 0, 0, 0, 0, 2, 0, 0, true},
       "\"notes.txt\" is already valid UTF-8, so reading it as UTF-8 would encode it twice. It "
       "has 2 other names (hard links), which would keep the old text."},
      {"binary before all", {0, 0, 0, 0, 3, 0, 9, 1, true},
       "\"notes.txt\" contains NUL bytes and looks like a binary file, which converting would "
       "damage."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char area[TEXT_AREA_SIZE];
    std::memset(area, 'x', sizeof area);
    // Two different page names, so that a mix-up shows: invalid bytes are blamed on the source
    // page, missing equivalents on the target page.
    ComposeLossWarning("notes.txt", c.losses, "UTF-8", "ISO-8859-1", area);
    EXPECT_STREQ(area, c.text);
    for (size_t i = std::strlen(area); i < TEXT_AREA_SIZE; ++i) ASSERT_EQ(area[i], 0);
  }
}

// A name of 255 bytes is shortened inside its quotes; the words around it stay whole, and the
// largest counts still leave the text within its area.
TEST(LossWarning, ALongNameIsShortenedAndTheTextStaysInItsArea) {
  std::string leaf;
  while (leaf.size() + 2 <= 254) leaf += "\xC3\xA9";
  // The characters alone give 127 * 2 = 254 bytes; this one makes it 255, the longest leaf name.
  leaf += "x";
  ASSERT_EQ(leaf.size(), 255u);
  struct Case {
    const char* name;
    ConversionLosses losses;
    // Everything after the name, beginning with its closing quote. Comparing the end of the text
    // with it proves that no word behind the name was lost to the shortening.
    std::string tail;
  };
  const Case cases[] = {
      {"unmapped", {0, 0, 12, 3, 0},
       "\" have no equivalent in EUC Japanese and would be replaced, the first on line 3."},
      {"invalid", {40, 2, 0, 0, 0},
       "\" has 40 bytes that are not valid EUC Korean, the first on line 2, so its code page may "
       "not be EUC Korean."},
      {"binary", {0, 0, 0, 0, 1},
       "\" contains NUL bytes and looks like a binary file, which converting would damage."},
      {"other names", {0, 0, 0, 0, 0, 2},
       "\" has 2 other names (hard links), which would keep the old text."},
      {"control characters", {0, 0, 0, 0, 0, 1, 14, 2},
       "\" would become control characters, the first on line 2, so its code page is probably "
       "not EUC Korean. It has another name (a hard link), which would keep the old text."},
      {"already UTF-8", {0, 0, 0, 0, 0, 0, 0, 0, true},
       "\" is already valid UTF-8, so reading it as EUC Korean would encode it twice."},
      {"unmapped and another name", {0, 0, 12, 3, 0, 1},
       "\" have no equivalent in EUC Japanese and would be replaced, the first on line 3. It has "
       "another name (a hard link), which would keep the old text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char area[TEXT_AREA_SIZE];
    // The longer page names leave less room for the file's name than UTF-8 and ISO-8859-1 would,
    // so the fitting is put to a harder test than in the table of wordings.
    ComposeLossWarning(leaf.c_str(), c.losses, "EUC Korean", "EUC Japanese", area);
    const std::string text = area;
    EXPECT_LE(text.size(), TEXT_AREA_SIZE - 1);
    EXPECT_TRUE(IsValidUtf8(text));
    ASSERT_GE(text.size(), c.tail.size());
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
    // The ellipsis comes right before the closing quote, so the mark of the cut is inside the
    // quotes and reads as part of the name.
    EXPECT_NE(text.find(ELLIPSIS + "\""), std::string::npos) << text;
  }
  // Prints as 9223372036854775807, 19 digits, the longest that a positive count of this type can
  // be.
  const int64_t most = INT64_MAX;
  char area[TEXT_AREA_SIZE];
  std::memset(area, 'x', sizeof area);
  // The NUL count stays 0 on purpose: any other value would choose the short binary text. This way
  // invalid bytes, unmapped characters and other names all have to be told in one text, with five
  // of these huge numbers.
  ComposeLossWarning(leaf.c_str(), {most, most, most, most, 0, most}, "EUC Japanese",
                     "EUC Japanese", area);
  // The area was filled with x, so a zero here was written by the composer. For these extreme
  // counts only the bound and whole characters are checked, not the wording.
  EXPECT_EQ(area[TEXT_AREA_SIZE - 1], 0);
  EXPECT_TRUE(IsValidUtf8(area));
  // The flag picks between the two texts that outrank the one above: false gives the control
  // characters with their count and line, true the "already valid UTF-8" sentence. Both still have
  // the other names added.
  for (bool already_utf8 : {false, true}) {
    std::memset(area, 'x', sizeof area);
    ComposeLossWarning(leaf.c_str(), {most, most, most, most, 0, most, most, most, already_utf8},
                       "EUC Japanese", "EUC Japanese", area);
    EXPECT_EQ(area[TEXT_AREA_SIZE - 1], 0);
    EXPECT_TRUE(IsValidUtf8(area));
  }
}

// The characters named before their count, shortened at a whole name within their room; with
// the longest leaf name the text still stays within its area, the name shortened first.
TEST(LossWarning, NamesTheLostCharactersBeforeTheirCount) {
  std::vector<LostCharacter> lost;
  for (uint32_t code = 0x0410; code < 0x0450; ++code) lost.push_back({code, 1, 7});
  // These go in front because the expected text opens with them. They cover both forms: the two
  // quotation marks share a count of 12 and are told together as ×12, while the euro sign, found
  // once, is told by its line.
  lost.insert(lost.begin(), {{0x201C, 12, 3}, {0x201D, 12, 3}, {0x20AC, 1, 7}});
  FilePreview preview;
  preview.target_row = 1;
  preview.lost = lost;
  const std::string names = NameLostCharactersOf(preview);
  EXPECT_LE(names.size(), LOST_NAMES_SIZE);
  // rfind with start 0 can match only at the very beginning, so a result of 0 means "starts with".
  // The same idiom is used for the other openings in these tests.
  EXPECT_EQ(names.rfind("“ ” ×12, € (line 7), А (line 7), ", 0), 0u) << names;
  // For the wrapped warning, the same names with no-break spaces inside each: a space is left
  // only after the commas between them.
  const std::string whole = NameLostCharactersOf(preview, NAME_SPACE_IN_WARNING);
  // A no-break space takes 2 bytes where a plain one takes 1, so fewer names may fit here, but the
  // limit in bytes is the same.
  EXPECT_LE(whole.size(), LOST_NAMES_SIZE);
  // The literal is split before the 7 because a hex escape takes as many hex digits as follow:
  // "\xA07" would be read as one number, too large for a char.
  EXPECT_EQ(whole.rfind("“\xC2\xA0”\xC2\xA0×12, €\xC2\xA0(line\xC2\xA0" "7), ", 0), 0u) << whole;
  // A warning can be wrapped only at a plain space. With those only after commas, a line never
  // breaks between a character and its count or line number.
  for (size_t at = whole.find(' '); at != std::string::npos; at = whole.find(' ', at + 1))
    EXPECT_EQ(whole[at - 1], ',') << whole;
  // The ellipsis says that the list goes on. It has to fit into LOST_NAMES_SIZE too, so names give
  // way for it.
  EXPECT_EQ(names.substr(names.size() - ELLIPSIS.size()), ELLIPSIS);
  EXPECT_TRUE(IsValidUtf8(names));
  char area[TEXT_AREA_SIZE];
  // The list comes first, as a sentence of its own, and the usual warning follows unchanged. The
  // total is the count in the losses, 70, and isn't derived from the names.
  ComposeLossWarning("notes.txt", {0, 0, 70, 3, 0}, "UTF-8", "ISO-8859-1", area, names);
  EXPECT_STREQ(area, ("Not in ISO-8859-1: " + names +
                      ". 70 characters of \"notes.txt\" have no equivalent in ISO-8859-1 and "
                      "would be replaced, the first on line 3.")
                         .c_str());
  std::string leaf;
  while (leaf.size() + 2 <= 254) leaf += "\xC3\xA9";
  // Both kinds of loss, the names and a leaf of 254 bytes together ask for more than the area
  // holds, so something has to give way.
  ComposeLossWarning(leaf.c_str(), {2, 5, 70, 3, 0}, "Windows 1252", "ISO-8859-1", area, names);
  const std::string text = area;
  EXPECT_LE(text.size(), TEXT_AREA_SIZE - 1);
  EXPECT_TRUE(IsValidUtf8(text));
  // The list is still whole, so it was the file's name that was shortened. The quote after the
  // full stop is where the sentence on invalid bytes begins, as that sentence opens with the name.
  EXPECT_EQ(text.rfind("Not in ISO-8859-1: " + names + ". \"", 0), 0u) << text;
  // Nothing is named where the preview found nothing (a loss beyond the window).
  ComposeLossWarning("notes.txt", {0, 0, 1, 900, 0}, "UTF-8", "ISO-8859-1", area, "");
  EXPECT_STREQ(area, "1 character of \"notes.txt\" has no equivalent in ISO-8859-1 and would be "
                     "replaced, the first on line 900.");
}

TEST(StatusLines, TheJudgementsLinesForBinaryFilesDetectedPagesAndMixedLineEnds) {
  struct Case {
    const char* name;
    // Unlike the bare style and class of ComposeStatusLines, a judgement also tells an empty file
    // from one without a line break, and can name a detected code page.
    FileJudgement judgement;
    const char* line1;
    const char* line2;
    const char* line3;
  };
  auto judged = [](LineStyle style, int64_t lf, int64_t crlf, int64_t cr, bool binary,
                   CodePageId code_page_class, int code_page_row) {
    FileJudgement judgement;
    judgement.line_style = style;
    judgement.lf_breaks = lf;
    judgement.crlf_breaks = crlf;
    judgement.cr_breaks = cr;
    judgement.binary = binary;
    judgement.code_page_class = code_page_class;
    judgement.line_style_row = binary ? -1 : LineStyleIndex(style);
    judgement.code_page_row = code_page_row;
    return judgement;
  };
  // Only files without a line break need this. A size above 0 makes them "a single line of text";
  // the row "empty" leaves the size at its default and reads "is empty".
  auto sized = [](FileJudgement judgement, int64_t size) {
    judgement.window_size = size;
    return judgement;
  };
  FileJudgement utf32 = judged(LINEAS_WINDOWS, 0, 2, 0, false, CODEPAGE_NO_UTF8, -1);
  // Set by hand because the helper has no parameter for it. The mark goes before line style and
  // class: the two CR LF breaks and CODEPAGE_NO_UTF8 in this judgement leave no trace in the
  // lines.
  utf32.utf32_mark = true;
  const Case cases[] = {
      {"utf-32", utf32, "The file a.txt looks like UTF-32 text.",
       "No code page preset: the menu offers none that reads UTF-32.",
       "Set correct source and target option before convert."},
      {"one kind", judged(LINEAS_UNIX, 4, 0, 0, false, CODEPAGE_UTF8, 0),
       "The file a.txt appear to have BeOS/UNIX like lines ", "and codepage appear to be UTF-8.",
       "Set correct source and target option before convert."},
      {"mixed, the most first", judged(LINEAS_UNIX, 3, 120, 0, false, CODEPAGE_DESCONOCIDO, -1),
       "The file a.txt appear to have BeOS/UNIX like lines ",
       "and codepage could not been determined.", "Mixed line ends: 120 CR LF, 3 LF."},
      {"all three kinds", judged(LINEAS_MAC, 1, 1, 7, false, CODEPAGE_NO_UTF8, -1),
       "The file a.txt appear to have Macintosh like lines ",
       "and codepage definitely is not UTF-8.", "Mixed line ends: 7 CR, 1 CR LF, 1 LF."},
      {"detected", judged(LINEAS_WINDOWS, 0, 5, 0, false, CODEPAGE_NO_UTF8, 15),
       "The file a.txt appear to have Windows like lines ",
       "and codepage appear to be Windows 1252.",
       "Set correct source and target option before convert."},
      {"binary", judged(LINEAS_WINDOWS, 2, 1, 3, true, CODEPAGE_NO_UTF8, -1),
       "The file a.txt looks like a binary file (contains NUL bytes).",
       "No source line style preset; make sure it is text.",
       "Set correct source and target option before convert."},
      {"binary with no line break",
       sized(judged(LINEAS_DESCONOCIDAS, 0, 0, 0, true, CODEPAGE_NO_UTF8, -1), 40),
       "The file a.txt looks like a binary file (contains NUL bytes).",
       "No source line style preset; make sure it is text.",
       "Set correct source and target option before convert."},
      {"one line of UTF-8",
       sized(judged(LINEAS_DESCONOCIDAS, 0, 0, 0, false, CODEPAGE_UTF8, 0), 12),
       "The file a.txt has no line break: a single line of text.",
       "and codepage appear to be UTF-8.",
       "Set correct source and target option before convert."},
      {"one line of ASCII",
       sized(judged(LINEAS_DESCONOCIDAS, 0, 0, 0, false, CODEPAGE_DESCONOCIDO, -1), 5),
       "The file a.txt has no line break: a single line of text.",
       "and codepage could not been determined.",
       "Set correct source and target option before convert."},
      {"one line in a detected page",
       sized(judged(LINEAS_DESCONOCIDAS, 0, 0, 0, false, CODEPAGE_NO_UTF8, 15), 30),
       "The file a.txt has no line break: a single line of text.",
       "and codepage appear to be Windows 1252.",
       "Set correct source and target option before convert."},
      {"empty", judged(LINEAS_DESCONOCIDAS, 0, 0, 0, false, CODEPAGE_DESCONOCIDO, -1),
       "The file a.txt is empty.", "", "Set correct source and target option before convert."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusLines lines;
    ComposeJudgementLines("a.txt", c.judgement, &lines);
    EXPECT_STREQ(lines.line1, c.line1);
    EXPECT_STREQ(lines.line2, c.line2);
    EXPECT_STREQ(lines.line3, c.line3);
    // The name, where a display may shorten it.
    EXPECT_EQ(lines.name_start, 9);
    // Both numbers are in bytes: 5 for "a.txt" and 9 for "The file ". All the first lines of the
    // table open the same way, so one pair serves them all.
    EXPECT_EQ(lines.name_length, 5);
  }
}

// The name's place in line 1 is what was fitted of it, in the language's sentence.
TEST(StatusLines, TheNamesPlaceIsWhatWasFittedOfIt) {
  const std::string long_name = std::string(250, 'n');
  StatusLines lines;
  ComposeStatusLines(long_name.c_str(), LINEAS_UNIX, CODEPAGE_UTF8, &lines);
  const std::string line1 = lines.line1;
  // Has to hold before the casts below: a negative start would become a huge size_t and substr
  // would throw.
  ASSERT_GE(lines.name_start, 0);
  const std::string name = line1.substr(static_cast<size_t>(lines.name_start),
                                        static_cast<size_t>(lines.name_length));
  // name_length covers the ellipsis too: 205 letters and 3 bytes make 208, so a display that
  // shortens the name again replaces the mark along with it.
  EXPECT_EQ(name, std::string(254 - 9 - 37 - 3, 'n') + "\xE2\x80\xA6");
  EXPECT_EQ(line1.substr(static_cast<size_t>(lines.name_start + lines.name_length)),
            " appear to have BeOS/UNIX like lines ");
  test_support::ScopedLanguage japanese("ja");
  // Composed anew into the same struct, so the place must be set again on each call: the start and
  // length of the English line would point to the wrong bytes here.
  ComposeStatusLines("notes.txt", LINEAS_UNIX, CODEPAGE_UTF8, &lines);
  EXPECT_EQ(std::string(lines.line1).substr(static_cast<size_t>(lines.name_start),
                                            static_cast<size_t>(lines.name_length)),
            "notes.txt");
  // The start counts bytes, not characters: four kana of 3 bytes and a space make 13, where a
  // count of characters would give 5.
  EXPECT_EQ(lines.name_start, static_cast<int32_t>(std::string("ファイル ").size()));
}

// What a screen reader is told of each file presented, and the desktop's word at the end, in
// English and in languages with other plural rules. Expected texts written out by hand from po/.
TEST(AnnouncedTexts, APresentedFileAndTheSummary) {
  StatusLines lines;
  ComposeStatusLines("notes.txt", LINEAS_WINDOWS, CODEPAGE_UTF8, &lines);
  EXPECT_EQ(ComposePresentation("notes.txt", 2, 5, lines),
            "notes.txt, 2 of 5. The file notes.txt appear to have Windows like lines and "
            "codepage appear to be UTF-8. Set correct source and target option before convert.");
  struct Case {
    const char* language;
    int64_t converted;
    int64_t skipped;
    const char* summary;
  };
  // The converted count chooses the plural form. Russian takes one form for 22 and another for 5,
  // Polish and German have a singular for 1, and Japanese uses one form for all counts. The
  // wording for the skipped files doesn't change with their number.
  const Case cases[] = {
      {"en", 3, 1, "3 files converted, 1 skipped"},
      {"en", 1, 0, "1 file converted, 0 skipped"},
      {"de", 1, 2, "1 Datei umgewandelt, 2 übersprungen"},
      {"ru", 22, 1, "22 файла преобразованы, пропущено: 1"},
      {"ru", 5, 0, "5 файлов преобразовано, пропущено: 0"},
      {"pl", 1, 3, "1 plik przekonwertowany, pominięte: 3"},
      {"ja", 3, 1, "3 個のファイルを変換し、1 個をスキップしました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.converted));
    // Declared inside the loop so that each case gets its own language, and before the call,
    // because the text is made in the language that is current at that moment.
    test_support::ScopedLanguage language(c.language);
    EXPECT_EQ(ComposeSummary(c.converted, c.skipped), c.summary);
  }
  test_support::ScopedLanguage german("de");
  // Empty lines are enough, since only the opening with the name and its place among the files is
  // compared.
  EXPECT_EQ(ComposePresentation("a.txt", 1, 2, StatusLines{}).rfind("a.txt, 1 von 2.", 0), 0u);
}

// Translated texts keep the same bounds: the name is fitted into what the language's sentence
// leaves, cut at a character boundary, and the sentence stays whole, with its arguments in the
// language's order. Expected pieces written out by hand from po/ja.po and po/de.po.
TEST(TranslatedTexts, LongNamesAreFittedAsInEnglish) {
  std::string leaf;
  while (leaf.size() + 3 <= 255) leaf += "\xE5\xA4\x89";  // 変, three bytes each
  struct Case {
    const char* language;
    ConversionLosses losses;
    // Languages differ in what comes before the name. Japanese opens with the name in its quotes
    // and gives the count after it; German, like English, begins with the count.
    std::string head;  // what comes before the name
    std::string tail;  // what comes after it, whole
  };
  const Case cases[] = {
      {"ja", {3, 2, 0, 0, 0, 1}, "「",
       "」には EUC Korean で無効なバイトが 3 個あり (最初は 2 行目)、EUC Korean ではないかもしれ"
       "ません。別名 (ハードリンク) には古い内容が残ります。"},
      {"ja", {0, 0, 4, 9, 0, 0}, "「",
       "」の 4 文字は EUC Japanese にないため置き換えられます (最初は 9 行目)。"},
      {"de", {0, 0, 1, 2, 0, 0}, "1 Zeichen von „",
       "“ hat keine Entsprechung in EUC Japanese und würde ersetzt, das erste in Zeile 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.tail);
    test_support::ScopedLanguage language(c.language);
    char area[TEXT_AREA_SIZE];
    // The leaf is 85 characters of 3 bytes, 255 in all, so it can't fit whole beside any of these
    // sentences.
    ComposeLossWarning(leaf.c_str(), c.losses, "EUC Korean", "EUC Japanese", area);
    const std::string text = area;
    EXPECT_LE(text.size(), TEXT_AREA_SIZE - 1);
    EXPECT_TRUE(IsValidUtf8(text)) << text;
    EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
    ASSERT_GE(text.size(), c.tail.size());
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << text;
    // Joins the two ends: the ellipsis stands directly before the tail, so nothing of the sentence
    // was dropped between name and tail.
    EXPECT_NE(text.find(ELLIPSIS + c.tail), std::string::npos) << text;
  }
  // A failure with its reason, both in the language.
  {
    // The block ends this language before the English sentences are collected below. That relies
    // on the object putting the former language back when it goes out of scope; otherwise the set
    // would hold German and the German round would fail.
    test_support::ScopedLanguage language("de");
    char area[TEXT_AREA_SIZE];
    ComposeWriteFailure("notes.txt", area, FailureReason::NO_ROOM);
    EXPECT_STREQ(area, "Die Datei notes.txt konnte nicht geschrieben werden. Auf dem Datenträger "
                       "ist kein Platz mehr.");
    // The German sentence has words after the name even before the reason begins, so the room for
    // the name has to be taken from the translated sentence, not from the English one.
    ComposeOpenFailure(leaf.c_str(), area, FailureReason::NOT_FOUND);
    const std::string text = area;
    EXPECT_LE(text.size(), TEXT_AREA_SIZE - 1);
    const std::string end = ELLIPSIS + " konnte nicht geöffnet werden. Die Datei existiert nicht.";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    ComposeWriteFailure("notes.txt", area, FailureReason::READ_ONLY_FILE);
    EXPECT_STREQ(area, "Die Datei notes.txt konnte nicht geschrieben werden. Die Datei ist für "
                       "Sie schreibgeschützt.");
  }
  // Every reason has a sentence of its own in every language, none left in English.
  const FailureReason reasons[] = {
      FailureReason::PERMISSION_DENIED,     FailureReason::READ_ONLY_FILE,
      FailureReason::FOLDER_NOT_WRITABLE,   FailureReason::OWNER_NOT_KEPT,
      FailureReason::NAME_REFUSED,          FailureReason::READ_ONLY_FILE_SYSTEM,
      FailureReason::IMMUTABLE,             FailureReason::NO_ROOM,
      FailureReason::CHANGED_MEANWHILE,     FailureReason::OPEN_FOR_WRITING,
      FailureReason::PLANTED_LINK};
  // Has to be filled before the first language is set in the loop, while the texts are still
  // English. NONE and UNKNOWN aren't among the reasons, as they have no sentence to translate.
  std::set<std::string> english;
  for (FailureReason reason : reasons) english.insert(FailureReasonText(reason));
  for (const char* language : {"de", "fr", "es", "it", "pt_BR", "pl", "ru", "ja", "ko", "zh_CN"}) {
    SCOPED_TRACE(language);
    test_support::ScopedLanguage in(language);
    // New for each language, because a sentence has to be unique only within its own language.
    std::set<std::string> sentences;
    for (FailureReason reason : reasons) {
      const std::string sentence = FailureReasonText(reason);
      EXPECT_TRUE(IsValidUtf8(sentence)) << sentence;
      // A text that falls back to English when its translation is missing would be found in this
      // set.
      EXPECT_EQ(english.count(sentence), 0u) << "untranslated: " << sentence;
      // insert reports false in second when the sentence is already there, so two reasons
      // translated alike fail here. The user could not tell them apart.
      EXPECT_TRUE(sentences.insert(sentence).second) << "said twice: " << sentence;
    }
  }
  // The status line too, in Japanese, with the longest name there is.
  test_support::ScopedLanguage language("ja");
  StatusLines lines;
  ComposeStatusLines(leaf.c_str(), LINEAS_WINDOWS, CODEPAGE_NO_UTF8, &lines);
  const std::string line1 = lines.line1;
  EXPECT_LE(line1.size(), TEXT_AREA_SIZE - 1);
  EXPECT_TRUE(IsValidUtf8(line1));
  EXPECT_EQ(line1.rfind("ファイル ", 0), 0u);
  // The Japanese sentence goes on behind the name, so the cut has to leave this whole phrase
  // standing, not just end on a full character.
  const std::string end = ELLIPSIS + " の改行は Windows 形式のようで、";
  ASSERT_GE(line1.size(), end.size());
  EXPECT_EQ(line1.substr(line1.size() - end.size()), end);
  EXPECT_STREQ(lines.line2, "文字コードは UTF-8 ではありません。");
}

}  // namespace
