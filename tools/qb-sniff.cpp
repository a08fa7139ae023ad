// qb-sniff [--presets] FILE...: judges each file as the dialog does. The plain form prints
// "PATH LINE_STYLE CLASS" with the codes' names; --presets prints "PATH<TAB>LINE<TAB>CODEPAGE" with
// the menu labels that the dialog would preset ("LF", "CRLF", "CR"; "UTF-8" ... "KOI8-R"), or "-"
// where it would preset nothing. PATH is the argument as given. A file that cannot be opened is
// reported as "PATH cannot be opened" (on standard error with --presets) and makes the exit
// status 1. --help prints the usage and exits 0; no file, or an unknown option, prints it on
// standard error and exits 64.
#include <cstdio>
#include <cstring>

#include "core/codigos.h"
#include "core/judgement.h"
#include "platform/storage/Entry.h"

namespace {

constexpr int EXIT_USAGE = 64;

const char* LineStyleName(int32_t style) {
  switch (style) {
    case LINEAS_UNIX: return "LINEAS_UNIX";
    case LINEAS_WINDOWS: return "LINEAS_WINDOWS";
    case LINEAS_MAC: return "LINEAS_MAC";
    default: return "LINEAS_DESCONOCIDAS";
  }
}

const char* ClassName(uint32_t code_page_class) {
  switch (code_page_class) {
    case CODEPAGE_UTF8: return "CODEPAGE_UTF8";
    case CODEPAGE_NO_UTF8: return "CODEPAGE_NO_UTF8";
    default: return "CODEPAGE_DESCONOCIDO";
  }
}

void PrintUsage(FILE* stream) {
  std::fprintf(stream,
               "usage: qb-sniff [--presets] FILE...\n"
               "  Judges each file from its first bytes, as the conversion dialog does.\n"
               "  Without options: PATH LINE_STYLE CLASS (for example\n"
               "    notes.txt LINEAS_WINDOWS CODEPAGE_UTF8)\n"
               "  --presets: PATH<TAB>LINE<TAB>CODEPAGE, the source settings the dialog would\n"
               "    preset, as menu labels (LF, CRLF, CR; UTF-8 ... KOI8-R), or - for none\n"
               "  --help: this text\n"
               "  Exits 1 if any file could not be opened.\n");
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool presets = false;
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--presets") == 0) {
    presets = true;
    first = 2;
  }
  if (first >= argc || (argv[first][0] == '-' && argv[first][1] == '-' && argv[first][2] != '\0' &&
                        std::strcmp(argv[first], "--") != 0)) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  if (std::strcmp(argv[first], "--") == 0) ++first;
  int status = 0;
  for (int i = first; i < argc; ++i) {
    BEntry entry(argv[i], false);
    FileJudgement judgement;
    if (entry.InitCheck() != B_OK || !JudgeFile(entry, &judgement)) {
      std::fprintf(presets ? stderr : stdout, "%s cannot be opened\n", argv[i]);
      status = 1;
      continue;
    }
    if (presets) {
      std::printf("%s\t%s\t%s\n", argv[i],
                  judgement.line_style_row >= 0 ? TiposLineasStr[judgement.line_style_row] : "-",
                  judgement.code_page_row >= 0 ? JuegosCaracteresStr[judgement.code_page_row]
                                               : "-");
    } else {
      std::printf("%s %s %s\n", argv[i], LineStyleName(judgement.line_style),
                  ClassName(judgement.code_page_class));
    }
  }
  return status;
}
