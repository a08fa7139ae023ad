// The preview of a file's text, made from its judged window: the first lines beyond ASCII in a
// code page, bytes it cannot read, the characters a target page lacks, and the pages that read
// the window cleanly. The texts of tests/golden/pages/ were written by Python's codecs (make.py
// there); the expected lines below are what Python's codecs read from those same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/preview.h"
#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_support::ScratchDir;

constexpr int UTF8_ROW = 0;
constexpr int ISO1_ROW = 1;
constexpr int ISO2_ROW = 2;
constexpr int ISO5_ROW = 5;
constexpr int MAC_ROMAN_ROW = 11;
constexpr int WINDOWS_1251_ROW = 14;
constexpr int WINDOWS_1252_ROW = 15;
constexpr int UNICODE_ROW = 16;
constexpr int SJIS_ROW = 18;
constexpr int KOI8R_ROW = 21;

std::string Page(const std::string& name) {
  return test_support::ReadFile(std::string(QB_GOLDEN_DIR) + "/pages/" + name);
}

// A file's window and judgement as the dialog has them: judged from the file itself.
struct Judged {
  FileJudgement judgement;
  JudgedWindow window;
  CleanReadings readings;
};

Judged JudgeContent(const std::string& content) {
  ScratchDir dir;
  const std::string path = dir.File("previewed.txt");
  EXPECT_TRUE(test_support::WriteFile(path, content));
  Judged judged;
  BEntry entry(path.c_str());
  EXPECT_TRUE(JudgeFile(entry, &judged.judgement, &judged.window));
  judged.readings = ReadCleanly(judged.window, judged.judgement);
  return judged;
}

FilePreview PreviewOf(const Judged& judged, int source_row, int target_row = -1) {
  return MakePreview(judged.window, judged.judgement, judged.readings, source_row, target_row);
}

struct ExpectedLine {
  int64_t number;
  const char* text;
};

void ExpectLines(const FilePreview& preview, const std::vector<ExpectedLine>& expected) {
  ASSERT_EQ(preview.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(preview.lines[i].number, expected[i].number);
    EXPECT_EQ(preview.lines[i].text, expected[i].text);
    EXPECT_TRUE(preview.lines[i].marks.empty());
  }
}

std::string Marked(const PreviewLine& line, const PreviewMark& mark) {
  return line.text.substr(static_cast<size_t>(mark.offset), static_cast<size_t>(mark.length));
}

}  // namespace

TEST(MakePreview, TheFirstLinesBeyondAsciiInTheChosenPage) {
  struct Case {
    const char* file;
    int row;
    std::vector<ExpectedLine> lines;
  };
  const Case CASES[] = {
      {"14.txt", WINDOWS_1251_ROW,
       {{1, "Здравствуйте, Иван Петрович!"},
        {2, "Высылаю вам отчёт о проделанной работе за прошлый месяц и план на следующий "
            "квартал."},
        {3, "Прошу ознакомиться и сообщить, если возникнут вопросы или замечания."},
        {4, "С уважением, Мария Сергеевна"}}},
      // The same bytes read as KOI8-R, as a change of the source menu redraws them.
      {"14.txt", KOI8R_ROW,
       {{1, "гДПЮБЯРБСИРЕ, хБЮМ оЕРПНБХВ!"},
        {2, "бШЯШКЮЧ БЮЛ НРВ╦Р Н ОПНДЕКЮММНИ ПЮАНРЕ ГЮ ОПНЬКШИ ЛЕЯЪЖ Х ОКЮМ МЮ ЯКЕДСЧЫХИ "
            "ЙБЮПРЮК."},
        {3, "оПНЬС НГМЮЙНЛХРЭЯЪ Х ЯННАЫХРЭ, ЕЯКХ БНГМХЙМСР БНОПНЯШ ХКХ ГЮЛЕВЮМХЪ."},
        {4, "я СБЮФЕМХЕЛ, лЮПХЪ яЕПЦЕЕБМЮ"}}},
      {"18.txt", SJIS_ROW,
       {{1, "お世話になっております。"},
        {2, "来週の会議は水曜日の午後三時から第二会議室で行います。"},
        {3, "資料は前日までにお送りいたしますので、ご確認のほどよろしくお願いいたします。"}}},
      // UTF-16 with its mark and CR LF: only the line beyond ASCII, counted on its units.
      {"16.txt", UNICODE_ROW, {{2, "Größe: 12 cm × 4 cm — Preis 3 €"}}},
      {"11.txt", MAC_ROMAN_ROW,
       {{1, "Chère Hélène,"},
        {2, "Merci pour ta lettre ; j’ai été ravie d’apprendre que tu viendras à Noël."},
        {3, "Nous préparerons la bûche et le foie gras, comme d’habitude."},
        {4, "Je t’embrasse très fort — Véronique"}}},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.file) + " in " + JuegosCaracteresStr[c.row]);
    const Judged judged = JudgeContent(Page(c.file));
    const FilePreview preview = PreviewOf(judged, c.row);
    EXPECT_EQ(preview.kind, PreviewKind::LINES);
    EXPECT_EQ(preview.source_row, c.row);
    EXPECT_FALSE(preview.candidate);
    EXPECT_EQ(preview.invalid, 0);
    ExpectLines(preview, c.lines);
  }
}

TEST(MakePreview, AtMostFiveLinesAndALongLineIsCut) {
  // Six lines beyond ASCII between ASCII ones, in ISO-8859-1 (é is 0xE9); the fourth is long.
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    if (i % 2 == 1) {
      text += "plain line\n";
    } else if (i == 8) {
      text += "caf\xE9 " + std::string(300, 'x') + "\n";
    } else {
      text += "caf\xE9 " + std::to_string(i) + "\n";
    }
  }
  const Judged judged = JudgeContent(text);
  const FilePreview preview = PreviewOf(judged, ISO1_ROW);
  ASSERT_EQ(preview.lines.size(), static_cast<size_t>(PREVIEW_LINES));
  const int64_t NUMBERS[] = {2, 4, 6, 8, 10};
  for (int i = 0; i < PREVIEW_LINES; ++i) EXPECT_EQ(preview.lines[i].number, NUMBERS[i]);
  EXPECT_EQ(preview.lines[0].text, "café 2");
  // "café " and x up to the limit of characters, then the ellipsis.
  EXPECT_EQ(preview.lines[3].text,
            "café " + std::string(PREVIEW_LINE_CHARACTERS - 5, 'x') + "\xE2\x80\xA6");
}

TEST(MakePreview, LinesEndAtCrAndCrLfToo) {
  const Judged judged = JudgeContent("one\rtwo \xE9\r\nthree\r\xE8 four");
  const FilePreview preview = PreviewOf(judged, ISO1_ROW);
  ExpectLines(preview, {{2, "two é"}, {4, "è four"}});
}

TEST(MakePreview, BytesThePageCannotReadAreMarked) {
  // 0x81 is undefined in Windows 1252 (Python's cp1252 refuses it); a tab reads as a space and
  // a control character as the mark.
  const Judged judged = JudgeContent("ok\nna\x81ve\tcaf\xE9\x01!\n");
  const FilePreview preview = PreviewOf(judged, WINDOWS_1252_ROW);
  EXPECT_EQ(preview.invalid, 1);
  ASSERT_EQ(preview.lines.size(), 1u);
  const PreviewLine& line = preview.lines[0];
  EXPECT_EQ(line.number, 2);
  EXPECT_EQ(line.text, "na\xEF\xBF\xBDve café\xEF\xBF\xBD!");
  ASSERT_EQ(line.marks.size(), 2u);
  EXPECT_EQ(line.marks[0], (PreviewMark{2, 3, PreviewMarkKind::INVALID}));
  EXPECT_EQ(Marked(line, line.marks[1]), PREVIEW_REPLACEMENT);
  EXPECT_EQ(line.marks[1].kind, PreviewMarkKind::INVALID);

  // S-JIS bytes read as UTF-8: every byte of them that is no UTF-8 is a mark of its own.
  const Judged sjis = JudgeContent(Page("18.txt"));
  const FilePreview as_utf8 = PreviewOf(sjis, UTF8_ROW);
  EXPECT_GT(as_utf8.invalid, 0);
  ASSERT_FALSE(as_utf8.lines.empty());
  EXPECT_FALSE(as_utf8.lines[0].marks.empty());
}

TEST(MakePreview, TheCharactersATargetCannotHoldAreMarkedAndCounted) {
  const Judged judged = JudgeContent(Page("0.txt"));  // German UTF-8 with one euro sign
  const FilePreview preview = PreviewOf(judged, UTF8_ROW, ISO1_ROW);
  ASSERT_EQ(preview.lost.size(), 1u);
  EXPECT_EQ(preview.lost[0], (LostCharacter{0x20AC, 1, 2}));
  EXPECT_EQ(preview.lost_total, 1);
  ASSERT_EQ(preview.lines.size(), 4u);
  const PreviewLine& line = preview.lines[1];
  ASSERT_EQ(line.marks.size(), 1u);
  EXPECT_EQ(line.marks[0].kind, PreviewMarkKind::LOST);
  EXPECT_EQ(Marked(line, line.marks[0]), "€");
  for (size_t i : {0u, 2u, 3u}) EXPECT_TRUE(preview.lines[i].marks.empty()) << i;
  EXPECT_EQ(NameLostCharacters(preview.lost, " (line %lld)", 200), "€ (line 2)");

  // Into ISO-8859-5 the German letters go too, each counted over the whole window.
  const FilePreview cyrillic = PreviewOf(judged, UTF8_ROW, ISO5_ROW);
  const std::vector<LostCharacter> EXPECTED = {
      {U'ü', 6, 1}, {U'ß', 2, 1}, {U'ö', 2, 1}, {U'ä', 1, 2}, {U'€', 1, 2}, {U'é', 1, 3}};
  EXPECT_EQ(cyrillic.lost, EXPECTED);
  EXPECT_EQ(NameLostCharacters(cyrillic.lost, " (line %lld)", 200),
            "ü ×6, ß ö ×2, ä (line 2), € (line 2), é (line 3)");
  // Into UTF-8 nothing is lost.
  EXPECT_TRUE(PreviewOf(judged, UTF8_ROW, UTF8_ROW).lost.empty());
}

TEST(NameLostCharacters, StopsWithinItsLimitAtAWholeName) {
  const std::vector<LostCharacter> LOST = {
      {0x201C, 12, 3}, {0x201D, 12, 3}, {0x20AC, 1, 7}, {0xA0, 2, 9}, {0x2122, 1, 11}};
  EXPECT_EQ(NameLostCharacters(LOST, " (line %lld)", 200),
            "“ ” ×12, € (line 7), U+00A0 ×2, ™ (line 11)");
  struct Case {
    size_t limit;
    const char* named;
  };
  const Case CASES[] = {
      {0, ""},
      {4, "…"},
      {20, "“ ” ×12, …"},
      {31, "“ ” ×12, € (line 7), …"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.limit);
    const std::string named = NameLostCharacters(LOST, " (line %lld)", c.limit);
    EXPECT_EQ(named, c.named);
    EXPECT_LE(named.size(), c.limit);
  }
  EXPECT_EQ(NameLostCharacters({}, " (line %lld)", 100), "");
}

TEST(MakePreview, AsciiBinaryAndEmptyWindows) {
  const FilePreview ascii = PreviewOf(JudgeContent("just ASCII\nand more\n"), -1);
  EXPECT_EQ(ascii.kind, PreviewKind::ASCII_ONLY);
  EXPECT_TRUE(ascii.lines.empty());
  const FilePreview binary = PreviewOf(JudgeContent(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)), 1);
  EXPECT_EQ(binary.kind, PreviewKind::NOTHING);
  EXPECT_TRUE(binary.lines.empty());
  EXPECT_EQ(PreviewOf(JudgeContent(""), -1).kind, PreviewKind::NOTHING);
  // A UTF-8 byte-order mark is no character of the text.
  EXPECT_EQ(PreviewOf(JudgeContent("\xEF\xBB\xBFjust ASCII\n"), UTF8_ROW).kind,
            PreviewKind::ASCII_ONLY);
  const FilePreview marked = PreviewOf(JudgeContent("\xEF\xBB\xBF" "caf\xC3\xA9\n"), -1);
  EXPECT_EQ(marked.source_row, UTF8_ROW);
  ExpectLines(marked, {{1, "café"}});
}

TEST(MakePreview, WithNoSourceChosenTheMostLikelyPageReadsIt) {
  // Windows 1251 is what the judgement proposes for this text.
  const Judged judged = JudgeContent(Page("14.txt"));
  ASSERT_EQ(judged.judgement.code_page_row, WINDOWS_1251_ROW);
  const FilePreview preview = PreviewOf(judged, -1);
  EXPECT_TRUE(preview.candidate);
  EXPECT_EQ(preview.source_row, WINDOWS_1251_ROW);
  ASSERT_FALSE(preview.lines.empty());
  EXPECT_EQ(preview.lines[0].text, "Здравствуйте, Иван Петрович!");
}

TEST(ReadCleanly, AMacRomanTextAndItsLookAlikes) {
  const Judged judged = JudgeContent(Page("11.txt"));
  const CleanReadings& readings = judged.readings;
  EXPECT_TRUE(readings.clean[MAC_ROMAN_ROW]);
  EXPECT_EQ(readings.same_as[MAC_ROMAN_ROW], -1);
  // Its quotes become signs between letters in Windows 1252 ("jÕai"), C1 controls in the
  // ISO-8859 pages and Cyrillic letters in Windows 1251: none of them reads it cleanly.
  for (int row : {UTF8_ROW, ISO1_ROW, ISO2_ROW, WINDOWS_1251_ROW, WINDOWS_1252_ROW, KOI8R_ROW}) {
    SCOPED_TRACE(JuegosCaracteresStr[row]);
    EXPECT_FALSE(readings.clean[row]);
  }
  // The preset, when there is one, is among the clean ones.
  if (judged.judgement.code_page_row >= 0) {
    EXPECT_TRUE(readings.clean[judged.judgement.code_page_row]);
  }
}

TEST(ReadCleanly, PagesThatReadTheSameTextAreGrouped) {
  // Letters that ISO-8859-1, ISO-8859-3, ISO-8859-9 and Windows 1252 share, at the same bytes
  // (Python's latin-1, iso8859_3, iso8859_9 and cp1252 read the text alike).
  const Judged judged = JudgeContent("Ch\xE8re H\xE9l\xE8ne, \xE0 bient\xF4t.\n");
  const CleanReadings& readings = judged.readings;
  ASSERT_TRUE(readings.clean[ISO1_ROW]);
  EXPECT_EQ(readings.same_as[ISO1_ROW], -1);
  for (int row : {3, 9, WINDOWS_1252_ROW}) {
    SCOPED_TRACE(JuegosCaracteresStr[row]);
    EXPECT_TRUE(readings.clean[row]);
    EXPECT_EQ(readings.same_as[row], ISO1_ROW);
  }
  // ISO-8859-2 reads 0xE8 as č: clean, but another text.
  if (readings.clean[ISO2_ROW]) {
    EXPECT_NE(readings.same_as[ISO2_ROW], ISO1_ROW);
  }
}

TEST(ReadCleanly, Utf16AsciiAndBinaryWindows) {
  const CleanReadings utf16 = JudgeContent(Page("16.txt")).readings;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) EXPECT_EQ(utf16.clean[row], row == UNICODE_ROW) << row;
  EXPECT_FALSE(JudgeContent("plain\n").readings.Any());
  EXPECT_FALSE(JudgeContent(std::string("ab\0\xE9", 4)).readings.Any());
}

// A real translation: Debian's Russian catalog of apt, as msgunfmt prints it, written in Windows
// 1251 by the iconv command (characters it has no place for dropped with -c). The preview in
// Windows 1251 gives its first lines beyond ASCII as iconv reads them back, and in KOI8-R the
// same lines as iconv reads the bytes in KOI8-R.
TEST(MakePreview, ARealCatalogAsIconvReadsIt) {
  const std::string catalog = "/usr/share/locale/ru/LC_MESSAGES/apt.mo";
  if (::access(catalog.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << catalog;
  ScratchDir dir;
  const test_child::Result text =
      test_child::Run({"/usr/bin/msgunfmt", catalog}, test_child::Environment(), "", 60);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const std::string utf8 = dir.File("ru.utf8");
  ASSERT_TRUE(test_support::WriteFile(utf8, text.out.substr(0, 64 * 1024)));
  auto iconv = [](const char* from, const char* to, const std::string& path) {
    const test_child::Result run = test_child::Run({"/usr/bin/iconv", "-c", "-f", from, "-t", to, path},
                                                  test_child::Environment(), "", 60);
    return run.out;
  };
  const std::string cp1251 = iconv("UTF-8", "CP1251", utf8);
  ASSERT_FALSE(cp1251.empty());
  const std::string bytes = dir.File("ru.cp1251");
  ASSERT_TRUE(test_support::WriteFile(bytes, cp1251));
  const Judged judged = JudgeContent(cp1251);
  // The first lines beyond ASCII of a UTF-8 text, cut as the preview cuts them.
  auto first_lines = [](const std::string& read) {
    std::vector<std::pair<int64_t, std::string>> lines;
    int64_t number = 0;
    for (size_t start = 0; start < read.size() && lines.size() < PREVIEW_LINES;) {
      size_t end = read.find('\n', start);
      if (end == std::string::npos) end = read.size();
      ++number;
      std::string line = read.substr(start, end - start);
      start = end + 1;
      bool beyond = false;
      for (char byte : line) beyond = beyond || static_cast<uint8_t>(byte) >= 0x80;
      if (!beyond) continue;
      for (char& byte : line)
        if (byte == '\t') byte = ' ';
      size_t characters = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<uint8_t>(line[i]) & 0xC0) == 0x80) continue;
        if (characters++ == PREVIEW_LINE_CHARACTERS) {
          line = line.substr(0, i) + PREVIEW_ELLIPSIS;
          break;
        }
      }
      lines.emplace_back(number, line);
    }
    return lines;
  };
  struct Case {
    int row;
    const char* iconv_name;
  };
  for (const Case& c : {Case{WINDOWS_1251_ROW, "CP1251"}, Case{KOI8R_ROW, "KOI8-R"}}) {
    SCOPED_TRACE(c.iconv_name);
    const auto expected = first_lines(iconv(c.iconv_name, "UTF-8", bytes));
    const FilePreview preview = PreviewOf(judged, c.row);
    ASSERT_EQ(preview.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(preview.lines[i].number, expected[i].first);
      EXPECT_EQ(preview.lines[i].text, expected[i].second);
    }
  }
}
