// qb-sniff FILE...: prints "NAME LINE_STYLE CLASS" for each file, with the codes' names, or
// "NAME cannot be opened"; exits 1 if any file could not be opened.
#include <cstdio>

#include "core/codigos.h"
#include "core/sniff.h"
#include "platform/storage/Entry.h"

namespace {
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
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qb-sniff FILE...\n");
    return 64;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    BEntry entry(argv[i], false);
    char name[B_FILE_NAME_LENGTH];
    if (entry.GetName(name) != B_OK) {
      std::printf("%s cannot be opened\n", argv[i]);
      status = 1;
      continue;
    }
    int32_t lines = LINEAS_DESCONOCIDAS;
    uint32_t code_page_class = CODEPAGE_DESCONOCIDO;
    if (!TipoFichero(entry, &lines, &code_page_class)) {
      std::printf("%s cannot be opened\n", name);
      status = 1;
      continue;
    }
    std::printf("%s %s %s\n", name, LineStyleName(lines), ClassName(code_page_class));
  }
  return status;
}
