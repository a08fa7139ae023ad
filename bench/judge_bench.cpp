// How long judging a file takes: JudgeWindow on 64 KiB of real-looking text in each kind of code
// page and on a whole window, and JudgeFile on a file of 1 GiB (the judgement reads only its
// window), beside a plain read of the same 64 KiB from memory (memchr over it) for scale. And
// the preview made from a whole window: MakePreview as a change of the source menu redraws it
// (the window read in another page, with what a target lacks), in each kind of page; the clean
// readings of the window (ReadCleanly, once a file); and what the dialog does to open a file of
// 1 GiB (judge, read cleanly, preview). The texts are those of core/tests/golden/pages/,
// repeated to the size.
//
//   judge_bench [--benchmark_repetitions=N]   (default 9 repetitions; medians printed)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/judgement.h"
#include "core/preview.h"
#include "platform/storage/Entry.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page's text repeated to `size` bytes.
std::string Text(int row, size_t size) {
  const std::string one = ReadAll(std::string(QB_PAGES_DIR) + "/" + std::to_string(row) + ".txt");
  std::string text;
  if (one.empty()) return text;
  while (text.size() < size) text += one;
  text.resize(size);
  return text;
}

void JudgeWindowOf(benchmark::State& state, int row, size_t size) {
  const std::string text = Text(row, size);
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  int preset = -2;
  for (auto _ : state) {
    const FileJudgement judgement =
        JudgeWindow(text.data(), static_cast<int32_t>(text.size()), true, -1);
    preset = judgement.code_page_row;
    benchmark::DoNotOptimize(preset);
  }
  // The row preset (-1 for none), to see that each text is judged as the tests expect.
  state.counters["preset_row"] = preset;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void ScanForScale(benchmark::State& state) {
  const std::string text = Text(15, 64 * 1024);
  for (auto _ : state) {
    const void* found = std::memchr(text.data(), 0, text.size());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// A file of 1 GiB: a text window at its start and the rest a hole, so that it costs no disk.
std::string HugeFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/qb-judge-bench.XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return std::string();
    const std::string text = Text(14, 2 * JUDGEMENT_WINDOW);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::ftruncate(fd, 1LL << 30) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(pattern);
      return std::string();
    }
    return std::string(pattern);
  }();
  return path;
}

void JudgeHugeFile(benchmark::State& state) {
  const std::string path = HugeFile();
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  BEntry entry(path.c_str());
  int preset = -2;
  for (auto _ : state) {
    FileJudgement judgement;
    if (!JudgeFile(entry, &judgement)) {
      state.SkipWithError("cannot judge the file");
      return;
    }
    preset = judgement.code_page_row;
  }
  state.counters["preset_row"] = preset;
}

// The window of a file, as JudgeFile keeps it, and its judgement.
struct Window {
  JudgedWindow window;
  FileJudgement judgement;
};

Window WindowOf(int row) {
  Window made;
  made.window.bytes = Text(row, JUDGEMENT_WINDOW);
  made.window.more_follows = true;
  made.judgement = JudgeWindow(made.window.bytes.data(),
                               static_cast<int32_t>(made.window.bytes.size()), true, -1);
  return made;
}

// A redraw after a change of the source menu: the whole window read in `source_row`, its first
// lines beyond ASCII, and the characters ISO-8859-1 lacks counted over the window.
void PreviewOf(benchmark::State& state, int row, int source_row) {
  const Window made = WindowOf(row);
  if (made.window.bytes.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const CleanReadings readings = ReadCleanly(made.window, made.judgement);
  size_t lost = 0;
  for (auto _ : state) {
    const FilePreview preview = MakePreview(made.window, made.judgement, readings, source_row, 1);
    lost = preview.lost.size();
    benchmark::DoNotOptimize(lost);
  }
  state.counters["lost_kinds"] = static_cast<double>(lost);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(made.window.bytes.size()));
}

void ReadCleanlyOf(benchmark::State& state, int row) {
  const Window made = WindowOf(row);
  int clean = 0;
  for (auto _ : state) {
    const CleanReadings readings = ReadCleanly(made.window, made.judgement);
    clean = 0;
    for (bool row_clean : readings.clean) clean += row_clean;
    benchmark::DoNotOptimize(clean);
  }
  state.counters["clean_rows"] = clean;
}

// What the dialog does before it shows a file of 1 GiB: its window judged and kept, the clean
// readings, the preview in the most likely page.
void OpenHugeFile(benchmark::State& state) {
  const std::string path = HugeFile();
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  BEntry entry(path.c_str());
  size_t lines = 0;
  for (auto _ : state) {
    FileJudgement judgement;
    JudgedWindow window;
    if (!JudgeFile(entry, &judgement, &window)) {
      state.SkipWithError("cannot judge the file");
      return;
    }
    const CleanReadings readings = ReadCleanly(window, judgement);
    lines = MakePreview(window, judgement, readings, -1, -1).lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    int row;
  } pages[] = {{"ascii_jis", 17},     {"utf8", 0},          {"windows1252", 15},
               {"iso8859_2", 2},      {"windows1251", 14},  {"koi8r", 21},
               {"sjis", 18},          {"euc_kr", 20},       {"mac_roman_none", 11},
               {"utf16", 16}};
  for (const auto& page : pages) {
    benchmark::RegisterBenchmark((std::string("JudgeWindow/64KiB/") + page.name).c_str(),
                                 [row = page.row](benchmark::State& state) {
                                   JudgeWindowOf(state, row, 64 * 1024);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
  // A whole window of each kind of script: Latin, Cyrillic (the most non-ASCII bytes per line,
  // every page's reading weighed), Japanese.
  for (const auto& page : {pages[2], pages[4], pages[6]}) {
    benchmark::RegisterBenchmark((std::string("JudgeWindow/whole_window/") + page.name).c_str(),
                                 [row = page.row](benchmark::State& state) {
                                   JudgeWindowOf(state, row, JUDGEMENT_WINDOW);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("memchr/64KiB", ScanForScale)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("JudgeFile/1GiB/windows1251", JudgeHugeFile)
      ->Unit(benchmark::kMicrosecond);
  // The text's row, and the page a change of the source menu reads it in (its own, or a
  // neighbour's).
  const struct {
    const char* name;
    int row;
    int source_row;
  } previews[] = {{"utf8_as_utf8", 0, 0},          {"windows1252_as_windows1252", 15, 15},
                  {"windows1251_as_koi8r", 14, 21}, {"iso8859_2_as_iso8859_1", 2, 1},
                  {"sjis_as_sjis", 18, 18},         {"euc_kr_as_euc_kr", 20, 20},
                  {"mac_roman_as_windows1252", 11, 15}, {"utf16_as_unicode", 16, 16},
                  {"ascii_jis_as_jis", 17, 17}};
  for (const auto& preview : previews) {
    benchmark::RegisterBenchmark((std::string("MakePreview/256KiB/") + preview.name).c_str(),
                                 [row = preview.row, source = preview.source_row](
                                     benchmark::State& state) { PreviewOf(state, row, source); })
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& page : pages) {
    benchmark::RegisterBenchmark((std::string("ReadCleanly/256KiB/") + page.name).c_str(),
                                 [row = page.row](benchmark::State& state) {
                                   ReadCleanlyOf(state, row);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("OpenForPreview/1GiB/windows1251", OpenHugeFile)
      ->Unit(benchmark::kMicrosecond);

  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool has_repetitions = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) has_repetitions = true;
  if (!has_repetitions) args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!HugeFile().empty()) ::unlink(HugeFile().c_str());
  return 0;
}
