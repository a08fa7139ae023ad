// The vector kernels of the "UNICODE" paths against the portable paths that they stand in for:
// random text of every script, with line breaks of every style, cut at every point into two
// calls, in both byte orders and with every line-break rewriting, gives call for call the same
// bytes, the same consumed counts, the same substitutes and the same state word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"
#include "platform/encoding/TablePaths.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf16Paths.h"
#include "testsupport/Bytes.h"
#include "testsupport/Child.h"

using encoding_internal::Cursor;
using encoding_internal::ComposedTable;
using encoding_internal::SingleByteTable;
using test_support::Hex;

namespace {

// The code points that the text of a script is made of, beside ASCII: ranges to draw from.
struct Script {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  double ascii;  // the share of ASCII letters among the characters
};

const Script SCRIPTS[] = {
    {"Latin", {{0xA0, 0xFF}}, 0.9},
    {"Central European", {{0x100, 0x17F}, {0xC1, 0xFD}}, 0.85},
    {"Cyrillic", {{0x410, 0x44F}, {0x400, 0x4FF}}, 0.15},
    {"Greek", {{0x386, 0x3CE}}, 0.15},
    {"Hebrew", {{0x5D0, 0x5EA}, {0x5B0, 0x5C7}}, 0.15},
    {"Arabic", {{0x621, 0x64A}, {0x660, 0x6FF}}, 0.15},
    {"Turkish", {{0x11E, 0x11F}, {0x130, 0x131}, {0x15E, 0x15F}, {0xC7, 0xFC}}, 0.85},
    {"Japanese", {{0x3041, 0x30FF}, {0x4E00, 0x9FFF}, {0x3000, 0x303F}, {0xFF61, 0xFF9F}}, 0.1},
    {"Korean", {{0xAC00, 0xD7A3}, {0x3131, 0x318E}}, 0.05},
    {"Chinese", {{0x4E00, 0x9FFF}, {0xFF01, 0xFF5E}, {0x3000, 0x3011}}, 0.05},
    // The edges of the forms and of the surrogates, and characters past the plane.
    {"edges",
     {{0x7E, 0x81},
      {0x7FE, 0x801},
      {0xD7FE, 0xD7FF},
      {0xE000, 0xE001},
      {0xFFFC, 0xFFFF},
      {0x10000, 0x10001},
      {0x1F600, 0x1F64F},
      {0x10FFFF, 0x10FFFF}},
     0.3},
};

// Words of the script's characters between spaces, punctuation and line breaks of every style
// (lone LFs and CRs as well as pairs), `characters` code points long.
std::vector<uint32_t> RandomText(const Script& script, size_t characters, std::mt19937* rng) {
  std::uniform_real_distribution<double> share(0, 1);
  auto pick = [&](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(*rng);
  };
  std::vector<uint32_t> text;
  while (text.size() < characters) {
    const size_t word = pick(1, 9);
    for (size_t i = 0; i < word; ++i) {
      if (share(*rng) < script.ascii) {
        text.push_back(pick('a', 'z'));
      } else {
        const auto& range = script.ranges[pick(0, static_cast<uint32_t>(script.ranges.size() - 1))];
        text.push_back(pick(range.first, range.second));
      }
    }
    const double r = share(*rng);
    if (r < 0.08) {
      text.push_back(0x0D);
      text.push_back(0x0A);
    } else if (r < 0.14) {
      text.push_back(0x0A);
    } else if (r < 0.18) {
      text.push_back(0x0D);
    } else if (r < 0.22) {
      text.push_back(0x0D);
      text.push_back(0x0D);
    } else if (r < 0.26) {
      text.push_back(pick(0x21, 0x2F));
    } else {
      text.push_back(' ');
    }
  }
  return text;
}

// The text as little-endian units, with a unit that is half of no pair now and then.
std::string Utf16Of(const std::vector<uint32_t>& text, std::mt19937* rng) {
  std::string units;
  auto put = [&](uint32_t u) {
    units += static_cast<char>(u & 0xFF);
    units += static_cast<char>(u >> 8);
  };
  for (const uint32_t c : text) {
    if ((*rng)() % 97 == 0) put(0xD800 + (*rng)() % 0x800);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return units;
}

// The text as UTF-8, with bytes that are not valid UTF-8 now and then: a stray continuation
// byte, an overlong form, a surrogate, a lead cut off by what follows, bytes that never lead.
std::string Utf8Of(const std::vector<uint32_t>& text, std::mt19937* rng) {
  static const char* const BAD[] = {"\x80",         "\xC0\xAF", "\xE0\x80\xAF",
                                    "\xED\xA0\x80", "\xE3\x81", "\xC3",
                                    "\xF0\x9F\x98", "\xFF",     "\xF8\x88\x80"};
  std::string bytes;
  for (const uint32_t c : text) {
    if ((*rng)() % 31 == 0) bytes += BAD[(*rng)() % (sizeof BAD / sizeof BAD[0])];
    char form[4];
    uint32_t value = c;
    int len;
    if (value < 0x80) {
      form[0] = static_cast<char>(value);
      len = 1;
    } else if (value < 0x800) {
      form[0] = static_cast<char>(0xC0 | value >> 6);
      form[1] = static_cast<char>(0x80 | (value & 0x3F));
      len = 2;
    } else if (value < 0x10000) {
      form[0] = static_cast<char>(0xE0 | value >> 12);
      form[1] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
      form[2] = static_cast<char>(0x80 | (value & 0x3F));
      len = 3;
    } else {
      form[0] = static_cast<char>(0xF0 | value >> 18);
      form[1] = static_cast<char>(0x80 | (value >> 12 & 0x3F));
      form[2] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
      form[3] = static_cast<char>(0x80 | (value & 0x3F));
      len = 4;
    }
    bytes.append(form, static_cast<size_t>(len));
  }
  return bytes;
}

// What one call gave.
struct Call {
  std::string out;
  size_t consumed;
  SubstituteCount substitutes;
  int32 state;

  bool operator==(const Call& o) const {
    return out == o.out && consumed == o.consumed && state == o.state &&
           substitutes.invalid == o.substitutes.invalid &&
           substitutes.unmapped == o.substitutes.unmapped &&
           substitutes.first_invalid == o.substitutes.first_invalid &&
           substitutes.first_unmapped == o.substitutes.first_unmapped;
  }
};

std::string Describe(const Call& c) {
  return "consumed " + std::to_string(c.consumed) + ", state " + std::to_string(c.state) +
         ", invalid " + std::to_string(c.substitutes.invalid) + ", out " + Hex(c.out);
}

// A cursor over all of `src`, into `room` bytes of `dst`, its substitutes counted in `call`.
Cursor CursorOver(const std::string& src, std::vector<char>* dst, size_t room, Call* call) {
  dst->assign(room + 1, 0);
  return Cursor{reinterpret_cast<const uint8_t*>(src.data()),
                reinterpret_cast<const uint8_t*>(src.data()) + src.size(),
                dst->data(),
                dst->data() + room,
                dst->data(),
                &call->substitutes};
}

// One call of a path at the cursor: "UNICODE" read into UTF-8, or UTF-8 written into "UNICODE".
Call RunPath(bool reading, const std::string& src, size_t room, int32 state,
             const LineBreakRewrite* breaks, bool ssse3) {
  std::vector<char> dst;
  Call call;
  Cursor c = CursorOver(src, &dst, room, &call);
  if (reading) {
    encoding_internal::UnicodeToUtf8(&c, &state, B_SUBSTITUTE, breaks, ssse3);
  } else {
    encoding_internal::WriteUnicode(&c, &state, B_SUBSTITUTE, breaks, ssse3);
  }
  call.out.assign(dst.data(), static_cast<size_t>(c.out - dst.data()));
  call.consumed = static_cast<size_t>(c.in - reinterpret_cast<const uint8_t*>(src.data()));
  call.state = state;
  return call;
}

// The text cut at `cut` into two calls, the first given `first_room`, the rest given room enough,
// along one path: each call's result, and the end of the text's line-break rewriting.
std::vector<Call> TwoCalls(bool reading, const std::string& text, size_t cut, size_t first_room,
                           int32 state, const LineBreakRewrite* breaks, bool ssse3) {
  std::vector<Call> calls;
  calls.push_back(RunPath(reading, text.substr(0, cut), first_room, state, breaks, ssse3));
  const size_t taken = calls.back().consumed;
  calls.push_back(RunPath(reading, text.substr(taken), text.size() * 4 + 64, calls.back().state,
                          breaks, ssse3));
  if (breaks != nullptr) {
    char end[4];
    int32 len = sizeof end;
    int32 st = calls.back().state;
    Call last;
    last.consumed = encoding_internal::EndBreaks(*breaks, end, &len, &st, reading ? 1 : 2);
    last.out.assign(end, static_cast<size_t>(len));
    last.state = st;
    calls.push_back(last);
  }
  return calls;
}

// One call of UTF-8 into a single-byte page at the cursor, with the kernel or without.
Call IntoSingleByte(const SingleByteTable& t, const std::string& src, size_t room,
                    encoding_internal::VectorKernels kernels) {
  std::vector<char> dst;
  Call call;
  Cursor c = CursorOver(src, &dst, room, &call);
  encoding_internal::TableFromUtf8(t, &c, B_SUBSTITUTE, kernels);
  call.out.assign(dst.data(), static_cast<size_t>(c.out - dst.data()));
  call.consumed = static_cast<size_t>(c.in - reinterpret_cast<const uint8_t*>(src.data()));
  call.state = 0;
  return call;
}

bool HaveSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0 && __builtin_cpu_supports("popcnt") != 0;
#else
  return false;
#endif
}

// The kernels that the processor runs, each to be compared with the portable paths.
std::vector<encoding_internal::VectorKernels> KernelsHere() {
  std::vector<encoding_internal::VectorKernels> kernels;
  if (HaveSsse3()) {
    kernels.push_back(encoding_internal::VectorKernels::SSSE3);
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") != 0) {
      kernels.push_back(encoding_internal::VectorKernels::AVX2);
    }
#endif
  }
  return kernels;
}

const char* NameOf(encoding_internal::VectorKernels kernels) {
  return kernels == encoding_internal::VectorKernels::AVX2    ? "AVX2"
         : kernels == encoding_internal::VectorKernels::SSSE3 ? "SSSE3"
                                                              : "portable";
}

// The text cut at `cut` into two calls along `run` (a kernel choice, a source and a room: what
// one call gave), the first with `room` and the second with room enough, with each kernel and
// without: call for call the same.
template <typename Run>
void ExpectKernelsAsPortable(const std::vector<encoding_internal::VectorKernels>& kernels,
                             const std::string& text, size_t cut, size_t room, Run run) {
  auto two_calls = [&](encoding_internal::VectorKernels with, Call* calls) {
    calls[0] = run(with, text.substr(0, cut), room);
    calls[1] = run(with, text.substr(calls[0].consumed), text.size() + 16);
  };
  Call portable[2];
  two_calls(encoding_internal::VectorKernels::NONE, portable);
  for (const encoding_internal::VectorKernels with : kernels) {
    Call kernel[2];
    two_calls(with, kernel);
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(kernel[k] == portable[k])
          << NameOf(with) << ", cut " << cut << ", room " << room << ", call " << k
          << ":\n  kernel   " << Describe(kernel[k]) << "\n  portable " << Describe(portable[k]);
    }
  }
}

TEST(Kernels, UnicodeKernelsMatchThePortablePathsOnEveryCutOfEveryScript) {
  if (!HaveSsse3()) GTEST_SKIP() << "the processor lacks SSSE3 or POPCNT: no kernel to compare";
  const LineBreaks STYLES[] = {LineBreaks::LF, LineBreaks::CRLF, LineBreaks::CR};
  std::vector<LineBreakRewrite> rewrites;
  for (LineBreaks from : STYLES)
    for (LineBreaks to : STYLES) rewrites.push_back({from, to});
  std::mt19937 rng(3232);
  for (const Script& script : SCRIPTS) {
    SCOPED_TRACE(script.name);
    for (int round = 0; round < 3; ++round) {
      const std::vector<uint32_t> text = RandomText(script, 200, &rng);
      const std::string little = Utf16Of(text, &rng);
      std::string big = "\xFE\xFF";
      for (size_t i = 0; i + 1 < little.size(); i += 2) {
        big += little[i + 1];
        big += little[i];
      }
      struct Source {
        const char* name;
        bool reading;
        std::string bytes;
        int32 state;
      };
      const Source sources[] = {
          {"UNICODE little-endian read", true, little, 1},
          {"UNICODE big-endian read", true, big, 0},
          {"UTF-8 written as UNICODE", false, Utf8Of(text, &rng), 1},
      };
      for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        SCOPED_TRACE(Hex(source.bytes));
        for (size_t r = 0; r <= rewrites.size(); ++r) {
          const LineBreakRewrite* breaks = r < rewrites.size() ? &rewrites[r] : nullptr;
          SCOPED_TRACE(breaks == nullptr
                           ? std::string("no rewriting")
                           : "rewriting " + std::to_string(static_cast<int>(breaks->from)) +
                                 " to " + std::to_string(static_cast<int>(breaks->to)));
          for (size_t cut = 0; cut <= source.bytes.size(); ++cut) {
            // Room enough, and room that runs short at every length up to 70 bytes.
            for (const size_t room : {source.bytes.size() * 4 + 64, cut % 71}) {
              const std::vector<Call> vector =
                  TwoCalls(source.reading, source.bytes, cut, room, source.state, breaks, true);
              const std::vector<Call> portable =
                  TwoCalls(source.reading, source.bytes, cut, room, source.state, breaks, false);
              for (size_t k = 0; k < vector.size(); ++k) {
                EXPECT_TRUE(vector[k] == portable[k])
                    << "cut " << cut << ", room " << room << ", call " << k << ":\n  kernel   "
                    << Describe(vector[k]) << "\n  portable " << Describe(portable[k]);
              }
              if (HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

// UTF-8 into every single-byte page, with the kernel and without: random text of every script,
// mostly beyond ASCII (the kernel's share: text of a Latin script too, with fewer ASCII letters
// than it has), with bytes that are not valid UTF-8, cut at every point into two calls, the
// first with room enough and with room that runs short: call for call the same bytes, consumed
// counts, substitutes and their first places.
TEST(Kernels, Utf8IntoSingleBytePagesMatchesThePortablePathOnEveryCutOfEveryScript) {
  using encoding_internal::VectorKernels;
  const std::vector<VectorKernels> kernels = KernelsHere();
  if (kernels.empty()) GTEST_SKIP() << "the processor lacks SSSE3 or POPCNT: no kernel to compare";
  std::mt19937 rng(866);
  int pages = 0;
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    if (!encoding_internal::IsSingleByte(id)) continue;
    const SingleByteTable* t = encoding_internal::SingleByteTableFor(id);
    ASSERT_NE(t, nullptr) << id;
    ++pages;
    SCOPED_TRACE("into " + std::to_string(id));
    std::vector<Script> scripts(std::begin(SCRIPTS), std::end(SCRIPTS));
    // The letters and signs of "Windows 1252" beyond ISO-8859-1, whose leads lie far apart.
    scripts.push_back({"Windows 1252 beyond Latin-1",
                       {{0xA0, 0xBF}, {0x152, 0x161}, {0x178, 0x17E}, {0x192, 0x192},
                        {0x2C6, 0x2DC}},
                       0.3});
    for (Script script : scripts) {
      SCOPED_TRACE(script.name);
      script.ascii = std::min(script.ascii, 0.3);
      const std::string text = Utf8Of(RandomText(script, 150, &rng), &rng);
      SCOPED_TRACE(Hex(text));
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (const size_t room : {text.size() + 16, cut % 71}) {
          ExpectKernelsAsPortable(kernels, text, cut, room,
                                  [&](VectorKernels with, const std::string& src, size_t r) {
                                    return IntoSingleByte(*t, src, r, with);
                                  });
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GE(pages, 22);
}

}  // namespace

namespace {

// Bytes through one single-byte page into another, the two-step way: into UTF-8, then out of it.
struct TwoStep {
  std::string out;
  SubstituteCount substitutes;  // the first places in the output of the second step
};

TwoStep ThroughUtf8(uint32 from, uint32 to, const std::string& bytes) {
  std::vector<char> utf8(bytes.size() * 4 + 16), out(bytes.size() * 4 + 16);
  int32 n = static_cast<int32>(bytes.size()), m = static_cast<int32>(utf8.size()), state = 1;
  SubstituteCount reading, writing;
  EXPECT_EQ(
      convert_to_utf8(from, bytes.data(), &n, utf8.data(), &m, &state, B_SUBSTITUTE, &reading),
      B_OK);
  EXPECT_EQ(n, static_cast<int32>(bytes.size()));
  int32 k = m, w = static_cast<int32>(out.size());
  state = 1;
  EXPECT_EQ(convert_from_utf8(to, utf8.data(), &k, out.data(), &w, &state, B_SUBSTITUTE, &writing),
            B_OK);
  EXPECT_EQ(k, m);
  TwoStep r;
  r.out.assign(out.data(), static_cast<size_t>(w));
  r.substitutes.invalid = reading.invalid;
  r.substitutes.unmapped = writing.unmapped + writing.invalid;
  return r;
}

TEST(Kernels, ComposedTablesMatchTheTwoStepPathForEveryPairOfSingleBytePagesAndEveryByte) {
  std::string every(256, '\0');
  for (int b = 0; b < 256; ++b) every[static_cast<size_t>(b)] = static_cast<char>(b);
  std::mt19937 rng(1251);
  std::string random(3000, '\0');
  for (char& b : random) b = static_cast<char>(rng());
  int pairs = 0;
  for (uint32 from = 0; from < B_CONVERSION_COUNT; ++from) {
    for (uint32 to = 0; to < B_CONVERSION_COUNT; ++to) {
      if (!encoding_internal::IsSingleByte(from) || !encoding_internal::IsSingleByte(to)) {
        continue;
      }
      SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to));
      ++pairs;
      // Each byte on its own: the same byte, or the same kind of substitute.
      std::string want_out;
      int32 want_invalid = 0, want_unmapped = 0, first_invalid = -1, first_unmapped = -1;
      for (int b = 0; b < 256; ++b) {
        const TwoStep one = ThroughUtf8(from, to, every.substr(static_cast<size_t>(b), 1));
        ASSERT_EQ(one.out.size(), 1u) << b;
        if (one.substitutes.invalid > 0 && first_invalid < 0) first_invalid = b;
        if (one.substitutes.unmapped > 0 && first_unmapped < 0) first_unmapped = b;
        want_invalid += one.substitutes.invalid;
        want_unmapped += one.substitutes.unmapped;
        want_out += one.out;
      }
      for (const std::string* text : {&every, &random}) {
        const TwoStep want = text == &every ? TwoStep{want_out, {}} : ThroughUtf8(from, to, *text);
        // Whole, and cut into pieces of every length up to 40 into room of every length.
        for (size_t piece :
             {text->size(), size_t{1}, size_t{7}, size_t{16}, size_t{17}, size_t{40}}) {
          std::string got;
          SubstituteCount total;
          for (size_t at = 0; at < text->size();) {
            std::vector<char> out(piece);
            int32 n = static_cast<int32>(std::min(piece, text->size() - at));
            int32 m = static_cast<int32>(piece > 3 ? piece - 3 : piece);
            SubstituteCount s;
            int32 state = 1;
            ASSERT_EQ(convert_between(from, to, text->data() + at, &n, out.data(), &m, &state,
                                      B_SUBSTITUTE, &s),
                      B_OK);
            ASSERT_GT(n, 0);
            ASSERT_EQ(n, m);
            if (s.invalid > 0 && total.invalid == 0)
              total.first_invalid = static_cast<int32>(got.size()) + s.first_invalid;
            if (s.unmapped > 0 && total.unmapped == 0)
              total.first_unmapped = static_cast<int32>(got.size()) + s.first_unmapped;
            total.invalid += s.invalid;
            total.unmapped += s.unmapped;
            got.append(out.data(), static_cast<size_t>(m));
            at += static_cast<size_t>(n);
          }
          EXPECT_TRUE(got == want.out) << "piece " << piece << "\n"
                                       << Hex(got) << "\n"
                                       << Hex(want.out);
          if (text == &every) {
            EXPECT_EQ(total.invalid, want_invalid);
            EXPECT_EQ(total.unmapped, want_unmapped);
            EXPECT_EQ(total.first_invalid, first_invalid);
            EXPECT_EQ(total.first_unmapped, first_unmapped);
          } else {
            EXPECT_EQ(total.invalid, want.substitutes.invalid);
            EXPECT_EQ(total.unmapped, want.substitutes.unmapped);
          }
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GE(pairs, 16 * 16);
}

}  // namespace

namespace {

// The text (UTF-8, or random text of a script) in code page `id` as convert_from_utf8 writes it
// (a character that the page lacks becomes the substitute), with bytes that are not valid in the
// page now and then, and for "UNICODE" its mark at the start (big-endian when `big`).
std::string TextIn(uint32 id, const std::string& text_utf8, bool big, std::mt19937* rng) {
  // Some texts begin with U+FEFF after the mark (the first is dropped as the UTF-8 mark).
  const std::string utf8 =
      ((*rng)() % 2 == 0 ? "\xEF\xBB\xBF\xEF\xBB\xBF" : "") + text_utf8;
  std::vector<char> out(utf8.size() * 4 + 16);
  int32 n = static_cast<int32>(utf8.size()), m = static_cast<int32>(out.size()), state = 0;
  EXPECT_EQ(convert_from_utf8(id, utf8.data(), &n, out.data(), &m, &state), B_OK);
  std::string text(out.data(), static_cast<size_t>(m));
  if (id == B_UNICODE_CONVERSION && big) {
    for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  }
  // Bytes that start no character, or break one off, at a few places (after the mark).
  static const char* const BAD[] = {"\x80",     "\xFF", "\x81",     "\xA1",
                                    "\x8F\xA1", "\x8E", "\xDC\x00", "\x00\xD8"};
  for (int k = 0; k < 6; ++k) {
    const size_t at = 2 + (*rng)() % (text.size() - 2);
    text.insert(id == B_UNICODE_CONVERSION ? at & ~size_t{1} : at, BAD[(*rng)() % 8]);
  }
  return text;
}

std::string TextIn(uint32 id, const Script& script, bool big, std::mt19937* rng) {
  return TextIn(id, Utf8Of(RandomText(script, 300, rng), rng), big, rng);
}

// Real text of a language: a stretch of about `bytes` bytes from the middle of a gettext
// catalog of Debian's through msgunfmt (its English msgids among the translations), whole
// characters; empty when no catalog can be read.
std::string CatalogText(const std::string& lang, size_t bytes) {
  for (const char* name : {"coreutils", "bash", "apt"}) {
    const std::string catalog = "/usr/share/locale/" + lang + "/LC_MESSAGES/" + name + ".mo";
    if (::access(catalog.c_str(), R_OK) != 0) continue;
    const test_child::Result result =
        test_child::Run({"/usr/bin/msgunfmt", catalog}, test_child::Environment());
    if (result.exit_code != 0 || result.out.size() < 2 * bytes) continue;
    size_t from = result.out.size() / 2;
    while ((static_cast<uint8_t>(result.out[from]) & 0xC0) == 0x80) ++from;
    size_t to = from + bytes;
    while ((static_cast<uint8_t>(result.out[to]) & 0xC0) == 0x80) ++to;
    return result.out.substr(from, to - from);
  }
  return std::string();
}

// The whole text the two-step way, in one call each: into UTF-8, then out of it.
struct Whole {
  std::string out;
  int32 invalid = 0, unmapped = 0;
};

Whole TwoStepWhole(uint32 from, uint32 to, const std::string& text) {
  std::vector<char> utf8(text.size() * 4 + 16), out(text.size() * 4 + 16);
  int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(utf8.size()), state = 0;
  SubstituteCount reading, writing;
  convert_to_utf8(from, text.data(), &n, utf8.data(), &m, &state, B_SUBSTITUTE, &reading);
  int32 k = m, w = static_cast<int32>(out.size());
  state = 0;
  convert_from_utf8(to, utf8.data(), &k, out.data(), &w, &state, B_SUBSTITUTE, &writing);
  Whole r;
  r.out.assign(out.data(), static_cast<size_t>(w));
  r.invalid = reading.invalid + writing.invalid;
  r.unmapped = writing.unmapped;
  // What the source's end cut off: one substitute for each byte (unit) left, as a text's end
  // gives it.
  for (int32 left = static_cast<int32>(text.size()) - n; left > 0;
       left -= from == B_UNICODE_CONVERSION ? 2 : 1) {
    char sub[4];
    int32 one = 1, room = sizeof sub;
    convert_from_utf8(to, "\x1A", &one, sub, &room, &state);
    r.out.append(sub, static_cast<size_t>(room));
    ++r.invalid;
  }
  // The end of the text: what the target still holds back ("Big5" a letter that may take an
  // accent).
  char end[16];
  int32 room = sizeof end;
  EXPECT_EQ(convert_from_utf8(to, nullptr, nullptr, end, &room, &state), B_OK);
  r.out.append(end, static_cast<size_t>(room));
  return r;
}

// The text straight from one page into the other: in two calls cut at `cut`, the first into
// `room`, then the rest, and a substitute for what the end cuts off.
Whole StraightInTwo(uint32 from, uint32 to, const std::string& text, size_t cut, size_t room) {
  Whole r;
  int32 state = 0;
  size_t at = 0;
  for (int call = 0; call < 3; ++call) {
    const size_t end = call == 0 ? cut : text.size();
    std::vector<char> out(call == 0 ? room + 1 : text.size() * 4 + 16);
    int32 n = static_cast<int32>(end - at);
    int32 m = static_cast<int32>(call == 0 ? room : out.size() - 1);
    SubstituteCount s;
    EXPECT_EQ(
        convert_between(from, to, text.data() + at, &n, out.data(), &m, &state, B_SUBSTITUTE, &s),
        B_OK);
    r.out.append(out.data(), static_cast<size_t>(m));
    r.invalid += s.invalid;
    r.unmapped += s.unmapped;
    at += static_cast<size_t>(n);
  }
  while (at < text.size()) {
    char sub[4];
    int32 m = sizeof sub;
    SubstituteCount s;
    EXPECT_EQ(convert_between(from, to, nullptr, nullptr, sub, &m, &state, B_SUBSTITUTE, &s), B_OK);
    r.out.append(sub, static_cast<size_t>(m));
    r.invalid += s.invalid;
    at += from == B_UNICODE_CONVERSION ? 2 : 1;
  }
  // The end of the text, as for convert_from_utf8, with the same state word.
  char end[16];
  int32 end_len = sizeof end;
  EXPECT_EQ(convert_from_utf8(to, nullptr, nullptr, end, &end_len, &state), B_OK);
  r.out.append(end, static_cast<size_t>(end_len));
  return r;
}

// Every cut of the text into two calls (past the first eight, every `step`-th), at two rooms,
// against the two steps through UTF-8.
void ExpectStraightAsTwoSteps(uint32 from, uint32 to, const std::string& text, size_t step = 1) {
  const Whole want = TwoStepWhole(from, to, text);
  for (size_t cut = 0; cut <= text.size(); cut += cut < 8 ? 1 : step) {
    for (const size_t room : {text.size() * 4 + 16, cut % 37}) {
      const Whole got = StraightInTwo(from, to, text, cut, room);
      EXPECT_TRUE(got.out == want.out)
          << "cut " << cut << ", room " << room << "\n"
          << Hex(text) << "\n  straight " << Hex(got.out) << "\n  two-step " << Hex(want.out);
      EXPECT_EQ(got.invalid, want.invalid) << "cut " << cut << ", room " << room;
      EXPECT_EQ(got.unmapped, want.unmapped) << "cut " << cut << ", room " << room;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The whole text straight in one call: the places of its first substitutes, where the two steps
// place them (for bytes not valid: where the UTF-8 before the substitute lands), and the counts.
// The first character that the target lacks is compared too when `unmapped` says so.
void ExpectFirstPlacesAsTheTwoSteps(uint32 from, uint32 to, const std::string& text,
                                    bool unmapped) {
  std::vector<char> utf8(text.size() * 4 + 16), out(text.size() * 4 + 16);
  int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(utf8.size()), state = 0;
  SubstituteCount reading, writing, straight;
  convert_to_utf8(from, text.data(), &n, utf8.data(), &m, &state, B_SUBSTITUTE, &reading);
  int32 k = m, w = static_cast<int32>(out.size());
  state = 0;
  convert_from_utf8(to, utf8.data(), &k, out.data(), &w, &state, B_SUBSTITUTE, &writing);
  int32 before = reading.first_invalid, at = static_cast<int32>(out.size());
  state = 0;
  if (before > 0) convert_from_utf8(to, utf8.data(), &before, out.data(), &at, &state);
  n = static_cast<int32>(text.size());
  m = static_cast<int32>(out.size());
  state = 0;
  convert_between(from, to, text.data(), &n, out.data(), &m, &state, B_SUBSTITUTE, &straight);
  EXPECT_EQ(straight.invalid, reading.invalid);
  EXPECT_EQ(straight.first_invalid, reading.invalid == 0 ? -1 : before > 0 ? at : 0);
  if (unmapped) {
    EXPECT_EQ(straight.unmapped, writing.unmapped);
    EXPECT_EQ(straight.first_unmapped, writing.first_unmapped);
  }
}

// UTF-8 written into "S-JIS", "EUC Japanese" and "EUC Korean" by the step that takes a byte of
// ASCII after a character of three bytes with it and by the step without: real Korean and
// Japanese text from the catalogs (spaces between the words), and random text of the East Asian
// scripts with bytes not valid UTF-8 and characters that the page lacks, cut into two calls at
// every place, the first with room enough and with room that runs short: call for call the same
// bytes, consumed counts, substitutes and their first places.
TEST(Kernels, MultiByteWritersTakingLoneAsciiMatchTheCommonStepOnEveryCut) {
  std::mt19937 rng(949);
  std::vector<std::string> texts;
  for (const char* lang : {"ko", "ja"}) {
    const std::string real = CatalogText(lang, 1200);
    if (!real.empty()) texts.push_back(real);
  }
  // The pages hold Greek and Cyrillic letters and some of Latin-1 too, of two bytes in UTF-8.
  const Script among_east_asian = {
      "East Asian with Greek, Cyrillic and Latin-1",
      {{0xAC00, 0xD7A3}, {0x3041, 0x30FF}, {0x4E00, 0x9FFF}, {0x391, 0x3C9}, {0x410, 0x44F},
       {0xA0, 0xFF}},
      0.2};
  for (const Script* script : {&SCRIPTS[7], &SCRIPTS[8], &SCRIPTS[9], &among_east_asian}) {
    texts.push_back(Utf8Of(RandomText(*script, 300, &rng), &rng));
  }
  for (const uint32 id : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION}) {
    const encoding_internal::MultiByteWritingTable* t =
        encoding_internal::MultiByteWritingTableFor(id);
    ASSERT_NE(t, nullptr) << id;
    SCOPED_TRACE("into " + std::to_string(id));
    for (const std::string& text : texts) {
      SCOPED_TRACE(Hex(text));
      auto run = [&](bool lone_ascii, const std::string& src, size_t room) {
        std::vector<char> dst;
        Call call;
        Cursor c = CursorOver(src, &dst, room, &call);
        EXPECT_EQ(encoding_internal::MultiByteFromUtf8(id, *t, &c, B_SUBSTITUTE, lone_ascii), B_OK);
        call.out.assign(dst.data(), static_cast<size_t>(c.out - dst.data()));
        call.consumed = static_cast<size_t>(c.in - reinterpret_cast<const uint8_t*>(src.data()));
        call.state = 0;
        return call;
      };
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (const size_t room : {text.size() * 2 + 16, cut % 53}) {
          Call with[2], without[2];
          for (const bool lone_ascii : {true, false}) {
            Call* calls = lone_ascii ? with : without;
            calls[0] = run(lone_ascii, text.substr(0, cut), room);
            calls[1] = run(lone_ascii, text.substr(calls[0].consumed), text.size() * 2 + 16);
          }
          for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(with[k] == without[k])
                << "cut " << cut << ", room " << room << ", call " << k << ":\n  with     "
                << Describe(with[k]) << "\n  without  " << Describe(without[k]);
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

// "S-JIS", "EUC Japanese" and "EUC Korean" read into UTF-8 with the two-byte characters taken
// from the table of pairs and character by character: real Korean, Japanese and Chinese text
// from the catalogs and random text of the East Asian scripts, in each page with bytes not valid
// there, characters of three bytes of "EUC Japanese" (8F), half-width katakana and characters cut
// off, cut into two calls at every place, the first with room enough and with room that runs
// short: call for call the same bytes, consumed counts, substitutes and their first places.
TEST(Kernels, MultiByteReadersTakingPairsMatchTheCharacterPathOnEveryCut) {
  std::mt19937 rng(951);
  std::vector<std::string> texts_utf8;
  for (const char* lang : {"ko", "ja", "zh_CN"}) {
    const std::string real = CatalogText(lang, 900);
    if (real.empty()) {
      ADD_FAILURE() << "no catalog of " << lang << " to read";
      continue;
    }
    texts_utf8.push_back(real);
  }
  const Script among_east_asian = {
      "East Asian with Greek, Cyrillic and Latin-1",
      {{0xAC00, 0xD7A3}, {0x3041, 0x30FF}, {0x4E00, 0x9FFF}, {0x391, 0x3C9}, {0x410, 0x44F},
       {0xA0, 0xFF}, {0xFF61, 0xFF9F}},
      0.2};
  for (const Script* script : {&SCRIPTS[7], &SCRIPTS[8], &SCRIPTS[9], &among_east_asian}) {
    texts_utf8.push_back(Utf8Of(RandomText(*script, 250, &rng), &rng));
  }
  // Forms that the table of pairs leaves to the character path, put in between characters.
  static const char* const ODD[] = {"\x8F\xB0\xA1", "\x8F\xA2\xB7", "\x8E\xB1", "\xB1",
                                    "\x8F",         "\xA1\x41",     "\x81\x7F", "\xFE\xFE"};
  for (const uint32 id : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION}) {
    const encoding_internal::MultiByteTable* t = encoding_internal::MultiByteTableFor(id);
    ASSERT_NE(t, nullptr) << id;
    SCOPED_TRACE("from " + std::to_string(id));
    for (const std::string& utf8 : texts_utf8) {
      std::string text = TextIn(id, utf8, false, &rng);
      for (int k = 0; k < 8; ++k) {
        size_t at = rng() % text.size();
        while (at > 0 && (static_cast<uint8_t>(text[at - 1]) >= 0x80)) --at;
        text.insert(at, ODD[rng() % 8]);
      }
      SCOPED_TRACE(Hex(text));
      auto run = [&](bool pairs, const std::string& src, size_t room) {
        std::vector<char> dst;
        Call call;
        Cursor c = CursorOver(src, &dst, room, &call);
        encoding_internal::MultiByteToUtf8(id, *t, &c, B_SUBSTITUTE, pairs);
        call.out.assign(dst.data(), static_cast<size_t>(c.out - dst.data()));
        call.consumed = static_cast<size_t>(c.in - reinterpret_cast<const uint8_t*>(src.data()));
        call.state = 0;
        return call;
      };
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (const size_t room : {text.size() * 3 + 16, cut % 41}) {
          Call with[2], without[2];
          for (const bool pairs : {true, false}) {
            Call* calls = pairs ? with : without;
            calls[0] = run(pairs, text.substr(0, cut), room);
            calls[1] = run(pairs, text.substr(calls[0].consumed), text.size() * 3 + 16);
          }
          for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(with[k] == without[k])
                << "cut " << cut << ", room " << room << ", call " << k << ":\n  pairs      "
                << Describe(with[k]) << "\n  characters " << Describe(without[k]);
          }
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(Kernels, MultiBytePagesStraightIntoEachOtherMatchTheTwoStepPathOnEveryCut) {
  const uint32 PAGES[] = {B_SJIS_CONVERSION,    B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION,
                          B_UNICODE_CONVERSION, B_WINDOWS_1251_CONVERSION, B_ISO1_CONVERSION,
                          B_ISO6_CONVERSION};
  const Script* const scripts[] = {&SCRIPTS[7], &SCRIPTS[8], &SCRIPTS[2], &SCRIPTS[5],
                                   &SCRIPTS[10]};
  std::mt19937 rng(932);
  for (const uint32 from : PAGES) {
    for (const uint32 to : PAGES) {
      if (from == to ||
          (encoding_internal::IsSingleByte(from) && encoding_internal::IsSingleByte(to)))
        continue;
      SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to));
      for (const Script* script : scripts) {
        SCOPED_TRACE(script->name);
        const bool big = rng() % 2 == 0;
        ExpectStraightAsTwoSteps(from, to, TextIn(from, *script, big, &rng));
        if (HasFailure()) return;
      }
    }
  }
  // "UNICODE" into the Chinese pages and back: real text of simplified and traditional Chinese,
  // random text of the common characters with characters past the plane (Big5-HKSCS writes some
  // of them in two bytes, GB18030 all in four), the letters that Big5-HKSCS writes together with
  // an accent after them, and the edges of the forms; "UNICODE" in both byte orders.
  const Script chinese = {"Chinese and past the plane",
                          {{0x4E00, 0x9FFF}, {0x3000, 0x3011}, {0xFF01, 0xFF5E}, {0x20000, 0x2A6DF},
                           {0x2F800, 0x2FA1D}, {0xA0, 0x2FF}},
                          0.1};
  const Script composing = {"letters and accents",
                            {{0xCA, 0xCA}, {0xEA, 0xEA}, {0x304, 0x304}, {0x30C, 0x30C},
                             {0x300, 0x301}, {0x4E00, 0x4E2F}, {0xC0, 0xFF}},
                            0.2};
  std::vector<std::pair<std::string, std::string>> texts;
  for (const char* lang : {"zh_CN", "zh_TW"}) {
    const std::string real = CatalogText(lang, 500);
    if (real.empty()) {
      ADD_FAILURE() << "no catalog of " << lang << " to read";
      continue;
    }
    texts.emplace_back(lang, real);
  }
  for (const Script* script : {&SCRIPTS[9], &chinese, &composing, &SCRIPTS[10]}) {
    texts.emplace_back(script->name, Utf8Of(RandomText(*script, 300, &rng), &rng));
  }
  for (const uint32 to : {B_GB18030_CONVERSION, B_BIG5_CONVERSION}) {
    SCOPED_TRACE("UNICODE into " + std::to_string(to));
    for (const auto& [name, utf8] : texts) {
      for (const bool big : {false, true}) {
        SCOPED_TRACE(name + (big ? ", big-endian" : ""));
        const std::string text = TextIn(B_UNICODE_CONVERSION, utf8, big, &rng);
        ExpectStraightAsTwoSteps(B_UNICODE_CONVERSION, to, text);
        ExpectFirstPlacesAsTheTwoSteps(B_UNICODE_CONVERSION, to, text, true);
        if (HasFailure()) return;
      }
    }
    // And back: the page's text (with bytes not valid in it now and then) into "UNICODE".
    for (const auto& [name, utf8] : texts) {
      SCOPED_TRACE(name + " into UNICODE");
      const std::string text = TextIn(to, utf8, false, &rng);
      ExpectStraightAsTwoSteps(to, B_UNICODE_CONVERSION, text);
      ExpectFirstPlacesAsTheTwoSteps(to, B_UNICODE_CONVERSION, text, false);
      if (HasFailure()) return;
    }
    // A text that ends in a letter that may take an accent, alone, with its accent, or before
    // what the end cuts off (a high surrogate, an odd byte), whose substitute follows the letter.
    for (const std::string& text :
         {std::string("\xFF\xFE\x2D\x4E\xCA\x00", 6), std::string("\xFF\xFE\xEA\x00\x04\x03", 6),
          std::string("\xFF\xFE\x2D\x4E\xCA\x00\x00\xD8", 8),
          std::string("\xFF\xFE\xEA\x00\x41", 5), std::string("\xFE\xFF\x00\xEA\xD8\x00", 6)}) {
      SCOPED_TRACE(Hex(text));
      ExpectStraightAsTwoSteps(B_UNICODE_CONVERSION, to, text);
    }
  }
}

// "S-JIS" and "EUC Japanese" straight into "JIS": Japanese text with half-width katakana, kanji
// of JIS X 0212 (which "EUC Japanese" holds and "JIS" lacks) and of the S-JIS extensions, text
// that is mostly ASCII with the characters that JIS writes otherwise (the backslash and tilde,
// the yen sign and overline of Roman, ESC, Greek and Cyrillic of JIS X 0208), and random bytes of
// every kind of sequence (valid, cut, not valid); every cut into two calls at two rooms, each
// text ended as through UTF-8: the same bytes, counts and first places as the two steps, and the
// text back in ASCII at its end.
TEST(Kernels, JapanesePagesStraightIntoJisMatchTheTwoStepPathOnEveryCut) {
  const Script mostly_ascii = {"mostly ASCII",
                               {{0x1B, 0x1B},
                                {0x5C, 0x5C},
                                {0x7E, 0x7E},
                                {0xA5, 0xA5},
                                {0x203E, 0x203E},
                                {0x391, 0x3C9},
                                {0x410, 0x44F},
                                {0x3041, 0x3093},
                                {0xFF01, 0xFF5E},
                                {0xFF61, 0xFF9F}},
                               0.7};
  std::mt19937 rng(2022);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (const uint32 from : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION}) {
    SCOPED_TRACE("from " + std::to_string(from));
    std::vector<std::string> texts;
    for (const Script* script : {&SCRIPTS[7], &SCRIPTS[7], &mostly_ascii})
      texts.push_back(TextIn(from, *script, false, &rng));
    for (int round = 0; round < 2; ++round) {
      std::string bytes;
      while (bytes.size() < 400) {
        switch (r(0, 6)) {
          case 0:
            bytes += static_cast<char>(r(0, 255));
            break;
          case 1:
            for (int n = r(1, 8); n > 0; --n) bytes += static_cast<char>(r(0x20, 0x7E));
            break;
          case 2:  // half-width katakana
            if (from == B_EUC_JAPANESE_CONVERSION) bytes += '\x8E';
            bytes += static_cast<char>(r(0xA1, 0xDF));
            break;
          case 3:  // JIS X 0212 in EUC, or a lead with any byte after it
            if (from == B_EUC_JAPANESE_CONVERSION) bytes += '\x8F';
            bytes += static_cast<char>(r(0xA1, 0xFE));
            bytes += static_cast<char>(r(0x00, 0xFF));
            break;
          default:  // a character of two bytes, most of them JIS X 0208
            if (from == B_SJIS_CONVERSION) {
              const int lead = r(0x81, 0xFC);
              bytes += static_cast<char>(lead >= 0xA0 && lead < 0xE0 ? lead + 0x40 : lead);
              bytes += static_cast<char>(r(0x40, 0xFC));
            } else {
              bytes += static_cast<char>(r(0xA1, 0xFE));
              bytes += static_cast<char>(r(0xA1, 0xFE));
            }
            break;
        }
      }
      texts.push_back(bytes);
    }
    for (size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE("text " + std::to_string(t));
      const std::string& text = texts[t];
      const Whole want = TwoStepWhole(from, B_JIS_CONVERSION, text);
      // The text shifts into JIS X 0208 and out of it, has substitutes of both kinds, and ends
      // in ASCII.
      EXPECT_NE(want.out.find("\x1b$B"), std::string::npos);
      EXPECT_GT(want.invalid, 0);
      EXPECT_GT(want.unmapped, 0);
      const size_t last = want.out.rfind('\x1b');
      ASSERT_NE(last, std::string::npos);
      EXPECT_EQ(want.out.substr(last, 3), "\x1b(B");
      ExpectFirstPlacesAsTheTwoSteps(from, B_JIS_CONVERSION, text, true);
      ExpectStraightAsTwoSteps(from, B_JIS_CONVERSION, text);
      if (HasFailure()) return;
    }
    // A substitute for what the text's end cuts off, after 日: placed at the return to ASCII
    // before it, or not written at all while that does not fit.
    const char* kanji = from == B_SJIS_CONVERSION ? "\x93\xFA" : "\xC6\xFC";
    char out[16];
    int32 n = 2, m = sizeof out, state = 0;
    ASSERT_EQ(convert_between(from, B_JIS_CONVERSION, kanji, &n, out, &m, &state), B_OK);
    EXPECT_EQ(Hex(std::string(out, static_cast<size_t>(m))), Hex("\x1b$B\x46\x7C"));
    const struct {
      int32 room;
      const char* bytes;
    } substitutes[] = {{3, ""}, {16, "\x1b(B\x1A"}, {16, "\x1A"}};
    for (const auto& want : substitutes) {
      SubstituteCount sub;
      m = want.room;
      ASSERT_EQ(convert_between(from, B_JIS_CONVERSION, nullptr, nullptr, out, &m, &state,
                                B_SUBSTITUTE, &sub),
                B_OK);
      EXPECT_EQ(Hex(std::string(out, static_cast<size_t>(m))), Hex(want.bytes));
      EXPECT_EQ(sub.invalid, *want.bytes == 0 ? 0 : 1);
      EXPECT_EQ(sub.first_invalid, *want.bytes == 0 ? -1 : 0);
    }
    m = sizeof out;
    EXPECT_EQ(convert_from_utf8(B_JIS_CONVERSION, nullptr, nullptr, out, &m, &state), B_OK);
    EXPECT_EQ(m, 0);  // in ASCII already
  }
}

// Every pair of single-byte pages through their composed table, with each kernel and without:
// text of a European or Middle Eastern script in the first page (characters that it lacks as
// substitutes, bytes not valid in it now and then), cut into two calls at every fifth place, the
// first with room enough and with room that runs short: call for call the same bytes, consumed
// counts, substitutes and their first places.
TEST(Kernels, ComposedTablesByTheKernelsMatchThePortablePathOnEveryCut) {
  using encoding_internal::VectorKernels;
  const std::vector<VectorKernels> kernels = KernelsHere();
  if (kernels.empty()) GTEST_SKIP() << "the processor lacks SSSE3 or POPCNT: no kernel to compare";
  std::mt19937 rng(1252);
  int pairs = 0;
  for (uint32 from = 0; from < B_CONVERSION_COUNT; ++from) {
    for (uint32 to = 0; to < B_CONVERSION_COUNT; ++to) {
      if (!encoding_internal::IsSingleByte(from) || !encoding_internal::IsSingleByte(to)) continue;
      const ComposedTable* t = encoding_internal::ComposedTableFor(from, to);
      ASSERT_NE(t, nullptr) << from << " into " << to;
      ++pairs;
      const Script& script = SCRIPTS[(from + to) % 7];
      SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to) + ", " + script.name);
      const std::string text = TextIn(from, script, false, &rng);
      auto run = [&](VectorKernels with, const std::string& src, size_t room) {
        std::vector<char> dst;
        Call call;
        Cursor c = CursorOver(src, &dst, room, &call);
        encoding_internal::TableBetween(*t, &c, B_SUBSTITUTE, with);
        call.out.assign(dst.data(), static_cast<size_t>(c.out - dst.data()));
        call.consumed = static_cast<size_t>(c.in - reinterpret_cast<const uint8_t*>(src.data()));
        call.state = 0;
        return call;
      };
      for (size_t cut = 0; cut <= text.size(); cut += 5) {
        for (const size_t room : {text.size() + 16, cut % 37}) {
          ExpectKernelsAsPortable(kernels, text, cut, room, run);
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GE(pairs, 22 * 22);
}

// "UNICODE" straight into every single-byte page: text of each European and Middle Eastern script
// (and the edges of the forms, with astral characters) in both byte orders, a mark and a U+FEFF
// after it now and then, units that are half of no pair, cut into two calls at every seventh
// place and at two rooms: the bytes and substitutes of the two steps through UTF-8, and in one
// call the places of the first substitutes.
TEST(Kernels, UnicodeStraightIntoEverySingleBytePageMatchesTheTwoStepPath) {
  std::mt19937 rng(1200);
  // Characters just past U+0800, which no single-byte page has, among European text.
  const Script past_800 = {"past U+0800", {{0xA0, 0x17F}, {0x7F0, 0xFFF}}, 0.6};
  // Text mostly of ASCII where now and then more than a few of sixteen characters are not.
  const Script mixed = {"mostly ASCII, in places not", {{0xA0, 0x17F}, {0x400, 0x45F}}, 0.7};
  int pages = 0;
  for (uint32 to = 0; to < B_CONVERSION_COUNT; ++to) {
    if (!encoding_internal::IsSingleByte(to)) continue;
    SCOPED_TRACE("into " + std::to_string(to));
    ++pages;
    for (const Script* script : {&SCRIPTS[0], &SCRIPTS[1], &SCRIPTS[2], &SCRIPTS[3], &SCRIPTS[4],
                                 &SCRIPTS[5], &SCRIPTS[6], &SCRIPTS[10], &past_800, &mixed}) {
      SCOPED_TRACE(script->name);
      const std::string text = TextIn(B_UNICODE_CONVERSION, *script, rng() % 2 == 0, &rng);
      const Whole want = TwoStepWhole(B_UNICODE_CONVERSION, to, text);
      {
        // The first substitutes' places: where the UTF-8 before each lands.
        std::vector<char> utf8(text.size() * 4 + 16), out(text.size() * 4 + 16);
        int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(utf8.size()), state = 0;
        SubstituteCount reading, writing, straight;
        convert_to_utf8(B_UNICODE_CONVERSION, text.data(), &n, utf8.data(), &m, &state,
                        B_SUBSTITUTE, &reading);
        int32 k = m, w = static_cast<int32>(out.size());
        state = 0;
        convert_from_utf8(to, utf8.data(), &k, out.data(), &w, &state, B_SUBSTITUTE, &writing);
        int32 before = reading.first_invalid, at = static_cast<int32>(out.size());
        state = 0;
        if (before > 0) convert_from_utf8(to, utf8.data(), &before, out.data(), &at, &state);
        n = static_cast<int32>(text.size());
        m = static_cast<int32>(out.size());
        state = 0;
        convert_between(B_UNICODE_CONVERSION, to, text.data(), &n, out.data(), &m, &state,
                        B_SUBSTITUTE, &straight);
        EXPECT_EQ(straight.invalid, reading.invalid);
        EXPECT_EQ(straight.first_invalid, reading.invalid == 0 ? -1 : before > 0 ? at : 0);
        EXPECT_EQ(straight.unmapped, writing.unmapped);
        EXPECT_EQ(straight.first_unmapped, writing.first_unmapped);
      }
      for (size_t cut = 0; cut <= text.size(); cut += 1 + (cut < 8 ? 0 : 6)) {
        for (const size_t room : {text.size() * 4 + 16, cut % 37}) {
          const Whole got = StraightInTwo(B_UNICODE_CONVERSION, to, text, cut, room);
          EXPECT_TRUE(got.out == want.out)
              << "cut " << cut << ", room " << room << "\n"
              << Hex(text) << "\n  straight " << Hex(got.out) << "\n  two-step " << Hex(want.out);
          EXPECT_EQ(got.invalid, want.invalid) << "cut " << cut << ", room " << room;
          EXPECT_EQ(got.unmapped, want.unmapped) << "cut " << cut << ", room " << room;
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GE(pages, 20);
  // A text of nothing but its mark is nothing, as through UTF-8.
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
    char out[4];
    int32 n = 2, m = sizeof out, state = 0;
    EXPECT_EQ(convert_between(B_UNICODE_CONVERSION, B_ISO1_CONVERSION, mark, &n, out, &m, &state),
              B_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m, 0);
  }
}

// "JIS" straight into the pages: real text of the Japanese and other scripts as convert_from_utf8
// writes it (escape sequences into every set it uses), and random text with escape sequences of
// every kind (the four of "JIS", others that iconv reads as plain text, ones cut off or broken by
// a call's end), bytes that are not valid in the set they stand in, Roman's yen sign and
// overline, every cut into two calls at two rooms: the bytes and substitutes of the two steps
// through UTF-8.
TEST(Kernels, JisStraightIntoThePagesMatchesTheTwoStepPathOnEveryCut) {
  const uint32 TARGETS[] = {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION,
                            B_WINDOWS_1251_CONVERSION, B_ISO1_CONVERSION};
  static const char* const ESCAPES[] = {"\x1b(B", "\x1b(J",  "\x1b$@", "\x1b$B", "\x1b(I",
                                        "\x1b$A", "\x1b$(D", "\x1bx",  "\x1b", "\x1b$"};
  std::mt19937 rng(2023);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> texts;
  for (const Script* script : {&SCRIPTS[7], &SCRIPTS[7], &SCRIPTS[2], &SCRIPTS[0]}) {
    // Yen signs and overlines among the text, for the Roman set.
    std::string utf8 = Utf8Of(RandomText(*script, 250, &rng), &rng);
    for (int k = 0; k < 8; ++k) utf8 += k % 2 == 0 ? "\xC2\xA5\\~" : "\xE2\x80\xBE a";
    std::vector<char> out(utf8.size() * 4 + 16);
    int32 n = static_cast<int32>(utf8.size()), m = static_cast<int32>(out.size()), state = 0;
    ASSERT_EQ(convert_from_utf8(B_JIS_CONVERSION, utf8.data(), &n, out.data(), &m, &state), B_OK);
    texts.emplace_back(out.data(), static_cast<size_t>(m));
  }
  for (int round = 0; round < 3; ++round) {
    std::string jis;
    while (jis.size() < 300) {
      switch (r(0, 5)) {
        case 0:
          jis += ESCAPES[r(0, 9)];
          break;
        case 1:
          jis += static_cast<char>(r(0, 255));
          break;
        case 2:
          for (int n = r(0, 6); n > 0; --n) jis += static_cast<char>(r(0x20, 0x7E));
          jis += r(0, 3) == 0 ? "\r\n" : "";
          break;
        default:
          jis += static_cast<char>(r(0x21, 0x7E));
          jis += static_cast<char>(r(0x21, 0x7E));
          break;
      }
    }
    texts.push_back(jis);
  }
  size_t escapes = 0;
  for (const std::string& text : texts) escapes += std::count(text.begin(), text.end(), '\x1b');
  EXPECT_GT(escapes, 100u);
  for (const uint32 to : TARGETS) {
    SCOPED_TRACE("into " + std::to_string(to));
    for (size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE("text " + std::to_string(t));
      const std::string& text = texts[t];
      ExpectFirstPlacesAsTheTwoSteps(B_JIS_CONVERSION, to, text, false);
      ExpectStraightAsTwoSteps(B_JIS_CONVERSION, to, text);
      if (HasFailure()) return;
    }
  }
  // Into "UNICODE" (a mark at the start) "JIS" goes through UTF-8.
  int32 n = 1, m = 4, state = 0;
  char out[4];
  EXPECT_EQ(convert_between(B_JIS_CONVERSION, B_UNICODE_CONVERSION, "a", &n, out, &m, &state),
            B_BAD_VALUE);
  EXPECT_EQ(n, 0);
}

}  // namespace
