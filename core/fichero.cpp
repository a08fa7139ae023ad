#include "core/fichero.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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

// Reemplaza's outcome when the observer chose to keep the file: no error, and no replace.
constexpr status_t CONSERVADO = 1;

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
    written_ += count;
    return B_OK;
  }
  // The bytes of the new file written so far.
  int64_t Written() const { return written_; }

 private:
  BFile* fichero_;
  status_t error_ = B_OK;
  int64_t written_ = 0;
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
  // Where in the new file the first substitute of each kind was written (-1 for none), and the
  // NUL bytes of the source, where they count.
  int64_t primer_invalido = -1;
  int64_t primer_sin_equivalente = -1;
  bool cuenta_nul = false;
  int64_t nul = 0;

  // Sets everything up for the start of a text; false when a converter cannot be opened.
  bool Prepara(int32_t lo, int32_t ld, CodePageId desde, CodePageId hacia) {
    reescribe = lo != ld;
    lineas_origen = lo;
    lineas_destino = ld;
    arrastre = LineEndCarry();
    previo = Etapa();
    posterior = Etapa();
    primer_invalido = -1;
    primer_sin_equivalente = -1;
    cuenta_nul = desde != JUEGO_UNICODE;
    nul = 0;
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

  // After a call of the last conversion, whose output is about to be written to the new file at
  // `offset`: where the text's first substitutes landed, if that call wrote them.
  void SituaPosterior(int64_t offset) {
    const ConversorTexto::Tally& tally = posterior.conversor->Substitutes();
    if (tally.first_invalid_at >= 0 && primer_invalido < 0)
      primer_invalido = offset + tally.first_invalid_at;
    if (tally.first_unmapped_at >= 0 && primer_sin_equivalente < 0)
      primer_sin_equivalente = offset + tally.first_unmapped_at;
  }

  ConversionLosses Perdidas() const {
    ConversionLosses losses;
    for (const Etapa* etapa : {&previo, &posterior}) {
      if (!*etapa) continue;
      losses.invalid += etapa->conversor->Substitutes().invalid;
      losses.unmapped += etapa->conversor->Substitutes().unmapped;
    }
    losses.nul_bytes = nul;
    return losses;
  }
};

int64_t CuentaNul(const char* bytes, int32_t count) {
  int64_t nul = 0;
  const char* const fin = bytes + count;
  for (const char* p = bytes; p < fin; ++p) {
    p = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(fin - p)));
    if (p == nullptr) break;
    ++nul;
  }
  return nul;
}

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
              Salida* salida, Etapas* situa) {
  while (count > 0) {
    int32_t usados = 0;
    int32_t hechos = ConvierteTrozo(etapa, in, count, &usados, out, capacity);
    if (hechos < 0 || hechos > capacity || usados < 0 || usados > count) return B_ERROR;
    if (hechos == 0 && usados == 0) return B_ERROR;
    if (situa != nullptr) situa->SituaPosterior(salida->Written());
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
  return Pasa(&etapas->posterior, texto, count, libre, TAMANO_BUFFER, salida, etapas);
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

// The UTF-8 that the first conversion gave in b[0, count) onwards. Where it holds the text's first
// substitute for an invalid byte, the text before it goes first, so that the new file's length
// then is where the substitute lands.
status_t DesdePrevio(Etapas* etapas, int32_t count, char* a, char* b, Salida* salida) {
  const int32_t k = etapas->previo.conversor->Substitutes().first_invalid_at;
  if (k < 0 || k > count || etapas->primer_invalido >= 0) {
    return DesdeUtf8(etapas, b, count, a, b, salida);
  }
  // b is the conversion's output area too: what follows the substitute waits here meanwhile.
  char resto[CAPACIDAD_PREVIA];
  const int32_t cola = count - k;
  std::memcpy(resto, b + k, static_cast<size_t>(cola));
  status_t status = DesdeUtf8(etapas, b, k, a, b, salida);
  if (status != B_OK) return status;
  etapas->primer_invalido = salida->Written();
  std::memcpy(b, resto, static_cast<size_t>(cola));
  return DesdeUtf8(etapas, b, cola, a, b, salida);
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
    status_t status = DesdePrevio(etapas, hechos, a, b, salida);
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
    status_t status = DesdePrevio(etapas, hechos, a, b, salida);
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
    etapas->SituaPosterior(salida->Written());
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
    if (etapas->cuenta_nul) etapas->nul += CuentaNul(a, n);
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

// The line breaks in p[0, count): bytes `salto`, or for "UNICODE" text the little-endian units
// of it (p starts a unit).
int64_t Saltos(const char* p, int64_t count, char salto, bool unicode) {
  if (!unicode) return std::count(p, p + count, salto);
  int64_t saltos = 0;
  for (int64_t i = 0; i + 1 < count; i += 2)
    if (p[i] == salto && p[i + 1] == 0) ++saltos;
  return saltos;
}

// The line (from 1) on which each of the new file's bytes at `offsets` lies (0 for an offset of
// -1), by its line breaks: LF bytes for LF and CR LF text, CR bytes for CR text, and the same as
// two-byte little-endian units for "UNICODE" text. Reads the new file again up to the furthest
// offset, through `buffer` (TAMANO_BUFFER bytes), and leaves its offset at its end.
status_t Lineas(BFile* nuevo, int32_t estilo, bool unicode, const int64_t (&offsets)[2],
                int64_t (&lineas)[2], char* buffer) {
  const char salto = estilo == LINEAS_MAC ? '\r' : '\n';
  const int64_t hasta = std::max(offsets[0], offsets[1]);
  int64_t saltos = 0;
  int64_t leido = 0;  // bytes of the new file counted
  lineas[0] = lineas[1] = 0;
  auto apunta = [&]() {
    for (int k = 0; k < 2; ++k)
      if (offsets[k] >= 0 && offsets[k] <= leido && lineas[k] == 0) lineas[k] = saltos + 1;
  };
  if (nuevo->Seek(0, SEEK_SET) != 0) return B_ERROR;
  apunta();
  while (leido < hasta) {
    const auto pide = static_cast<size_t>(std::min<int64_t>(TAMANO_BUFFER, hasta - leido));
    const ssize_t n = nuevo->Read(buffer, pide);
    if (n < 0) return static_cast<status_t>(n);
    if (n == 0) break;
    const int64_t fin = leido + n;
    int64_t i = 0;
    while (leido < fin) {
      // Up to the nearer offset inside this piece, so that each gets its own count.
      int64_t para = fin;
      for (int64_t offset : offsets)
        if (offset > leido && offset < para) para = offset;
      saltos += Saltos(buffer + i, para - leido, salto, unicode);
      i += para - leido;
      leido = para;
      apunta();
    }
  }
  if (nuevo->Seek(0, SEEK_END) < 0) return B_ERROR;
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
  // The observer is asked once, even where the text is written again beside the file.
  bool preguntado = observer == nullptr;
  while (status == B_OK) {
    status = EscribeConvertido(&sustitucion->Source(), &sustitucion->Output(), &etapas, a, b,
                               &progreso);
    ConversionLosses losses = etapas.Perdidas();
    const nlink_t names = sustitucion->SourceStat().st_nlink;
    if (names > 1) losses.other_names = static_cast<int64_t>(names - 1);
    if (status == B_OK && !preguntado && losses.Any()) {
      // Asked of a complete new file only: a failure to write it would be heard of first.
      status = sustitucion->Output().Flush();
      const int64_t offsets[2] = {etapas.primer_invalido, etapas.primer_sin_equivalente};
      int64_t lineas[2] = {0, 0};
      if (status == B_OK && (offsets[0] >= 0 || offsets[1] >= 0)) {
        status = Lineas(&sustitucion->Output(), lineas_destino, hacia == JUEGO_UNICODE, offsets,
                        lineas, a);
      }
      if (status == B_OK) {
        losses.first_invalid_line = lineas[0];
        losses.first_unmapped_line = lineas[1];
        preguntado = true;
        if (observer->DecideOnLosses(losses) == LossChoice::KEEP) return CONSERVADO;
      }
    }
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
  if (status == CONSERVADO) return CONVERSION_KEPT;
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
