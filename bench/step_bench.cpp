// Throughput of the code-page step on a few MiB of text, beside iconv's own on the same text.
// Each case runs three ways: the block-wise converter as the in-place file conversion drives it
// (1024-byte blocks into a 2048-byte area), one call of the platform primitive over the whole
// text, and plain iconv over the whole text with a handle opened beforehand. At the end the
// medians of the repetitions are printed as ratios against iconv.
//
//   step_bench [--benchmark_repetitions=N]   (default 9 repetitions, interleaved at random)
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/conversion.h"
#include "platform/encoding/UTF8.h"

namespace {

constexpr size_t TEXT_SIZE = 4 << 20;

// Repeats lines built from `words` (chosen by a fixed sequence) up to TEXT_SIZE bytes.
std::string MakeText(const std::vector<std::string>& words) {
  // The loop stops at the first word that reaches TEXT_SIZE, so the text runs over by a few bytes;
  // the 256 spare bytes keep that from reallocating.
  std::string text;
  text.reserve(TEXT_SIZE + 256);
  // A fixed seed gives the same text in each run, so figures of different runs can be compared.
  uint32_t seed = 7;
  size_t line = 0;
  while (text.size() < TEXT_SIZE) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits pick the word, because the low bits of such a generator repeat after a short
    // period.
    const std::string& w = words[(seed >> 16) % words.size()];
    text += w;
    line += w.size();
    // Counts the bytes of the words without the spaces, so a line breaks after the word that takes
    // it past 70.
    if (line > 70) {
      text += '\n';
      line = 0;
    } else {
      text += ' ';
    }
  }
  return text;
}

// Converts a whole text in one call, with iconv_open's order of arguments: the target page comes
// first.
std::string IconvAll(const char* target, const char* source, const std::string& in) {
  iconv_t cd = iconv_open(target, source);
  std::string out(in.size() * 2 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv lowers `ol` by what it writes, so the difference is the length of the result: 100 bytes
  // in give a buffer of 216, and 66 left over mean 150 written.
  out.resize(out.size() - ol);
  return out;
}

const std::string& Latin1Text() {
  // Built on the first call and kept, as are the other texts below; later calls return the same
  // string, so main can pay for the building before the timing starts.
  static const std::string text = IconvAll(
      "ISO-8859-1", "UTF-8",
      MakeText({"Größe", "café", "the", "straße", "übersetzung", "and", "déjà", "vu", "text",
                "file", "naïve", "résumé", "of", "line", "à", "la", "Ærø", "señor", "año",
                "conversion", "quick", "brown", "fox"}));
  return text;
}

const std::string& Utf8Text() {
  // The curly quotes, the euro sign, the ellipsis, the dash and the Œ have bytes in Windows 1252
  // but none in ISO-8859-1, so the case to ISO-8859-1 uses Latin1TextInUtf8 instead.
  static const std::string text =
      MakeText({"“Größe”", "café", "the", "straße", "€5", "and", "déjà", "vu…", "text", "file",
                "naïve", "résumé", "of", "line", "à", "la", "Œuvre", "señor", "año", "—",
                "conversion", "quick", "brown", "fox"});
  return text;
}

const std::string& SjisText() {
  // Mixes two-byte characters with one-byte ones (ASCII and half-width kana), so a fixed 1024-byte
  // cut can fall inside a character.
  static const std::string text = IconvAll(
      "CP932", "UTF-8",
      MakeText({"日本語の", "文章です。", "東京都", "カタカナ", "ひらがな", "Linux", "2024年",
                "ﾊﾝｶｸ", "ファイル", "変換", "C:\\dir", "テキスト", "改行", "漢字", "の", "を"}));
  return text;
}

// The Latin-1 text in UTF-8: characters that all have a byte in ISO-8859-1.
const std::string& Latin1TextInUtf8() {
  static const std::string text = IconvAll("UTF-8", "ISO-8859-1", Latin1Text());
  return text;
}

const std::string& EucJapaneseText() {
  // Goes by way of UTF-8 from the S-JIS text, so both Japanese cases convert the same characters.
  static const std::string text =
      IconvAll("EUC-JP", "UTF-8", IconvAll("UTF-8", "CP932", SjisText()));
  return text;
}

const std::string& EucKoreanText() {
  static const std::string text = IconvAll(
      "EUC-KR", "UTF-8",
      MakeText({"한국어", "문서입니다.", "서울", "파일", "변환", "Linux", "2024년", "텍스트",
                "줄바꿈", "한자", "의", "를"}));
  return text;
}

// The Japanese text in UTF-8, and the Latin-1 text as Windows tools export it in UTF-16.
const std::string& JapaneseUtf8Text() {
  static const std::string text = IconvAll("UTF-8", "CP932", SjisText());
  return text;
}

const std::string& Utf16Text() {
  // Made from Utf8Text, with the little-endian mark put in front by hand because UTF-16LE output
  // carries none; iconv's "UTF-16" on the reading side takes the byte order from it.
  static const std::string text = "\xFF\xFE" + IconvAll("UTF-16LE", "UTF-8", Utf8Text());
  return text;
}

// One conversion, its pages given twice: as ids for the converter and the primitive, and as names
// for iconv. Both must mean the same pages, and `text` must return text in the source page. `name`
// also starts the benchmark names by which RatioReporter finds the medians.
struct Case {
  const char* name;
  CodePageId source, target;
  const char* iconv_from;
  const char* iconv_to;
  // A function and not a string, so that setting up CASES builds no text.
  const std::string& (*text)();
};

const Case CASES[] = {
    {"ISO-8859-1 to UTF-8", B_ISO1_CONVERSION, CODEPAGE_UTF8, "ISO-8859-1", "UTF-8", Latin1Text},
    {"UTF-8 to Windows 1252", CODEPAGE_UTF8, B_WINDOWS_1252_CONVERSION, "UTF-8", "CP1252",
     Utf8Text},
    {"UTF-8 to ISO-8859-1", CODEPAGE_UTF8, B_ISO1_CONVERSION, "UTF-8", "ISO-8859-1",
     Latin1TextInUtf8},
    {"S-JIS to UTF-8", B_SJIS_CONVERSION, CODEPAGE_UTF8, "CP932", "UTF-8", SjisText},
    {"EUC Japanese to UTF-8", B_EUC_JAPANESE_CONVERSION, CODEPAGE_UTF8, "EUC-JP", "UTF-8",
     EucJapaneseText},
    {"EUC Korean to UTF-8", B_EUC_KOREAN_CONVERSION, CODEPAGE_UTF8, "EUC-KR", "UTF-8",
     EucKoreanText},
    {"UTF-8 to S-JIS", CODEPAGE_UTF8, B_SJIS_CONVERSION, "UTF-8", "CP932", JapaneseUtf8Text},
    {"UNICODE to UTF-8", UNICODE_CODE_PAGE, CODEPAGE_UTF8, "UTF-16", "UTF-8", Utf16Text},
};

void Step(benchmark::State& state, const Case* c) {
  const std::string& text = c->text();
  char buf[2048];
  size_t total = 0;
  for (auto _ : state) {
    // Made anew for each pass, because it is fed block after block and must start each pass with
    // nothing left from the one before.
    TextConverter conv(c->source, c->target);
    // 0 while the first block is converted and 1 for the later ones.
    int32_t state_word = 0;
    for (size_t pos = 0; pos < text.size(); pos += 1024) {
      const char* p = text.data() + pos;
      int32_t n = static_cast<int32_t>(std::min<size_t>(1024, text.size() - pos));
      // A block may need more than the 2048 bytes of `buf`: 1024 half-width kana of S-JIS are 3072
      // bytes of UTF-8. The loop therefore goes on from the first byte not yet consumed.
      while (n > 0) {
        int32_t consumed = 0;
        const int32_t out = conv.Convert(p, n, &consumed, buf, sizeof buf, state_word);
        total += static_cast<size_t>(out);
        benchmark::DoNotOptimize(buf);
        p += consumed;
        n -= consumed;
        // Without this, a call that neither takes nor gives a byte would repeat for ever.
        if (consumed == 0 && out == 0) break;
      }
      state_word = 1;
    }
    // Called once after the last block, and its output counts like that of Convert.
    total += static_cast<size_t>(conv.Finish(buf, sizeof buf));
  }
  benchmark::DoNotOptimize(total);
  // Counts the bytes read, not those written, as the other two ways do, so the three rates can be
  // set against each other.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Primitive(benchmark::State& state, const Case* c) {
  const std::string& text = c->text();
  // Three times the input covers the largest growth among the cases, a half-width kana of 1 byte
  // that takes 3 in UTF-8.
  std::vector<char> out(text.size() * 3 + 16);
  for (auto _ : state) {
    // The lengths and the state go in by address, so they are set again for each pass.
    int32_t n = static_cast<int32_t>(text.size());
    int32_t m = static_cast<int32_t>(out.size());
    int32_t st = 1;
    // One side of each case is UTF-8, so the other side names the page and the direction picks the
    // call.
    if (c->source == CODEPAGE_UTF8) {
      convert_from_utf8(c->target, text.data(), &n, out.data(), &m, &st);
    } else {
      convert_to_utf8(c->source, text.data(), &n, out.data(), &m, &st);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Iconv(benchmark::State& state, const Case* c) {
  const std::string& text = c->text();
  std::vector<char> out(text.size() * 3 + 16);
  iconv_t cd = iconv_open(c->iconv_to, c->iconv_from);
  for (auto _ : state) {
    // Puts the handle back to its initial state, so that each pass reads the text as from its
    // start, byte-order mark included.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(text.data());
    size_t il = text.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Prints the usual table, then each way's median throughput as a ratio to iconv's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Keeps the medians alone, under the run's name without the aggregate's suffix, such as
      // "S-JIS to UTF-8/step", the key that Finalize looks up.
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) medians_[r.run_name.str()] = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMedian throughput, MiB/s, and ratio to iconv in this run:\n");
    for (const Case& c : CASES) {
      const std::string base = c.name;
      // A case left out by a filter has no entry; the lookup then yields 0 and the ratio is
      // printed as 0.00 instead of dividing by zero. With 300 MiB/s for the step and 200 for iconv
      // the step shows x1.50.
      const double iconv_rate = medians_[base + "/iconv"];
      for (const char* way : {"step", "primitive", "iconv"}) {
        const double rate = medians_[base + "/" + way];
        std::printf("  %-24s %-10s %9.1f MiB/s  x%.2f\n", c.name, way, rate / (1 << 20),
                    iconv_rate > 0 ? rate / iconv_rate : 0.0);
      }
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : CASES) {
    c.text();  // built before timing
    // The endings "/step", "/primitive" and "/iconv" must match the list of ways in Finalize, or
    // the closing table finds no medians.
    benchmark::RegisterBenchmark((std::string(c.name) + "/step").c_str(), Step, &c);
    benchmark::RegisterBenchmark((std::string(c.name) + "/primitive").c_str(), Primitive, &c);
    benchmark::RegisterBenchmark((std::string(c.name) + "/iconv").c_str(), Iconv, &c);
  }
  std::vector<char*> args(argv, argv + argc);
  // The argument list holds pointers into these strings, so they have to outlive Initialize.
  std::string reps = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string only_aggregates = "--benchmark_report_aggregates_only=true";
  bool has_reps = false;
  // 23 is the length of "--benchmark_repetitions", so the option matches with any value after it
  // and the caller's number stands.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) has_reps = true;
  if (!has_reps) args.push_back(reps.data());
  // Shuffles the repetitions of all the benchmarks, so that a slow spell of the machine doesn't
  // fall on one way alone.
  args.push_back(interleave.data());
  args.push_back(only_aggregates.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
