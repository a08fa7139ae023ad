// qb-sniff [--presets] FILE...: judges each file as the dialog does. The plain form prints
// "PATH LINE_STYLE CLASS" with the codes' names; --presets prints "PATH<TAB>LINE<TAB>CODEPAGE" with
// the menu labels that the dialog would preset ("LF", "CRLF", "CR"; "UTF-8" ... "KOI8-R"), or "-"
// where it would preset nothing. PATH is the argument as given. A file that cannot be opened is
// reported as "PATH cannot be opened" (on standard error with --presets) and makes the exit
// status 1. --help prints the usage and exits 0; no file, or an unknown option, prints it on
// standard error and exits 64.
#include <cstdio>
#include <cstring>
#include <string>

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
               "    preset, as menu labels (LF, CRLF, CR; UTF-8 ... Big5), or - for none\n"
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
  bool readings = false;
  if (argc > 1 && std::strcmp(argv[1], "--presets") == 0) {
    presets = true;
    first = 2;
  } else if (argc > 1 && std::strcmp(argv[1], "--readings") == 0) {
    readings = true;
    first = 2;
  }
  if (first >= argc || (argv[first][0] == '-' && argv[first][1] == '-' && argv[first][2] != '\0' &&
                        std::strcmp(argv[first], "--") != 0)) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  if (std::strcmp(argv[first], "--") == 0) ++first;
  // The desktop's language orders equal readings, as in the dialog.
  const ChoiceSettings settings = DesktopChoiceSettings();
  int status = 0;
  for (int i = first; i < argc; ++i) {
    BEntry entry(argv[i], false);
    FileJudgement judgement;
    if (entry.InitCheck() != B_OK || !JudgeFile(entry, &judgement, nullptr, settings)) {
      std::fprintf(presets ? stderr : stdout, "%s cannot be opened\n", argv[i]);
      status = 1;
      continue;
    }
    if (readings) {
      std::string bytes;
      if (FILE* in = std::fopen(argv[i], "rb")) {
        char block[65536];
        size_t got;
        while (bytes.size() < JUDGEMENT_WINDOW && (got = std::fread(block, 1, sizeof block, in)) > 0)
          bytes.append(block, got);
        std::fclose(in);
      }
      const bool more_follows = bytes.size() > static_cast<size_t>(JUDGEMENT_WINDOW);
      if (more_follows) bytes.resize(JUDGEMENT_WINDOW);
      int shares[32];
      ReadingShares(reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<int32_t>(bytes.size()), more_follows, shares);
      std::printf("%s\t%s%s", argv[i],
                  judgement.code_page_row >= 0 ? JuegosCaracteresStr[judgement.code_page_row] : "-",
                  judgement.thin_evidence ? "\tthin" : "");
      for (int row = 0; row < CODE_PAGE_COUNT; ++row)
        if (shares[row] >= 0) std::printf("\t%s=%d", JuegosCaracteresStr[row], shares[row]);
      std::printf("\n");
    } else if (presets) {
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
