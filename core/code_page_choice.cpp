#include "core/code_page_choice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/codigos.h"
#include "core/judgement.h"
#include "platform/encoding/Detector.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

namespace {

constexpr uint8_t LF = 0x0A;

constexpr int UTF8_ROW = 0;
constexpr int UNICODE_ROW = 16;
constexpr int JIS_ROW = 17;
constexpr int SJIS_ROW = 18;
constexpr int EUC_JP_ROW = 19;
constexpr int EUC_KR_ROW = 20;
constexpr int GB18030_ROW = 28;
constexpr int BIG5_ROW = 29;
static_assert(std::string_view(JuegosCaracteresStr[GB18030_ROW]) == "GB18030" &&
              std::string_view(JuegosCaracteresStr[BIG5_ROW]) == "Big5");

// The rows read a byte at a time, or as a multi-byte code without shifts.
bool IsPlainRow(int row) { return row != UTF8_ROW && row != UNICODE_ROW && row != JIS_ROW; }
bool IsChineseRow(int row) { return row == GB18030_ROW || row == BIG5_ROW; }
bool IsMultiByteRow(int row) {
  return row == SJIS_ROW || row == EUC_JP_ROW || row == EUC_KR_ROW || IsChineseRow(row);
}
bool IsSingleByteRow(int row) { return IsPlainRow(row) && !IsMultiByteRow(row); }

bool IsAscii8(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// ---- Reading a text's words -------------------------------------------------------------------

enum class Script { NONE, LATIN, GREEK, CYRILLIC, HEBREW, ARABIC, OTHER };

// Characters that no word of a real text holds between its letters: signs, currency, fractions,
// superscripts, box drawing, spacing accents, and quotes other than the apostrophe's. Not among
// them: the apostrophes, dashes and hyphens, the middle dot (Catalan "l\u00B7l"), the acute accent
// (written for an apostrophe), the ordinal indicators and the micro sign, and the spaces and
// marks of U+2000..U+200F (the bidirectional marks of Hebrew text).
bool IsWordlessSign(uint32_t code) {
  if (code >= 0xA1 && code <= 0xBF)
    return code != 0xAA && code != 0xAD && code != 0xB4 && code != 0xB5 && code != 0xB7 &&
           code != 0xBA;
  if (code == 0xD7 || code == 0xF7) return true;
  if (code >= 0x02C6 && code <= 0x02DD) return true;
  if (code >= 0x2016 && code <= 0x2017) return true;
  if (code >= 0x201A && code <= 0x2027) return true;
  return code >= 0x2030;
}

bool IsLetter(uint32_t code) {
  if (code < 0x80) return (code | 0x20) >= 'a' && (code | 0x20) <= 'z';
  if (code == 0xB5) return true;
  return code >= 0xC0 && code < 0x2000 && !IsWordlessSign(code);
}

Script ScriptOf(uint32_t code) {
  if (code < 0x250 || (code >= 0x1E00 && code < 0x1F00)) return Script::LATIN;
  if (code >= 0x370 && code < 0x400) return Script::GREEK;
  if (code >= 0x400 && code < 0x530) return Script::CYRILLIC;
  if (code >= 0x590 && code < 0x600) return Script::HEBREW;
  if (code >= 0x600 && code < 0x700) return Script::ARABIC;
  return Script::OTHER;
}

// Upper and lower case as far as the pages of the menu write them: Latin-1 and Latin Extended-A
// (pairs at even and odd code points, with a few shifted by one), Greek and Cyrillic.
bool IsUpper(uint32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z';
  if (code >= 0xC0 && code <= 0xDE) return code != 0xD7;
  if (code >= 0x100 && code < 0x180) {
    const bool shifted = (code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E);
    return code == 0x178 || (shifted ? code % 2 == 1 : code % 2 == 0);
  }
  if (code >= 0x386 && code <= 0x3AB) return code != 0x387;
  if (code >= 0x400 && code <= 0x42F) return true;
  return false;
}
bool IsLower(uint32_t code) {
  if (code < 0x80) return code >= 'a' && code <= 'z';
  if (code == 0xB5) return true;  // the micro sign, a Greek mu
  if (code >= 0xDF && code <= 0xFF) return code != 0xF7;
  if (code >= 0x100 && code < 0x180) return !IsUpper(code) && code != 0x138;
  if (code >= 0x3AC && code <= 0x3CE) return true;
  if (code >= 0x430 && code <= 0x45F) return true;
  return false;
}

bool IsSpace(uint32_t code) {
  return code == ' ' || (code >= 0x09 && code <= 0x0D) || code == 0xA0 ||
         (code >= 0x2000 && code <= 0x200F) || code == 0x2028 || code == 0x2029 || code == 0x3000;
}

// ASCII punctuation and digits end a word, and so do hyphens (each part of a compound such as
// "\u00BBSpeichern unter\u00AB-Dialog" is judged as a word); the apostrophe joins its parts.
bool IsBreak(uint32_t code) {
  if (code == 0x2010 || code == 0x2011) return true;
  if (code >= 0x80 || code == '\'') return false;
  return !IsLetter(code) && !IsSpace(code);
}

// Letters that only end a word: the Greek final sigma, the Hebrew final forms, the Arabic teh
// marbuta and alef maksura.
bool IsFinalLetter(uint32_t code) {
  return code == 0x3C2 || code == 0x5DA || code == 0x5DD || code == 0x5DF || code == 0x5E3 ||
         code == 0x5E5 || code == 0x629 || code == 0x649;
}
// The Arabic vowel marks, written on a letter, never before the first one.
bool IsArabicMark(uint32_t code) { return code >= 0x64B && code <= 0x652; }

// Signs that stand at the edge of a word in real texts: quotes, guillemets, dashes, the ellipsis,
// the degree, the registered and copyright signs, superscript figures, the inverted marks.
bool IsEdgeSign(uint32_t code) {
  switch (code) {
    case 0xA1: case 0xBF: case 0xAB: case 0xBB: case 0xB0: case 0xAE: case 0xA9: case 0xB2:
    case 0xB3: case 0xB9: case 0xA7: case 0xB7: case 0xAD: case '\'': case '-': case 0xB4:
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2018:
    case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E: case 0x2026: case 0x2039:
    case 0x203A: case 0x2122: case 0x2020: case 0x2022: case 0x20AC: case 0xA3:
      return true;
    default:
      return false;
  }
}

// Edge signs that open what follows them (the inverted marks, the low quotes), and those that
// only follow a word (the ellipsis, the trade mark and registered signs, superscripts; not the
// degree sign, which leads "\u00B0C").
bool OnlyLeads(uint32_t code) {
  return code == 0xA1 || code == 0xBF || code == 0x201A || code == 0x201E;
}
bool OnlyFollows(uint32_t code) {
  return code == 0x2026 || code == 0x2122 || code == 0xAE || code == 0xB2 || code == 0xB3 ||
         code == 0xB9;
}

// Signs that real texts write standing alone: those at the edge of words, the arithmetic signs,
// fractions, currency, the section and paragraph signs, the bullet, box drawing and blocks.
bool IsStandaloneSign(uint32_t code) {
  if (IsEdgeSign(code)) return true;
  if (code >= 0x2500 && code <= 0x25FF) return true;  // box drawing, blocks, shapes
  switch (code) {
    case 0xA2: case 0xA5: case 0xA6: case 0xAC: case 0xB1: case 0xB6: case 0xBC: case 0xBD:
    case 0xBE: case 0xD7: case 0xF7: case 0xAA: case 0xBA: case 0x2021: case 0x2030: case 0x2190: case 0x2191:
    case 0x2192: case 0x2193: case 0x2194: case 0x2212: case 0x2248:
    case 0x2260: case 0x2264: case 0x2265: case 0x221E:
      return true;
    default:
      return false;
  }
}

// The non-ASCII letters that are words on their own in the languages of the menu's pages: French
// and Italian "\u00E0", "\u00E8", Spanish "\u00F3", Portuguese "\u00E9", Swedish "\u00E5",
// "\u00F6", Danish "\u00F8"; Russian and Bulgarian
// prepositions and conjunctions; Greek articles; any Hebrew or Arabic letter (their prefixes).
bool IsOneLetterWord(uint32_t code) {
  switch (code) {
    case 0xE0: case 0xE1: case 0xE8: case 0xE9: case 0xEC: case 0xED: case 0xF2: case 0xF3:
    case 0xF9: case 0xFA: case 0xE5: case 0xE4: case 0xF6: case 0xF8: case 0xC0: case 0xC1:
    case 0xC8: case 0xC9: case 0xD3: case 0xC5: case 0xC4: case 0xD6: case 0xE2: case 0xEA:
    case 0xF4: case 0xFC: case 0xE3: case 0xF5: case 0xFD: case 0xAA: case 0xBA:
      return true;
    default:
      break;
  }
  // Russian and Bulgarian "\u0432", "\u043A", "\u0441", "\u0443", "\u043E", "\u0438", "\u044F",
  // "\u0430", "\u0436", "\u0439", "\u0435", Ukrainian "\u0454", "\u0456"; Greek "\u03BF", "\u03B7", "\u03AE", "\u03C9".
  switch (code | (code >= 0x410 && code <= 0x42F ? 0x20 : 0)) {
    case 0x432: case 0x43A: case 0x441: case 0x443: case 0x43E: case 0x438: case 0x44F:
    case 0x430: case 0x436: case 0x439: case 0x435: case 0x454: case 0x456:
      return true;
    default:
      break;
  }
  return code == 0x3BF || code == 0x3B7 || code == 0x3AE || code == 0x3C9 || code == 0x39F ||
         code == 0x397 || code == 0x389 || ScriptOf(code) == Script::HEBREW ||
         ScriptOf(code) == Script::ARABIC;
}

// The non-ASCII letters a text holds, in lower case: Latin ones of U+00C0..U+017F and Cyrillic
// ones of U+0430..U+045F, one bit each.
struct LetterSet {
  uint64_t latin[3] = {};
  uint64_t cyrillic = 0;

  void Add(uint32_t code) {
    if (code >= 0xC0 && code < 0x180) {
      if (code < 0xDF && code != 0xD7) {
        code += 0x20;
      } else if (code >= 0x100 && IsUpper(code)) {
        code = code == 0x178 ? 0xFF : code + 1;
      }
      const uint32_t bit = code - 0xC0;
      latin[bit / 64] |= uint64_t{1} << (bit % 64);
    } else if (code >= 0x400 && code < 0x460) {
      if (code < 0x410) {
        code += 0x50;
      } else if (code < 0x430) {
        code += 0x20;
      }
      cyrillic |= uint64_t{1} << (code - 0x430);
    }
  }
  bool Within(const LetterSet& other) const {
    return (latin[0] & ~other.latin[0]) == 0 && (latin[1] & ~other.latin[1]) == 0 &&
           (latin[2] & ~other.latin[2]) == 0 && (cyrillic & ~other.cyrillic) == 0;
  }
};

// The letters beyond ASCII of the languages written in the menu's pages, in lower case. A page
// that is not a text's own reads its letters as letters too, often, but as a set no language
// writes ("Za\u014B\u00F3\u012B\u00E6" for Polish read in ISO-8859-10).
constexpr const char* ALPHABETS[] = {
    "\u00E4\u00F6\u00FC\u00DF\u00E9",                                        // German
    "\u00E0\u00E2\u00E6\u00E7\u00E9\u00E8\u00EA\u00EB\u00EE\u00EF\u00F4\u0153\u00F9\u00FB"
    "\u00FC\u00FF",                                                            // French
    "\u00E1\u00E9\u00ED\u00F1\u00F3\u00FA\u00FC\u00E7\u00E0\u00E8\u00EF\u00F2",  // Spanish, Catalan
    "\u00E0\u00E8\u00E9\u00EC\u00ED\u00EE\u00F2\u00F3\u00F9\u00FA",              // Italian
    "\u00E1\u00E2\u00E3\u00E0\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5\u00FA\u00FC",  // Portuguese
    "\u00E1\u00E9\u00E8\u00EB\u00EF\u00F3\u00F6\u00FC\u00E0\u00E2\u00EA\u00F4\u00FB",  // Dutch
    "\u00E6\u00F8\u00E5\u00E9\u00E4\u00F6\u00FC\u00F3\u00E0\u00EA",              // Danish, Norwegian
    "\u00E5\u00E4\u00F6\u00E9\u00FC\u0161\u017E",                                // Swedish, Finnish
    "\u00E1\u00F0\u00E9\u00ED\u00F3\u00FA\u00FD\u00FE\u00E6\u00F6\u00F8",        // Icelandic, Faroese
    "\u00E4\u00F6\u00F5\u00FC\u0161\u017E",                                      // Estonian
    "\u0105\u0107\u0119\u0142\u0144\u00F3\u015B\u017A\u017C",                    // Polish
    "\u00E1\u010D\u010F\u00E9\u011B\u00ED\u0148\u00F3\u0159\u0161\u0165\u00FA\u016F\u00FD\u017E"
    "\u00E4\u013A\u013E\u00F4\u0155",                                          // Czech, Slovak
    "\u010D\u0107\u0111\u0161\u017E",                                            // Slovene, Croatian
    "\u00E1\u00E9\u00ED\u00F3\u00F6\u0151\u00FA\u00FC\u0171",                    // Hungarian
    "\u0103\u00E2\u00EE\u0219\u015F\u021B\u0163",                                // Romanian
    "\u00E7\u011F\u0131\u00F6\u015F\u00FC\u00E2\u00EE\u00FB",                    // Turkish
    "\u010B\u0121\u0127\u017C\u00E0\u00E8\u00EC\u00F2\u00F9\u00E1\u00E9\u00ED\u00F3\u00FA",  // Maltese
    "\u0109\u011D\u0125\u0135\u015D\u016D",                                      // Esperanto
    "\u0105\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E",                    // Lithuanian
    "\u0101\u010D\u0113\u0123\u012B\u0137\u013C\u0146\u0161\u016B\u017E\u014D\u0157",  // Latvian
    "\u00E1\u010D\u0111\u014B\u0161\u0167\u017E\u00E4\u00F6\u00E5\u00E6\u00F8",  // Sami
    "\u00E7\u00EB",                                                            // Albanian
    "\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    "\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D"
    "\u044E\u044F\u0451",                                                      // Russian, Bulgarian
    "\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    "\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044C\u044E\u044F\u0454"
    "\u0456\u0457\u0491",                                                      // Ukrainian
    "\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    "\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u044B\u044C\u044D\u044E\u044F"
    "\u0451\u0456\u045E",                                                      // Belarusian
    "\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u043A\u043B\u043C\u043D\u043E\u043F"
    "\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0452\u0458\u0459\u045A\u045B\u045F"
    "\u0453\u0455\u045C",                                                      // Serbian, Macedonian
};

// Whether the letters of `set` are all of one language's alphabet.
bool FitsOneAlphabet(const LetterSet& set) {
  static const std::vector<LetterSet> alphabets = [] {
    std::vector<LetterSet> made;
    for (const char* letters : ALPHABETS) {
      LetterSet alphabet;
      const auto* p = reinterpret_cast<const uint8_t*>(letters);
      const uint8_t* const end = p + std::strlen(letters);
      while (p < end) {
        uint32_t code;
        const int length = qb::utf8::ReadCharacter(p, end, &code);
        if (length <= 0) break;
        alphabet.Add(code);
        p += length;
      }
      made.push_back(alphabet);
    }
    return made;
  }();
  for (const LetterSet& alphabet : alphabets)
    if (set.Within(alphabet)) return true;
  return false;
}

// Judges the words of a text one at a time: a word that holds a non-ASCII character reads as a
// word when it is made of letters of one script, in a case pattern real words have, with signs
// only at its edges (or signs alone that texts write alone).
class WordTally {
 public:
  void Add(uint32_t code) {
    if (IsSpace(code) || IsBreak(code)) {
      EndWord();
      return;
    }
    if (length_ < MAX_WORD) word_[length_] = code;
    ++length_;
    if (code >= 0x80) {
      non_ascii_ = true;
      if (IsLetter(code)) letters_.Add(code);
    }
  }
  void EndWord() {
    if (length_ > 0 && non_ascii_) {
      if (ReadsAsWord()) {
        ++good_;
      } else {
        ++bad_;
      }
    }
    length_ = 0;
    non_ascii_ = false;
  }
  // In ten-thousandths.
  int Share() const { return good_ + bad_ == 0 ? 10000 : 10000 * good_ / (good_ + bad_); }
  // Whether the text's letters beyond ASCII are all of one language's alphabet.
  bool OneAlphabet() const { return FitsOneAlphabet(letters_); }

 private:
  static constexpr int MAX_WORD = 48;

  bool ReadsAsWord() const {
    if (length_ > MAX_WORD) return false;  // no word of a real text is that long with signs
    int first = 0;
    int last = length_ - 1;
    while (first <= last && !IsLetter(word_[first])) {
      if (!IsEdgeSign(word_[first]) || OnlyFollows(word_[first])) break;
      ++first;
    }
    while (last >= first && !IsLetter(word_[last])) {
      if (!IsEdgeSign(word_[last]) || OnlyLeads(word_[last])) break;
      --last;
    }
    if (first > last) return true;  // signs that stand at the edge of words, alone
    int letters = 0;
    int non_ascii_letters = 0;
    bool signs_only = true;
    Script script = Script::NONE;
    bool previous_lower = false;
    for (int i = first; i <= last; ++i) {
      const uint32_t code = word_[i];
      if (!IsLetter(code)) {
        if (code == '\'' || code == '-' || code == 0x2019 || code == 0xB7 || code == 0xB4 ||
            code == 0xAD || code == 0x2010 || code == 0x2011)
          continue;
        if (!signs_only || letters > 0) return false;  // a sign among letters
        if (!IsStandaloneSign(code)) return false;
        continue;
      }
      if (signs_only && i > first) return false;  // letters after a sign
      if (IsFinalLetter(code) && i < last && IsLetter(word_[i + 1])) return false;
      if (IsArabicMark(code) && letters == 0) return false;
      signs_only = false;
      ++letters;
      if (code >= 0x80) ++non_ascii_letters;
      Script own = ScriptOf(code);
      if (own == Script::OTHER) return false;
      if (script == Script::NONE) {
        script = own;
      } else if (own != script) {
        return false;
      }
      // An upper-case letter after a lower-case one inside a word ("ge\u0160ndert",
      // "\u0442\u042E\u0418\u041A") is what another page makes of a text.
      if (previous_lower && IsUpper(code) && (code >= 0x80 || word_[i - 1] >= 0x80)) return false;
      previous_lower = IsLower(code);
    }
    if (signs_only) return true;
    if (letters == 1 && non_ascii_letters == 1) return IsOneLetterWord(word_[first]);
    // A Latin word of three or more letters with none of them ASCII ("\u00D1\u00F2\u00E2\u00E0"):
    // Cyrillic or Greek read in a Latin page.
    if (script == Script::LATIN && letters >= 3 && non_ascii_letters == letters) return false;
    return true;
  }

  uint32_t word_[MAX_WORD] = {};
  int length_ = 0;
  bool non_ascii_ = false;
  int good_ = 0;
  int bad_ = 0;
  LetterSet letters_;
};

// The share in ten-thousandths of a Japanese, Korean or Chinese reading's non-ASCII characters
// that such a text writes. A Chinese text writes Chinese characters in runs: one standing alone
// between two ASCII letters is what a Chinese page makes of an accented letter of a Latin word
// and the letter after it ("jg\u00B1a" of Maltese read as Big5).
int CharacterShare(std::string_view utf8, int row) {
  const bool korean = row == EUC_KR_ROW;
  const bool chinese = IsChineseRow(row);
  auto ascii_letter = [](uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
  uint8_t before = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* const end = p + utf8.size();
  int good = 0;
  int total = 0;
  int kana = 0;
  int han = 0;
  while (p < end) {
    if (*p < 0x80) {
      before = *p++;
      continue;
    }
    const bool after_letter = ascii_letter(before);
    before = 0x80;
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p, end, &code);
    p += length > 0 ? length : 1;
    if (length <= 0) continue;
    ++total;
    const bool is_kana = code >= 0x3041 && code <= 0x30FF;
    const bool is_han = code >= 0x4E00 && code <= 0x9FFF;
    const bool common = (code >= 0x3000 && code <= 0x303F) || (code >= 0xFF01 && code <= 0xFF5E) ||
                        (code >= 0x2010 && code <= 0x27FF);
    kana += is_kana;
    han += is_han;
    if (chinese) {
      const bool between_letters = after_letter && p < end && ascii_letter(*p);
      good += (is_han || common || (code >= 0x3400 && code <= 0x4DBF)) && !between_letters;
    } else if (korean) {
      good += (code >= 0xAC00 && code <= 0xD7A3) || is_han || common;
    } else {
      good += is_kana || is_han || common;
    }
  }
  if (total == 0) return 10000;
  int share = 10000 * good / total;
  // Japanese writes its grammar in kana: a long run of Chinese characters without any is
  // another page's text (Korean read as EUC Japanese).
  if (!korean && !chinese && kana == 0 && han >= 8) share /= 2;
  // Korean writes in Hangul, with a few Chinese characters at most.
  if (korean && han > good - han) share /= 2;
  return share;
}

// ---- Readings -----------------------------------------------------------------------------------

bool HasC1(std::string_view utf8) {
  for (size_t i = 0; i + 1 < utf8.size(); ++i) {
    if (static_cast<uint8_t>(utf8[i]) == 0xC2 && static_cast<uint8_t>(utf8[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(utf8[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// The currency sign "\u00A4", a placeholder that real texts do not write: what a Latin page
// makes of the euro sign of ISO-8859-15, or of the first byte of EUC Japanese kana.
bool HasCurrencySign(std::string_view utf8) { return utf8.find("\xC2\xA4") != std::string::npos; }

// p[0, count) read in the row's page as UTF-8 in *utf8, or false as soon as a byte is undefined
// in it, or the text would hold a C1 control character (or, for a single-byte page, the currency
// sign). A character cut by the end counts as valid where `cut_allowed`.
bool Read(int row, const uint8_t* p, int32_t count, bool cut_allowed, std::string* utf8) {
  const uint32 code_page = JuegosCaracteresInt[row];
  char out[16 * 1024];
  int32 state = 0;
  int32 done = 0;
  const bool single_byte = IsSingleByteRow(row);
  // What the last piece's checks have not seen: its final byte, which may lead a C1 character
  // or the currency sign.
  char carry = 0;
  while (done < count) {
    int32 source_length = count - done;
    int32 out_length = sizeof out;
    SubstituteCount substitutes;
    if (convert_to_utf8(code_page, reinterpret_cast<const char*>(p + done), &source_length, out,
                        &out_length, &state, B_SUBSTITUTE, &substitutes) != B_OK) {
      return false;
    }
    if (substitutes.invalid != 0) return false;
    const std::string_view piece(out, static_cast<size_t>(out_length));
    if (HasC1(piece)) return false;
    if (single_byte && HasCurrencySign(piece)) return false;
    if (carry != 0 && !piece.empty()) {
      const auto next = static_cast<uint8_t>(piece[0]);
      if ((next >= 0x80 && next <= 0x9F) || (single_byte && next == 0xA4)) return false;
    }
    if (!piece.empty()) carry = static_cast<uint8_t>(piece.back()) == 0xC2 ? 1 : 0;
    if (utf8 != nullptr) utf8->append(piece);
    done += source_length;
    if (source_length == 0 && out_length == 0) {
      // The rest is a character that the end cuts off.
      if (!cut_allowed) return false;
      break;
    }
  }
  return true;
}

// What the readings are made from: the window's lines that hold bytes of 0x80 or above, in order,
// up to DETECTOR_SAMPLE bytes, cut after a whole line where one fits. Lines of ASCII alone tell
// nothing of the code page.
std::string Sample(const uint8_t* p, int32_t count, int* high_bytes) {
  std::string sample;
  const uint8_t* const end = p + count;
  const uint8_t* line = p;
  *high_bytes = 0;
  while (line < end && sample.size() < DETECTOR_SAMPLE) {
    const auto* next =
        static_cast<const uint8_t*>(std::memchr(line, LF, static_cast<size_t>(end - line)));
    const uint8_t* line_end = next == nullptr ? end : next + 1;
    int high = 0;
    for (const uint8_t* q = line; q < line_end;) {
      if (q + 8 <= line_end && IsAscii8(q)) {
        q += 8;
        continue;
      }
      high += *q >= 0x80;
      ++q;
    }
    if (high > 0) {
      const size_t room = DETECTOR_SAMPLE - sample.size();
      const size_t length = std::min(room, static_cast<size_t>(line_end - line));
      sample.append(reinterpret_cast<const char*>(line), length);
      if (length == static_cast<size_t>(line_end - line)) {
        *high_bytes += high;
      } else {
        for (size_t i = 0; i < length; ++i) *high_bytes += line[i] >= 0x80;
      }
    }
    line = line_end;
  }
  return sample;
}

// The pages added after the first 22 that a text the detector names in another page is often in,
// where that page does not read it: the Windows page of the same script, whose bytes 0x80 to 0x9F
// are letters and quotes where the ISO page has control characters (Turkish Windows text is
// named ISO-8859-9, Lithuanian ISO-8859-13), and ISO-8859-15 for Western text with the euro sign
// that ISO-8859-1 reads as the currency sign.
struct Sibling {
  int named_row;     // the menu's row of the page named, or -1 for a page outside the menu
  const char* name;  // the name of a page outside the menu
  int added;
};
constexpr Sibling SIBLINGS[] = {
    {2, "", 22},  {7, "", 23}, {9, "", 24}, {4, "", 25}, {-1, "ISO-8859-13", 25}, {1, "", 26},
};

// What of a reading is weighed: its first WEIGHED_READING bytes, to the end of a line where one
// ends in their second half. The rest is still read (for undefined bytes, and to tell whether
// two pages read the same text).
std::string_view Weighed(const std::string& text) {
  if (text.size() <= WEIGHED_READING) return text;
  const size_t line_end = text.rfind('\n', WEIGHED_READING - 1);
  return std::string_view(text).substr(
      0, line_end == std::string::npos || line_end < WEIGHED_READING / 2 ? WEIGHED_READING
                                                                         : line_end + 1);
}

struct Reading {
  bool clean = false;
  int share = 0;
  bool one_alphabet = false;
  std::string text;
};

// The row of the detector's guess: one of the menu's pages, or for a page outside it the page
// whose reading of the sample is the same text; -1 for none.
int DetectorRow(const std::string& sample, const Reading* readings) {
  const std::string name = qb::detect::GuessCodePage(sample.data(), sample.size());
  if (name.empty() || name == "ASCII") return -1;
  const int row = CodePageRowOfName(name.c_str());
  if (row == UTF8_ROW) return -1;
  if (row >= 0) {
    if (readings[row].clean) return row;
    // A page that does not read the sample: its sibling added after the first 22 may.
    for (const Sibling& sibling : SIBLINGS)
      if (sibling.named_row == row && readings[sibling.added].clean) return sibling.added;
    return row;
  }
  std::string text;
  if (qb::detect::DecodeNamed(name.c_str(), sample.data(), sample.size(), true, &text)) {
    for (int candidate = 0; candidate < CODE_PAGE_COUNT; ++candidate)
      if (readings[candidate].clean && readings[candidate].text == text) return candidate;
  }
  for (const Sibling& sibling : SIBLINGS)
    if (sibling.named_row < 0 && name == sibling.name && readings[sibling.added].clean)
      return sibling.added;
  return -1;
}

// The best weighed of `rows` in *best (a reading that keeps to one language's letters before one
// that does not), those weighed as it in *equal (with thin evidence: all of `rows`), and whether
// they all read the same text.
void EqualReadings(RowSet rows, bool thin, const Reading* readings, int* best, RowSet* equal,
                   bool* one_text) {
  *best = -1;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    if ((rows & RowBit(row)) == 0) continue;
    const Reading& reading = readings[row];
    if (*best < 0 || reading.share > readings[*best].share ||
        (reading.share == readings[*best].share && reading.one_alphabet &&
         !readings[*best].one_alphabet)) {
      *best = row;
    }
  }
  *equal = 0;
  *one_text = true;
  if (*best < 0) return;
  const Reading& top = readings[*best];
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    if ((rows & RowBit(row)) == 0) continue;
    // Readings of the same text weigh the same.
    if (!thin && (readings[row].share != top.share ||
                  readings[row].one_alphabet != top.one_alphabet))
      continue;
    *equal |= RowBit(row);
    if (readings[row].text != top.text) *one_text = false;
  }
}

// Where no one page stands out: the rows in the order most texts are written in them.
constexpr int USUAL_ORDER[] = {15, 1, 14, 21, 2, 9, 7, 5, 13, 12, 11, 18, 19, 20, 8, 6, 4, 10, 3};

int Rank(int row, const ChoiceSettings& settings) {
  for (int i = 0; i < PREFERRED_ROWS; ++i)
    if (settings.preferred[i] == row) return i;
  for (size_t i = 0; i < std::size(USUAL_ORDER); ++i)
    if (USUAL_ORDER[i] == row) return PREFERRED_ROWS + static_cast<int>(i);
  return 100;
}

bool Preferred(int row, const ChoiceSettings& settings) {
  return Rank(row, settings) < PREFERRED_ROWS;
}

// The first of `rows` in the desktop's language's order, then the usual order.
int FirstInOrder(RowSet rows, const ChoiceSettings& settings) {
  int chosen = -1;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if ((rows & RowBit(row)) != 0 && (chosen < 0 || Rank(row, settings) < Rank(chosen, settings)))
      chosen = row;
  return chosen;
}

// Among `rows`, whose readings differ, the desktop's language's first page, where every page of
// the language among them reads the same text; -1 otherwise (no page of it, or two texts).
int LanguageChoice(RowSet rows, const Reading* readings, const ChoiceSettings& settings) {
  int chosen = -1;
  for (const int row : settings.preferred) {
    if ((rows & RowBit(row)) == 0) continue;
    if (chosen < 0) {
      chosen = row;
    } else if (readings[row].text != readings[chosen].text) {
      return -1;
    }
  }
  return chosen;
}

// PlausibleShare in ten-thousandths.
// With `one_alphabet`, also whether the letters beyond ASCII of a single-byte reading are those of
// one language (always so for a Japanese or Korean reading).
int FineShare(std::string_view utf8, int multi_byte_row, bool* one_alphabet = nullptr) {
  if (one_alphabet != nullptr) *one_alphabet = true;
  if (IsMultiByteRow(multi_byte_row)) return CharacterShare(utf8, multi_byte_row);
  WordTally tally;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* const end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      tally.Add(*p++);
      continue;
    }
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p, end, &code);
    p += length > 0 ? length : 1;
    if (length > 0) tally.Add(code);
  }
  tally.EndWord();
  if (one_alphabet != nullptr) *one_alphabet = tally.OneAlphabet();
  return tally.Share();
}

}  // namespace

int PlausibleShare(const std::string& utf8, int multi_byte_row) {
  return FineShare(utf8, multi_byte_row) / 100;
}

bool ReadsWithoutTraps(int row, const uint8_t* p, int32_t count, bool more_follows) {
  if (row < 0 || row >= CODE_PAGE_COUNT) return false;
  return Read(row, p, count, more_follows, nullptr);
}

bool ReadsPlausibly(int row, const uint8_t* p, int32_t count, bool more_follows) {
  if (!ReadsWithoutTraps(row, p, count, more_follows)) return false;
  if (!IsPlainRow(row)) return true;
  int high_bytes = 0;
  const std::string sample = Sample(p, count, &high_bytes);
  std::string text;
  if (!Read(row, reinterpret_cast<const uint8_t*>(sample.data()),
            static_cast<int32_t>(sample.size()), true, &text))
    return false;
  return FineShare(Weighed(text), IsMultiByteRow(row) ? row : -1) >= PLAUSIBLE_SHARE * 100;
}

void ReadingShares(const uint8_t* p, int32_t count, bool more_follows, int shares[32]) {
  int high_bytes = 0;
  const std::string sample = Sample(p, count, &high_bytes);
  const bool cut_allowed = more_follows || sample.size() >= DETECTOR_SAMPLE;
  for (int row = 0; row < 32; ++row) {
    shares[row] = -1;
    std::string text;
    if (row >= CODE_PAGE_COUNT || !IsPlainRow(row)) continue;
    if (!Read(row, reinterpret_cast<const uint8_t*>(sample.data()),
              static_cast<int32_t>(sample.size()), cut_allowed, &text))
      continue;
    shares[row] = PlausibleShare(std::string(Weighed(text)), IsMultiByteRow(row) ? row : -1);
  }
}

int ChooseCodePageRow(const uint8_t* p, int32_t count, bool more_follows,
                      const ChoiceSettings& settings, ChoiceEvidence* evidence) {
  ChoiceEvidence seen;
  const std::string sample = Sample(p, count, &seen.high_bytes);
  seen.thin = seen.high_bytes < THIN_EVIDENCE_BYTES;
  // The sample ends inside the window where the window goes on past it.
  const bool cut_allowed = more_follows || sample.size() >= DETECTOR_SAMPLE;
  Reading readings[CODE_PAGE_COUNT];
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    if (!IsPlainRow(row) || (settings.allowed & RowBit(row)) == 0) continue;
    Reading& reading = readings[row];
    const auto* bytes = reinterpret_cast<const uint8_t*>(sample.data());
    if (!Read(row, bytes, static_cast<int32_t>(sample.size()), cut_allowed, &reading.text)) {
      reading.text.clear();
      continue;
    }
    reading.clean = true;
    reading.share = FineShare(Weighed(reading.text), IsMultiByteRow(row) ? row : -1,
                              &reading.one_alphabet);
    // With thin evidence a reading must also keep to one language's letters.
    if (reading.share >= PLAUSIBLE_SHARE * 100 && (!seen.thin || reading.one_alphabet))
      seen.plausible |= RowBit(row);
  }
  if (evidence != nullptr) *evidence = seen;
  if (seen.plausible == 0) return -1;
  const int detected = DetectorRow(sample, readings);

  // The pages added after the first 22 take part where the detector names one of them, where the
  // desktop's language writes in one, or where none of the first 22 reads the window plausibly:
  // otherwise a reading of theirs (Windows 1254 reads most Western text as Windows 1252 does,
  // Windows 1257 reads its letters as others) could only undo a choice among the first 22 that
  // was made before they were added.
  const bool old_plausible = (seen.plausible & (RowBit(ORIGINAL_CODE_PAGE_COUNT) - 1)) != 0;
  RowSet taking_part = 0;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    if ((seen.plausible & RowBit(row)) == 0) continue;
    if (IsAddedCodePageRow(row) && row != detected && !Preferred(row, settings) && old_plausible)
      continue;
    taking_part |= RowBit(row);
  }

  int best = -1;
  RowSet equal = 0;
  bool one_text = true;
  EqualReadings(taking_part, seen.thin, readings, &best, &equal, &one_text);
  if (!one_text && !seen.thin && readings[best].text.size() > WEIGHED_READING) {
    // Readings of different texts weighed alike on their first part: weighed whole (where they
    // differ may lie further on), among themselves.
    for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
      if ((equal & RowBit(row)) == 0) continue;
      readings[row].share = FineShare(readings[row].text, IsMultiByteRow(row) ? row : -1,
                                      &readings[row].one_alphabet);
    }
    const RowSet tied = equal;
    EqualReadings(tied, false, readings, &best, &equal, &one_text);
  }

  int chosen = -1;
  const bool detected_equal = (equal & RowBit(detected)) != 0;
  if (one_text) {
    // One text: the detector's page where it is among them, else the desktop's language's, else
    // the usual order.
    chosen = detected_equal ? detected : FirstInOrder(equal, settings);
  } else if (!seen.thin && detected_equal) {
    // Readings as good as each other of different texts: the detector, which weighs more than
    // the words, tells them apart.
    chosen = detected;
  } else {
    // Different texts and nothing sure: the desktop's language, where its pages read one of
    // them alone; or a page added after the first 22 that the language writes in and the
    // detector names (Polish one-liners from Windows, named Windows 1250, which ISO-8859-2 reads
    // as other letters).
    if (IsAddedCodePageRow(detected) && Preferred(detected, settings) && detected_equal) {
      chosen = detected;
    } else {
      chosen = LanguageChoice(equal, readings, settings);
    }
  }
  if (chosen < 0) return -1;
  // A page added after the first 22 gives way to one of them that reads the same text, so that
  // nothing changes for a file that was preset before the pages were added.
  if (IsAddedCodePageRow(chosen)) {
    int old = -1;
    for (int row = 0; row < ORIGINAL_CODE_PAGE_COUNT; ++row) {
      if ((seen.plausible & RowBit(row)) == 0 || readings[row].text != readings[chosen].text)
        continue;
      if (old < 0 || Rank(row, settings) < Rank(old, settings)) old = row;
    }
    if (old >= 0) chosen = old;
  }
  // The sample holds the window's lines with high bytes; the whole window must read cleanly too.
  return ReadsWithoutTraps(chosen, p, count, more_follows) ? chosen : -1;
}

namespace {

struct LanguageRows {
  const char* language;
  int rows[PREFERRED_ROWS];
};
// The pages each language is written in, most used first. Texts from the old desktops of the
// Western languages came in Windows 1252, ISO-8859-1, Mac Roman and MS-DOS 437 alike, and the
// Nordic ones in ISO-8859-10 too (ISO-8859-15 and MS-DOS 850 read most of their texts as one of
// those does, and weigh in where the detector names them).
constexpr LanguageRows LANGUAGE_ROWS[] = {
    {"ru", {14, 21, 13, 5, -1, -1, -1, -1}},    {"uk", {14, 21, 5, 13, -1, -1, -1, -1}},
    {"be", {14, 5, 13, -1, -1, -1, -1, -1}},    {"bg", {14, 13, 21, 5, -1, -1, -1, -1}},
    {"sr", {14, 5, -1, -1, -1, -1, -1, -1}},    {"mk", {14, 5, -1, -1, -1, -1, -1, -1}},
    {"ja", {18, 19, 17, -1, -1, -1, -1, -1}},   {"ko", {20, -1, -1, -1, -1, -1, -1, -1}},
    {"zh", {28, 29, -1, -1, -1, -1, -1, -1}},   {"el", {7, 23, -1, -1, -1, -1, -1, -1}},
    {"he", {8, -1, -1, -1, -1, -1, -1, -1}},    {"ar", {6, -1, -1, -1, -1, -1, -1, -1}},
    {"tr", {9, 24, -1, -1, -1, -1, -1, -1}},    {"pl", {2, 22, -1, -1, -1, -1, -1, -1}},
    {"cs", {2, 22, -1, -1, -1, -1, -1, -1}},    {"sk", {2, 22, -1, -1, -1, -1, -1, -1}},
    {"hu", {2, 22, -1, -1, -1, -1, -1, -1}},    {"sl", {2, 22, -1, -1, -1, -1, -1, -1}},
    {"hr", {2, 22, -1, -1, -1, -1, -1, -1}},    {"ro", {2, 22, -1, -1, -1, -1, -1, -1}},
    {"mt", {3, -1, -1, -1, -1, -1, -1, -1}},    {"eo", {3, -1, -1, -1, -1, -1, -1, -1}},
    {"lt", {4, 25, 10, -1, -1, -1, -1, -1}},    {"lv", {4, 25, 10, -1, -1, -1, -1, -1}},
    {"et", {4, 15, 1, 25, 10, -1, -1, -1}},     {"se", {10, -1, -1, -1, -1, -1, -1, -1}},
    {"is", {15, 1, 10, 11, 12, -1, -1, -1}},    {"da", {15, 1, 10, 11, 12, -1, -1, -1}},
    {"nb", {15, 1, 10, 11, 12, -1, -1, -1}},    {"nn", {15, 1, 10, 11, 12, -1, -1, -1}},
    {"no", {15, 1, 10, 11, 12, -1, -1, -1}},    {"sv", {15, 1, 10, 11, 12, -1, -1, -1}},
    {"fi", {15, 1, 10, 11, 12, -1, -1, -1}},
};
// The other Western European languages.
constexpr const char* WESTERN[] = {"de", "fr", "es", "it", "pt", "nl", "ca", "gl",
                                   "eu", "en", "ga", "af", "br", "oc", "sq", "cy"};

}  // namespace

void PreferRowsOfLanguage(const char* language, ChoiceSettings* settings) {
  for (int& row : settings->preferred) row = -1;
  if (language == nullptr) return;
  // The language code alone: "pt_BR.UTF-8" is "pt", "sr@latin" is "sr".
  std::string code;
  for (const char* c = language; *c != '\0' && *c != '_' && *c != '.' && *c != '@' && *c != ':';
       ++c)
    code.push_back(static_cast<char>(*c | 0x20));
  for (const LanguageRows& entry : LANGUAGE_ROWS) {
    if (code != entry.language) continue;
    std::copy(std::begin(entry.rows), std::end(entry.rows), settings->preferred);
    return;
  }
  for (const char* western : WESTERN) {
    if (code != western) continue;
    const int rows[] = {15, 1, 11, 12};
    std::copy(std::begin(rows), std::end(rows), settings->preferred);
    return;
  }
}

ChoiceSettings DesktopChoiceSettings() {
  ChoiceSettings settings;
  // As gettext reads them: LANGUAGE (its first entry) unless the locale is "C", then LC_ALL,
  // LC_MESSAGES, LANG.
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
      std::strncmp(locale, "C.", 2) == 0) {
    return settings;
  }
  const char* language = std::getenv("LANGUAGE");
  PreferRowsOfLanguage(language != nullptr && *language != '\0' ? language : locale, &settings);
  return settings;
}
