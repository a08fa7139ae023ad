// qb-convert [--keep-if-lossy] FILE SRC_LINES DST_LINES SRC_CP DST_CP: converts FILE in place
// once, as the dialog would for these menu choices. Line styles are the menu labels "LF", "CRLF",
// "CR"; code pages the labels of the code-page menu ("UTF-8", "ISO-8859-1", ...). What the
// conversion would lose (substitutes for bytes not valid in SRC_CP or for characters that DST_CP
// lacks, NUL bytes of a binary file, other names of the file that keep the old text) goes to
// standard error, one line for each kind that is not zero; the file is converted all the same unless --keep-if-lossy is given, which keeps it as it
// was and gives 4. Prints the result code and exits with it; a wrong number of arguments or an
// unknown label prints the valid labels and exits 64.
#include <cstdio>
#include <cstring>

#include "core/codigos.h"
#include "core/fichero.h"
#include "platform/storage/Entry.h"

namespace {

constexpr int SALIDA_USO = 64;

int IndiceDe(const char* etiqueta, const char* const* etiquetas, int cuantas) {
  for (int i = 0; i < cuantas; ++i)
    if (std::strcmp(etiqueta, etiquetas[i]) == 0) return i;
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

int Uso() {
  std::fprintf(stderr,
               "usage: qb-convert [--keep-if-lossy] FILE SRC_LINES DST_LINES SRC_CP DST_CP\n");
  std::fprintf(stderr, "line styles:");
  for (const char* etiqueta : TiposLineasStr) std::fprintf(stderr, " \"%s\"", etiqueta);
  std::fprintf(stderr, "\ncode pages:");
  for (const char* etiqueta : JuegosCaracteresStr) std::fprintf(stderr, " \"%s\"", etiqueta);
  std::fprintf(stderr, "\n");
  return SALIDA_USO;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::strcmp(argv[1], "--keep-if-lossy") == 0;
  if (keep) {
    --argc;
    ++argv;
  }
  if (argc != 6) return Uso();
  const int lineas_origen = IndiceDe(argv[2], TiposLineasStr, NUM_TIPOS_LINEAS);
  const int lineas_destino = IndiceDe(argv[3], TiposLineasStr, NUM_TIPOS_LINEAS);
  const int juego_origen = IndiceDe(argv[4], JuegosCaracteresStr, NUM_JUEGOS_CARACTERES);
  const int juego_destino = IndiceDe(argv[5], JuegosCaracteresStr, NUM_JUEGOS_CARACTERES);
  const int indices[] = {lineas_origen, lineas_destino, juego_origen, juego_destino};
  bool desconocida = false;
  for (int k = 0; k < 4; ++k) {
    if (indices[k] >= 0) continue;
    std::fprintf(stderr, "qb-convert: unknown %s \"%s\"\n", k < 2 ? "line style" : "code page",
                 argv[2 + k]);
    desconocida = true;
  }
  if (desconocida) return Uso();
  BEntry entry(argv[1], false);
  Report report(argv[1], argv[4], argv[5], keep);
  // The menu index maps through the tables exactly as a choice in the dialog does.
  ConversionResult resultado =
      ConvierteFichero(entry, TiposLineasInt[lineas_origen], TiposLineasInt[lineas_destino],
                       static_cast<int32_t>(JuegosCaracteresInt[juego_origen]),
                       static_cast<int32_t>(JuegosCaracteresInt[juego_destino]), &report);
  std::printf("%d\n", resultado);
  return resultado;
}
