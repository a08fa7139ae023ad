#include "core/fichero.h"

#include <stdio.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/conversion.h"
#include "core/lineas.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"
#include "platform/storage/Replacement.h"

namespace {

// The "UNICODE" row: two-byte units, in which a 0x0A or 0x0D byte can be half a character.
constexpr CodePageId JUEGO_UNICODE = JuegosCaracteresInt[16];
// Where text passes through UTF-8 on its way to the line-ending rewriting, each piece converted
// must fit twice over into the free half of the read buffer.
constexpr int32_t CAPACIDAD_PREVIA = (TAMANO_BUFFER - TAMANO_BLOQUE) / 2;

std::atomic<fichero_testing::ObservadorEstado> g_observador{nullptr};

bool LineasValidas(int32_t estilo) {
  for (LineStyle valido : TiposLineasInt)
    if (estilo == valido) return true;
  return false;
}

bool JuegoValido(int32_t juego) {
  for (CodePageId valido : JuegosCaracteresInt)
    if (static_cast<CodePageId>(juego) == valido) return true;
  return false;
}

// The converted text's way to its file: a write error is kept and returned by every later call.
class Salida {
 public:
  explicit Salida(BFile* fichero) : fichero_(fichero) {}
  status_t Escribe(const char* bytes, int32_t count) {
    if (error_ != B_OK || count <= 0) return error_;
    ssize_t escritos = fichero_->Write(bytes, static_cast<size_t>(count));
    if (escritos < 0) return error_ = static_cast<status_t>(escritos);
    if (escritos != count) return error_ = -EIO;
    return B_OK;
  }

 private:
  BFile* fichero_;
  status_t error_ = B_OK;
};

// A code-page conversion on the text's way, and whether it has been handed any of the text: its
// state word is 0 until then and 1 afterwards, so that it takes its own first input for the start
// of the text (a byte-order mark is looked for there, and "UNICODE" output begins with one),
// wherever in the file that input came from.
struct Etapa {
  std::unique_ptr<ConversorTexto> conversor;
  bool empezada = false;

  explicit operator bool() const { return conversor != nullptr; }
};

// One conversion's working parts. `previo` takes the text to UTF-8 before the line endings are
// rewritten, `posterior` takes it from there (or from the source code page) to the target; each
// is empty where no conversion is needed at that point. `arrastre` carries a CR that ends one
// piece of rewritten text into the next.
struct Etapas {
  Etapa previo;
  bool reescribe = false;
  int32_t lineas_origen = 0;
  int32_t lineas_destino = 0;
  LineEndCarry arrastre;
  Etapa posterior;

  // Sets everything up for the start of a text; false when a converter cannot be opened.
  bool Prepara(int32_t lo, int32_t ld, CodePageId desde, CodePageId hacia) {
    reescribe = lo != ld;
    lineas_origen = lo;
    lineas_destino = ld;
    arrastre = LineEndCarry();
    previo = Etapa();
    posterior = Etapa();
    if (reescribe && (desde == JUEGO_UNICODE || hacia == JUEGO_UNICODE)) {
      if (desde != CODEPAGE_UTF8) {
        previo.conversor = std::make_unique<ConversorTexto>(desde, CODEPAGE_UTF8);
      }
      if (hacia != CODEPAGE_UTF8) {
        posterior.conversor = std::make_unique<ConversorTexto>(CODEPAGE_UTF8, hacia);
      }
    } else if (desde != hacia) {
      posterior.conversor = std::make_unique<ConversorTexto>(desde, hacia);
    }
    return (!previo || previo.conversor->InitCheck() == B_OK) &&
           (!posterior || posterior.conversor->InitCheck() == B_OK);
  }
};

int32_t ConvierteTrozo(Etapa* etapa, const char* in, int32_t count, int32_t* usados, char* out,
                       int32_t capacity) {
  const int32_t estado = etapa->empezada ? 1 : 0;
  if (count > 0) etapa->empezada = true;
  if (fichero_testing::ObservadorEstado observador = g_observador.load()) observador(estado);
  return etapa->conversor->Convierte(in, count, usados, out, capacity, estado);
}

// Feeds all `count` bytes through the conversion, writing what it produces each time the output
// area fills. A conversion that neither takes input nor gives output would never end: refused.
status_t Pasa(Etapa* etapa, const char* in, int32_t count, char* out, int32_t capacity,
              Salida* salida) {
  while (count > 0) {
    int32_t usados = 0;
    int32_t hechos = ConvierteTrozo(etapa, in, count, &usados, out, capacity);
    if (hechos < 0 || hechos > capacity || usados < 0 || usados > count) return B_ERROR;
    if (hechos == 0 && usados == 0) return B_ERROR;
    status_t status = salida->Escribe(out, hechos);
    if (status != B_OK) return status;
    in += usados;
    count -= usados;
  }
  return B_OK;
}

// Rewritten text in [texto, texto + count) onwards: to the target, through `libre`.
status_t Termina(Etapas* etapas, const char* texto, int32_t count, char* libre, Salida* salida) {
  if (!etapas->posterior) return salida->Escribe(texto, count);
  return Pasa(&etapas->posterior, texto, count, libre, TAMANO_BUFFER, salida);
}

// The UTF-8 text in b[0, count) onwards: line endings rewritten into the free upper half of a,
// then to the target.
status_t DesdeUtf8(Etapas* etapas, const char* texto, int32_t count, char* a, char* b,
                   Salida* salida) {
  char* reescrito = a + TAMANO_BLOQUE;
  int32_t m = CambiaFinLinea(texto, count, reescrito, etapas->lineas_origen,
                             etapas->lineas_destino, &etapas->arrastre);
  return Termina(etapas, reescrito, m, b, salida);
}

// One block of n bytes in a[0, n). The buffers a and b hold TAMANO_BUFFER bytes each.
status_t ConvierteBloque(Etapas* etapas, char* a, int32_t n, char* b, Salida* salida) {
  if (!etapas->previo) {
    if (!etapas->reescribe) return Termina(etapas, a, n, b, salida);
    int32_t m = CambiaFinLinea(a, n, b, etapas->lineas_origen, etapas->lineas_destino,
                               &etapas->arrastre);
    return Termina(etapas, b, m, a, salida);
  }
  // Through UTF-8: a[0, n) keeps what the first conversion has not taken yet, so it converts
  // into b in pieces small enough that their rewriting fits into a's upper half.
  const char* resto = a;
  int32_t quedan = n;
  while (quedan > 0) {
    int32_t usados = 0;
    int32_t hechos = ConvierteTrozo(&etapas->previo, resto, quedan, &usados, b, CAPACIDAD_PREVIA);
    if (hechos < 0 || hechos > CAPACIDAD_PREVIA || usados < 0 || usados > quedan) return B_ERROR;
    if (hechos == 0 && usados == 0) return B_ERROR;
    resto += usados;
    quedan -= usados;
    status_t status = DesdeUtf8(etapas, b, hechos, a, b, salida);
    if (status != B_OK) return status;
  }
  return B_OK;
}

// The end of the text: what the conversions and the rewriting still hold (a cut character, a CR
// that might have begun a pair, a shift state to close) is written out.
status_t TerminaTexto(Etapas* etapas, char* a, char* b, Salida* salida) {
  if (etapas->previo) {
    int32_t hechos = etapas->previo.conversor->Termina(b, CAPACIDAD_PREVIA);
    if (hechos < 0 || hechos > CAPACIDAD_PREVIA) return B_ERROR;
    status_t status = DesdeUtf8(etapas, b, hechos, a, b, salida);
    if (status != B_OK) return status;
  }
  if (etapas->reescribe) {
    int32_t m = FinishLineEnds(a, etapas->lineas_origen, etapas->lineas_destino,
                               &etapas->arrastre);
    status_t status = Termina(etapas, a, m, b, salida);
    if (status != B_OK) return status;
  }
  if (etapas->posterior) {
    int32_t hechos = etapas->posterior.conversor->Termina(b, TAMANO_BUFFER);
    if (hechos < 0 || hechos > TAMANO_BUFFER) return B_ERROR;
    return salida->Escribe(b, hechos);
  }
  return B_OK;
}

// Progress reports across one or more passes over the file: a pass that starts again from the
// beginning reports nothing until it gets past what was reported already.
class Progreso {
 public:
  Progreso(ConversionObserver* observer, int64_t total) : observer_(observer), total_(total) {}
  void Leidos(int64_t done) {
    if (observer_ == nullptr || done < next_report_) return;
    observer_->Progress(done, total_);
    next_report_ = done + PROGRESS_STEP;
  }
  void Final(int64_t done) {
    if (observer_ == nullptr || ended_) return;
    observer_->Progress(done, total_);
    ended_ = true;
  }

 private:
  ConversionObserver* observer_;
  int64_t total_;
  int64_t next_report_ = PROGRESS_STEP;
  bool ended_ = false;
};

// Streams the whole file from its current offset into the new file.
status_t EscribeConvertido(BFile* origen, BFile* nuevo, Etapas* etapas, char* a, char* b,
                           Progreso* progreso) {
  Salida salida(nuevo);
  int64_t done = 0;
  for (;;) {
    ssize_t leidos = origen->Read(a, TAMANO_BLOQUE);
    if (leidos < 0) return static_cast<status_t>(leidos);
    int32_t n = static_cast<int32_t>(leidos);
    done += n;
    progreso->Leidos(done);
    if (n > 0) {
      status_t status = ConvierteBloque(etapas, a, n, b, &salida);
      if (status != B_OK) return status;
    }
    if (n < TAMANO_BLOQUE) break;
  }
  status_t status = TerminaTexto(etapas, a, b, &salida);
  if (status != B_OK) return status;
  progreso->Final(done);
  return B_OK;
}

// Everything after the file has opened: the settings are checked, the text streamed into the new
// file (again from the start, beside the file, where /tmp ran out of room), and the new file
// takes the file's place.
status_t Reemplaza(FileReplacement* sustitucion, int32_t lineas_origen, int32_t lineas_destino,
                   int32_t juego_origen, int32_t juego_destino, ConversionObserver* observer) {
  if (!LineasValidas(lineas_origen) || !LineasValidas(lineas_destino) ||
      !JuegoValido(juego_origen) || !JuegoValido(juego_destino)) {
    return B_BAD_VALUE;
  }
  const CodePageId desde = static_cast<CodePageId>(juego_origen);
  const CodePageId hacia = static_cast<CodePageId>(juego_destino);
  Etapas etapas;
  if (!etapas.Prepara(lineas_origen, lineas_destino, desde, hacia)) return B_ERROR;
  status_t status = sustitucion->CheckReplaceable();
  if (status == B_OK) status = sustitucion->Create();
  Progreso progreso(observer, static_cast<int64_t>(sustitucion->SourceStat().st_size));
  // The call's whole working storage, whatever the size of the file.
  char a[TAMANO_BUFFER];
  char b[TAMANO_BUFFER];
  while (status == B_OK) {
    status = EscribeConvertido(&sustitucion->Source(), &sustitucion->Output(), &etapas, a, b,
                               &progreso);
    if (status == B_OK) status = sustitucion->Commit();
    if (status == B_OK) return B_OK;
    status = sustitucion->StartAgainBeside(status);
    if (status != B_OK) return status;
    if (sustitucion->Source().Seek(0, SEEK_SET) != 0) return B_ERROR;
    if (!etapas.Prepara(lineas_origen, lineas_destino, desde, hacia)) return B_ERROR;
  }
  return status;
}

// The one place where the outcome becomes a result code.
ConversionResult Resultado(const FileReplacement& sustitucion, status_t status) {
  if (status == B_OK) return CONVERSION_CORRECTA;
  switch (sustitucion.FailedStep()) {
    case FileReplacement::kOpening:
      return CONVERSION_ERROR_ORIGEN;
    case FileReplacement::kCreating:
      return CONVERSION_ERROR_TEMPORAL;
    default:
      return CONVERSION_ERROR_ESCRITURA;
  }
}

// The file that the entry names: a link stays as it is, and the file it points to is the one
// converted and replaced. Empty when the entry does not name one.
std::string Ruta(const BEntry& entry) {
  BEntry fichero;
  BPath camino;
  if (entry.InitCheck() != B_OK ||
      fichero.SetTo(entry.AbsolutePath().c_str(), entry.IsSymLink()) != B_OK ||
      fichero.GetPath(&camino) != B_OK) {
    return std::string();
  }
  return camino.Path();
}

}  // namespace

namespace fichero_testing {
void SetObservadorEstado(ObservadorEstado observador) { g_observador.store(observador); }
}  // namespace fichero_testing

ConversionResult ConvierteFichero(const BEntry& entry, int32_t lineas_origen,
                                  int32_t lineas_destino, int32_t juego_origen,
                                  int32_t juego_destino, ConversionObserver* observer) {
  FileReplacement sustitucion;
  status_t status = sustitucion.SetTo(Ruta(entry).c_str());
  if (status == B_OK && (lineas_origen != lineas_destino || juego_origen != juego_destino)) {
    status = Reemplaza(&sustitucion, lineas_origen, lineas_destino, juego_origen, juego_destino,
                       observer);
  }
  return Resultado(sustitucion, status);
}
