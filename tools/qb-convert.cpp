// qb-convert FILE SRC_LINES DST_LINES SRC_CP DST_CP: converts FILE in place once, as the dialog
// would for these menu choices. Line styles are the menu labels "LF", "CRLF", "CR"; code pages
// the labels of the code-page menu ("UTF-8", "ISO-8859-1", ...). Prints the result code and
// exits with it; a wrong number of arguments or an unknown label prints the valid labels and
// exits 64.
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

int Uso() {
  std::fprintf(stderr, "usage: qb-convert FILE SRC_LINES DST_LINES SRC_CP DST_CP\n");
  std::fprintf(stderr, "line styles:");
  for (const char* etiqueta : TiposLineasStr) std::fprintf(stderr, " \"%s\"", etiqueta);
  std::fprintf(stderr, "\ncode pages:");
  for (const char* etiqueta : JuegosCaracteresStr) std::fprintf(stderr, " \"%s\"", etiqueta);
  std::fprintf(stderr, "\n");
  return SALIDA_USO;
}

}  // namespace

int main(int argc, char** argv) {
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
  // The menu index maps through the tables exactly as a choice in the dialog does.
  ConversionResult resultado =
      ConvierteFichero(entry, TiposLineasInt[lineas_origen], TiposLineasInt[lineas_destino],
                       static_cast<int32_t>(JuegosCaracteresInt[juego_origen]),
                       static_cast<int32_t>(JuegosCaracteresInt[juego_destino]));
  std::printf("%d\n", resultado);
  return resultado;
}
