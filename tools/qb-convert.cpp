// qb-convert [--keep-if-lossy] FILE SRC_LINES DST_LINES SRC_CP DST_CP: converts FILE in place
// once, as the dialog would for these menu choices. Line styles are the menu labels "LF", "CRLF",
// "CR"; code pages the labels of the code-page menu ("UTF-8", "ISO-8859-1", ...). What the
// conversion would lose (substitutes for bytes not valid in SRC_CP or for characters that DST_CP
// lacks, bytes that SRC_CP reads as control characters, a file already in UTF-8 that SRC_CP would
// encode twice, NUL bytes of a binary file, other names of the file that keep the old text) goes to
// standard error, one line for each kind that is not zero; the file is converted all the same unless --keep-if-lossy is given, which keeps it as it
// was and gives 4. Prints the result code and exits with it (5: converted, but the flush that
// would confirm it reached the disk failed); a wrong number of arguments or an
// unknown label prints the valid labels and exits 64.
#include <cstdio>
#include <cstring>

#include "core/codigos.h"
#include "core/fichero.h"
#include "platform/storage/Entry.h"

namespace {

constexpr int EXIT_USAGE = 64;

int IndexOf(const char* label, const char* const* labels, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(label, labels[i]) == 0) return i;
  return -1;
}

// Tells what a conversion would lose, and keeps the file when asked to.
class Report : public ConversionObserver {
 public:
  Report(const char* file, const char* source, const char* target, bool keep)
      : file_(file), source_(source), target_(target), keep_(keep) {}
  LossChoice DecideOnLosses(const ConversionLosses& losses) override {
    if (losses.invalid != 0) {
      std::fprintf(stderr, "qb-convert: %s: %lld %s not valid %s, the first on line %lld\n", file_,
                   static_cast<long long>(losses.invalid),
                   losses.invalid == 1 ? "byte" : "bytes", source_,
                   static_cast<long long>(losses.first_invalid_line));
    }
    if (losses.unmapped != 0) {
      std::fprintf(stderr,
                   "qb-convert: %s: %lld %s with no equivalent in %s, the first on line %lld\n",
                   file_, static_cast<long long>(losses.unmapped),
                   losses.unmapped == 1 ? "character" : "characters", target_,
                   static_cast<long long>(losses.first_unmapped_line));
    }
    if (losses.c1_controls != 0) {
      std::fprintf(stderr,
                   "qb-convert: %s: %lld %s become control characters, the first on line %lld, "
                   "so its code page is probably not %s\n",
                   file_, static_cast<long long>(losses.c1_controls),
                   losses.c1_controls == 1 ? "byte would" : "bytes would",
                   static_cast<long long>(losses.first_c1_line), source_);
    }
    if (losses.already_utf8) {
      std::fprintf(stderr,
                   "qb-convert: %s: already valid UTF-8, so reading it as %s would encode it "
                   "twice\n",
                   file_, source_);
    }
    if (losses.nul_bytes != 0) {
      std::fprintf(stderr, "qb-convert: %s: %lld NUL %s, as in a binary file\n", file_,
                   static_cast<long long>(losses.nul_bytes),
                   losses.nul_bytes == 1 ? "byte" : "bytes");
    }
    if (losses.other_names != 0) {
      std::fprintf(stderr, "qb-convert: %s: %lld other %s, which %s the old text\n", file_,
                   static_cast<long long>(losses.other_names),
                   losses.other_names == 1 ? "name (a hard link)" : "names (hard links)",
                   losses.other_names == 1 ? "keeps" : "keep");
    }
    return keep_ ? LossChoice::KEEP : LossChoice::REPLACE;
  }

 private:
  const char* file_;
  const char* source_;
  const char* target_;
  bool keep_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: qb-convert [--keep-if-lossy] FILE SRC_LINES DST_LINES SRC_CP DST_CP\n");
  std::fprintf(stderr, "line styles:");
  for (const char* label : TiposLineasStr) std::fprintf(stderr, " \"%s\"", label);
  std::fprintf(stderr, "\ncode pages:");
  for (const char* label : JuegosCaracteresStr) std::fprintf(stderr, " \"%s\"", label);
  std::fprintf(stderr, "\n");
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::strcmp(argv[1], "--keep-if-lossy") == 0;
  if (keep) {
    --argc;
    ++argv;
  }
  if (argc != 6) return Usage();
  const int source_lines = IndexOf(argv[2], TiposLineasStr, LINE_STYLE_COUNT);
  const int target_lines = IndexOf(argv[3], TiposLineasStr, LINE_STYLE_COUNT);
  const int source_code_page = IndexOf(argv[4], JuegosCaracteresStr, CODE_PAGE_COUNT);
  const int target_code_page = IndexOf(argv[5], JuegosCaracteresStr, CODE_PAGE_COUNT);
  const int indices[] = {source_lines, target_lines, source_code_page, target_code_page};
  bool unknown = false;
  for (int setting = 0; setting < 4; ++setting) {
    if (indices[setting] >= 0) continue;
    std::fprintf(stderr, "qb-convert: unknown %s \"%s\"\n",
                 setting < 2 ? "line style" : "code page", argv[2 + setting]);
    unknown = true;
  }
  if (unknown) return Usage();
  BEntry entry(argv[1], false);
  Report report(argv[1], argv[4], argv[5], keep);
  // The menu index maps through the tables exactly as a choice in the dialog does.
  ConversionResult result =
      ConvierteFichero(entry, TiposLineasInt[source_lines], TiposLineasInt[target_lines],
                       static_cast<int32_t>(JuegosCaracteresInt[source_code_page]),
                       static_cast<int32_t>(JuegosCaracteresInt[target_code_page]), &report);
  std::printf("%d\n", result);
  return result;
}
