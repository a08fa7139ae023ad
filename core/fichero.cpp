#include "core/fichero.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/conversion.h"
#include "core/lineas.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/storage/Posix.h"

namespace {

constexpr char DIRECTORIO_TEMPORAL[] = "/tmp";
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

// One conversion's working parts. `previo` takes the text to UTF-8 before the line endings are
// rewritten, `posterior` takes it from there (or from the source code page) to the target; each
// is null where no conversion is needed at that point.
struct Etapas {
  ConversorTexto* previo = nullptr;
  bool reescribe = false;
  int32_t lineas_origen = 0;
  int32_t lineas_destino = 0;
  ConversorTexto* posterior = nullptr;
};

int32_t ConvierteTrozo(ConversorTexto* conversor, const char* in, int32_t count, int32_t* usados,
                       char* out, int32_t capacity, int32_t estado) {
  if (fichero_testing::ObservadorEstado observador = g_observador.load()) observador(estado);
  return conversor->Convierte(in, count, usados, out, capacity, estado);
}

// Feeds all `count` bytes through the conversion, writing what it produces each time the output
// area fills. A conversion that neither takes input nor gives output would never end: refused.
status_t Pasa(ConversorTexto* conversor, const char* in, int32_t count, char* out, int32_t capacity,
              int32_t estado, Salida* salida) {
  while (count > 0) {
    int32_t usados = 0;
    int32_t hechos = ConvierteTrozo(conversor, in, count, &usados, out, capacity, estado);
    if (hechos < 0 || hechos > capacity || usados < 0 || usados > count) return B_ERROR;
    if (hechos == 0 && usados == 0) return B_ERROR;
    status_t status = salida->Escribe(out, hechos);
    if (status != B_OK) return status;
    in += usados;
    count -= usados;
  }
  return B_OK;
}

// The UTF-8 text in b[0, count) onwards: line endings rewritten into the free upper half of a,
// then to the target.
status_t DesdeUtf8(const Etapas& etapas, const char* texto, int32_t count, char* a, char* b,
                   int32_t estado, Salida* salida) {
  char* reescrito = a + TAMANO_BLOQUE;
  int32_t m = CambiaFinLinea(texto, count, reescrito, etapas.lineas_origen, etapas.lineas_destino);
  if (etapas.posterior == nullptr) return salida->Escribe(reescrito, m);
  return Pasa(etapas.posterior, reescrito, m, b, TAMANO_BUFFER, estado, salida);
}

// One block of n bytes in a[0, n). The buffers a and b hold TAMANO_BUFFER bytes each.
status_t ConvierteBloque(const Etapas& etapas, char* a, int32_t n, char* b, int32_t estado,
                         Salida* salida) {
  if (etapas.previo == nullptr) {
    const char* texto = a;
    int32_t count = n;
    char* libre = b;
    if (etapas.reescribe) {
      count = CambiaFinLinea(a, n, b, etapas.lineas_origen, etapas.lineas_destino);
      texto = b;
      libre = a;
    }
    if (etapas.posterior == nullptr) return salida->Escribe(texto, count);
    return Pasa(etapas.posterior, texto, count, libre, TAMANO_BUFFER, estado, salida);
  }
  // Through UTF-8: a[0, n) keeps what the first conversion has not taken yet, so it converts
  // into b in pieces small enough that their rewriting fits into a's upper half.
  const char* resto = a;
  int32_t quedan = n;
  while (quedan > 0) {
    int32_t usados = 0;
    int32_t hechos =
        ConvierteTrozo(etapas.previo, resto, quedan, &usados, b, CAPACIDAD_PREVIA, estado);
    if (hechos < 0 || hechos > CAPACIDAD_PREVIA || usados < 0 || usados > quedan) return B_ERROR;
    if (hechos == 0 && usados == 0) return B_ERROR;
    resto += usados;
    quedan -= usados;
    status_t status = DesdeUtf8(etapas, b, hechos, a, b, estado, salida);
    if (status != B_OK) return status;
  }
  return B_OK;
}

// The end of the text: what the conversions still hold (a cut character, a shift state to
// close) is written out.
status_t TerminaTexto(const Etapas& etapas, char* a, char* b, int32_t estado, Salida* salida) {
  if (etapas.previo != nullptr) {
    int32_t hechos = etapas.previo->Termina(b, CAPACIDAD_PREVIA);
    if (hechos < 0 || hechos > CAPACIDAD_PREVIA) return B_ERROR;
    status_t status = DesdeUtf8(etapas, b, hechos, a, b, estado, salida);
    if (status != B_OK) return status;
  }
  if (etapas.posterior != nullptr) {
    int32_t hechos = etapas.posterior->Termina(b, TAMANO_BUFFER);
    if (hechos < 0 || hechos > TAMANO_BUFFER) return B_ERROR;
    return salida->Escribe(b, hechos);
  }
  return B_OK;
}

// Streams the whole file into the temporary file, then flushes that file to the disk.
status_t EscribeConvertido(BFile* origen, BFile* temporal, const Etapas& etapas, char* a, char* b,
                           ConversionObserver* observer, int64_t total) {
  Salida salida(temporal);
  int32_t estado = 0;
  int64_t done = 0;
  int64_t next_report = PROGRESS_STEP;
  for (;;) {
    ssize_t leidos = origen->Read(a, TAMANO_BLOQUE);
    if (leidos < 0) return static_cast<status_t>(leidos);
    int32_t n = static_cast<int32_t>(leidos);
    done += n;
    if (observer != nullptr && done >= next_report) {
      observer->Progress(done, total);
      next_report = done + PROGRESS_STEP;
    }
    if (n > 0) {
      status_t status = ConvierteBloque(etapas, a, n, b, estado, &salida);
      if (status != B_OK) return status;
    }
    if (n < TAMANO_BLOQUE) break;
    estado = 1;
  }
  status_t status = TerminaTexto(etapas, a, b, estado, &salida);
  if (status != B_OK) return status;
  if (observer != nullptr) observer->Progress(done, total);
  return temporal->Sync();
}

// Removes a temporary file on every way out, unless it has taken the file's place.
class Provisional {
 public:
  Provisional() = default;
  ~Provisional() {
    file.Unset();
    if (!kept && entry.InitCheck() == B_OK) entry.Remove();
  }
  Provisional(const Provisional&) = delete;
  Provisional& operator=(const Provisional&) = delete;

  BFile file;
  BEntry entry;
  bool kept = false;
};

bool MismaVersion(const struct stat& leido, const struct stat& ahora) {
  return leido.st_dev == ahora.st_dev && leido.st_ino == ahora.st_ino &&
         leido.st_size == ahora.st_size && leido.st_mtim.tv_sec == ahora.st_mtim.tv_sec &&
         leido.st_mtim.tv_nsec == ahora.st_mtim.tv_nsec &&
         leido.st_ctim.tv_sec == ahora.st_ctim.tv_sec &&
         leido.st_ctim.tv_nsec == ahora.st_ctim.tv_nsec;
}

// True while the path still names the file that was read, as it was read, and no other program
// holds it open for writing: another program that wrote to it, replaced it or changed its
// metadata meanwhile must not lose its work, and neither must one that would go on writing to
// the old file once the new one has taken its name (a log being written, say).
bool SinCambios(const std::string& ruta, const struct stat& leido, const BFile& origen) {
  struct stat ahora;
  return posix::Lstat(ruta.c_str(), &ahora) == B_OK && MismaVersion(leido, ahora) &&
         !open_for_writing_elsewhere(origen.FileDescriptor());
}

std::string Directorio(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return ruta.substr(0, barra);
}

// The rename from /tmp crossed file systems: the content is copied into a second temporary
// file beside the file, which gets the metadata while it is still unseen, is flushed, and is
// renamed there.
ConversionResult MueveDesdeOtroVolumen(BFile* origen, const struct stat& leido,
                                       const std::string& ruta, BFile* temporal, char* bloque) {
  const std::string directorio = Directorio(ruta);
  Provisional copia;
  if (create_unique_file(directorio.c_str(), ".qb", ".tmp", B_WRITE_ONLY, &copia.file,
                         &copia.entry) != B_OK) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  if (temporal->Seek(0, SEEK_SET) != 0) return CONVERSION_ERROR_ESCRITURA;
  for (;;) {
    ssize_t leidos = temporal->Read(bloque, TAMANO_BUFFER);
    if (leidos < 0) return CONVERSION_ERROR_ESCRITURA;
    if (leidos == 0) break;
    if (copia.file.Write(bloque, static_cast<size_t>(leidos)) != leidos) {
      return CONVERSION_ERROR_ESCRITURA;
    }
  }
  // The content is complete before the mode is set: a write after it would clear set-id bits.
  if (copia.file.Flush() != B_OK) return CONVERSION_ERROR_ESCRITURA;
  if (copy_owner_and_mode(copia.file.FileDescriptor(), leido, nullptr) != B_OK) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  if (copy_attributes(origen->FileDescriptor(), copia.file.FileDescriptor()) != B_OK) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  if (copia.file.Sync() != B_OK) return CONVERSION_ERROR_ESCRITURA;
  if (!SinCambios(ruta, leido, *origen)) return CONVERSION_ERROR_ESCRITURA;
  if (copia.entry.Rename(ruta.c_str(), true) != B_OK) return CONVERSION_ERROR_ESCRITURA;
  copia.kept = true;
  if (sync_directory(directorio.c_str()) != B_OK) return CONVERSION_ERROR_ESCRITURA;
  return CONVERSION_CORRECTA;
}

}  // namespace

namespace fichero_testing {
void SetObservadorEstado(ObservadorEstado observador) { g_observador.store(observador); }
}  // namespace fichero_testing

ConversionResult ConvierteFichero(const BEntry& entry, int32_t lineas_origen,
                                  int32_t lineas_destino, int32_t juego_origen,
                                  int32_t juego_destino, ConversionObserver* observer) {
  // A link stays as it is; the file it points to is the one converted and replaced.
  BEntry fichero;
  if (entry.InitCheck() != B_OK) return CONVERSION_ERROR_ORIGEN;
  if (fichero.SetTo(entry.AbsolutePath().c_str(), entry.IsSymLink()) != B_OK) {
    return CONVERSION_ERROR_ORIGEN;
  }
  BFile origen(&fichero, B_READ_ONLY);
  if (origen.InitCheck() != B_OK) return CONVERSION_ERROR_ORIGEN;
  if (lineas_origen == lineas_destino && juego_origen == juego_destino) {
    return CONVERSION_CORRECTA;
  }
  // Everything later is compared with this and copied from it: the file as it was opened, never
  // what the path might name by then.
  struct stat leido;
  if (origen.GetStat(&leido) != B_OK) return CONVERSION_ERROR_ORIGEN;
  if (!LineasValidas(lineas_origen) || !LineasValidas(lineas_destino) ||
      !JuegoValido(juego_origen) || !JuegoValido(juego_destino)) {
    return CONVERSION_ERROR_ESCRITURA;
  }

  const CodePageId desde = static_cast<CodePageId>(juego_origen);
  const CodePageId hacia = static_cast<CodePageId>(juego_destino);
  Etapas etapas;
  etapas.reescribe = lineas_origen != lineas_destino;
  etapas.lineas_origen = lineas_origen;
  etapas.lineas_destino = lineas_destino;
  std::unique_ptr<ConversorTexto> previo;
  std::unique_ptr<ConversorTexto> posterior;
  if (etapas.reescribe && (desde == JUEGO_UNICODE || hacia == JUEGO_UNICODE)) {
    if (desde != CODEPAGE_UTF8) previo = std::make_unique<ConversorTexto>(desde, CODEPAGE_UTF8);
    if (hacia != CODEPAGE_UTF8) posterior = std::make_unique<ConversorTexto>(CODEPAGE_UTF8, hacia);
  } else if (desde != hacia) {
    posterior = std::make_unique<ConversorTexto>(desde, hacia);
  }
  if ((previo && previo->InitCheck() != B_OK) || (posterior && posterior->InitCheck() != B_OK)) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  etapas.previo = previo.get();
  etapas.posterior = posterior.get();

  BPath camino;
  if (fichero.GetPath(&camino) != B_OK) return CONVERSION_ERROR_ORIGEN;
  const std::string ruta = camino.Path();
  // The file is replaced, not written through: without this a user who may write the directory
  // but not the file could still rewrite it, and take it over. A file that another program is
  // writing is left alone from the start.
  if (::faccessat(AT_FDCWD, ruta.c_str(), W_OK, AT_EACCESS) != 0) return CONVERSION_ERROR_ESCRITURA;
  if (open_for_writing_elsewhere(origen.FileDescriptor())) return CONVERSION_ERROR_ESCRITURA;

  Provisional temporal;
  if (create_unique_file(DIRECTORIO_TEMPORAL, "qb", ".tmp", B_READ_WRITE, &temporal.file,
                         &temporal.entry) != B_OK) {
    return CONVERSION_ERROR_TEMPORAL;
  }
  // The call's whole working storage, whatever the size of the file.
  char a[TAMANO_BUFFER];
  char b[TAMANO_BUFFER];
  if (EscribeConvertido(&origen, &temporal.file, etapas, a, b, observer,
                        static_cast<int64_t>(leido.st_size)) != B_OK) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  // The attributes go on while the new file is still private and the old one still in place,
  // so that no room for them (a full disk) fails the conversion before anything is replaced.
  if (copy_attributes(origen.FileDescriptor(), temporal.file.FileDescriptor()) != B_OK) {
    return CONVERSION_ERROR_ESCRITURA;
  }
  if (!SinCambios(ruta, leido, origen)) return CONVERSION_ERROR_ESCRITURA;

  status_t movido = temporal.entry.Rename(ruta.c_str(), true);
  if (movido == -EXDEV) return MueveDesdeOtroVolumen(&origen, leido, ruta, &temporal.file, a);
  if (movido != B_OK) return CONVERSION_ERROR_ESCRITURA;
  temporal.kept = true;

  // Renamed straight from /tmp, where it had to stay private: only now, in the file's own
  // directory, does it get the file's owner and mode, through the descriptor that is still
  // open. A change of owner clears a file capability, so the attributes are given again.
  const int nuevo = temporal.file.FileDescriptor();
  status_t status = copy_owner_and_mode(nuevo, leido, nullptr);
  if (status == B_OK) status = copy_attributes(origen.FileDescriptor(), nuevo);
  if (status == B_OK) status = temporal.file.Sync();
  if (status == B_OK) status = sync_directory(Directorio(ruta).c_str());
  return status == B_OK ? CONVERSION_CORRECTA : CONVERSION_ERROR_ESCRITURA;
}
