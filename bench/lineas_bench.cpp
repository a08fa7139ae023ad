// Throughput of the line-ending rewriting on 64 MiB of text in memory, beside memcpy. Each case
// (a text and a pair of styles) runs three ways: CambiaFinLinea on the whole text in one call,
// the same in 1024-byte blocks with the carry from block to block (as the in-place conversion
// drives it), and memcpy of the same bytes, the limit. The ways take turns within each round;
// each is reported by its median over the rounds.
//
//   lineas_bench [ROUNDS]   (default 9)
//
// Built with -DLINEAS_BENCH_WITHOUT_CARRY it times the blocks through the call without a carry,
// for comparing with a build of the rewriting that has none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/lineas.h"

namespace {

constexpr size_t TEXT_SIZE = 64 << 20;
constexpr int32_t BLOCK = 1024;

// Lines of 20 to 100 bytes of words, each ended by `ending`.
std::string MakeText(const char* ending) {
  std::string text;
  text.reserve(TEXT_SIZE + 256);
  uint32_t seed = 7;
  while (text.size() < TEXT_SIZE) {
    seed = seed * 1103515245u + 12345u;
    const size_t length = 20 + (seed >> 16) % 81;
    for (size_t i = 0; i < length; ++i) {
      text += (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
    }
    text += ending;
  }
  return text;
}

struct Case {
  const char* name;
  const char* ending;
  int32_t source, target;
};

const Case CASES[] = {
    {"LF->CRLF", "\n", LINEAS_UNIX, LINEAS_WINDOWS},
    {"CRLF->LF", "\r\n", LINEAS_WINDOWS, LINEAS_UNIX},
    {"CR->LF", "\r", LINEAS_MAC, LINEAS_UNIX},
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<char> out(2 * TEXT_SIZE + 2 * BLOCK);
  std::printf("%-10s %-8s %12s\n", "case", "way", "median MiB/s");
  for (const Case& c : CASES) {
    const std::string text = MakeText(c.ending);
    const int32_t size = static_cast<int32_t>(text.size());
    std::vector<double> whole, blocks, copy;
    volatile char sink = 0;
    for (int r = 0; r < rounds; ++r) {
      auto start = std::chrono::steady_clock::now();
      int32_t n = CambiaFinLinea(text.data(), size, out.data(), c.source, c.target);
      whole.push_back(Seconds(start));
      sink = sink + out[static_cast<size_t>(n) / 2];

      start = std::chrono::steady_clock::now();
#if defined(LINE_ENDS_BENCH_WITHOUT_CARRY)
      n = 0;
      for (int32_t at = 0; at < size; at += BLOCK) {
        n += CambiaFinLinea(text.data() + at, std::min(BLOCK, size - at), out.data() + n, c.source,
                            c.target);
      }
#else
      LineEndCarry carry;
      n = 0;
      for (int32_t at = 0; at < size; at += BLOCK) {
        n += CambiaFinLinea(text.data() + at, std::min(BLOCK, size - at), out.data() + n, c.source,
                            c.target, &carry);
      }
      n += FinishLineEnds(out.data() + n, c.source, c.target, &carry);
#endif
      blocks.push_back(Seconds(start));
      sink = sink + out[static_cast<size_t>(n) / 2];

      start = std::chrono::steady_clock::now();
      std::memcpy(out.data(), text.data(), text.size());
      copy.push_back(Seconds(start));
      sink = sink + out[text.size() / 2];
    }
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    std::printf("%-10s %-8s %12.0f\n", c.name, "whole", mib / Median(whole));
    std::printf("%-10s %-8s %12.0f\n", c.name, "blocks", mib / Median(blocks));
    std::printf("%-10s %-8s %12.0f\n", c.name, "memcpy", mib / Median(copy));
  }
  return 0;
}
