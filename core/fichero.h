// Converting one file in place: its content is streamed in 1024-byte blocks through the
// line-ending rewriting and the code-page conversion into a new temporary file, which then takes
// the file's place in one rename. Until that rename the file keeps its old content; a new file
// that was not completely written and flushed never replaces it.
#pragma once

#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/Entry.h"

using ConversionResult = int32_t;

// Converted and replaced, or nothing to do because the settings on both sides are equal.
constexpr ConversionResult CONVERSION_CORRECTA = 0;
// The file cannot be opened for reading, or is not a regular file; nothing was done.
constexpr ConversionResult CONVERSION_ERROR_ORIGEN = 1;
// The temporary file cannot be created in /tmp; the file is untouched.
constexpr ConversionResult CONVERSION_ERROR_TEMPORAL = 2;
// Reading the file, writing or flushing the new content, or moving it into place failed, or
// another program changed the file meanwhile. The temporary files are removed and the file is
// left exactly as it was; the one exception is a failure to flush the new file's metadata or its
// directory after the rename, where the converted content is already in place but may not
// survive a crash.
constexpr ConversionResult CONVERSION_ERROR_ESCRITURA = 3;

// How the failure alert names the temporary file. The real name carries a unique part between
// "/tmp/qb" and ".tmp".
inline constexpr char FicheroTemporal[] = "/tmp/qb.tmp";

// Bytes per read of the file, and the size of each of the call's two buffers.
constexpr int32_t TAMANO_BLOQUE = 1024;
constexpr int32_t TAMANO_BUFFER = 2048;

// Rewrites the file of `entry` from (lineas_origen, juego_origen) to (lineas_destino,
// juego_destino): line styles LINEAS_UNIX, LINEAS_WINDOWS or LINEAS_MAC, code pages as
// JuegosCaracteresInt holds them. Line endings are rewritten before the code page changes, except
// where a side is "UNICODE": then they are rewritten on the UTF-8 form of the text, so that no
// two-byte character is cut. A symbolic link is kept, and the file it points to is converted.
// The new file gets the old one's owner and group (where the caller may give them), permission
// bits and extended attributes. The file is opened once, without blocking; a FIFO, socket,
// device or directory gives CONVERSION_ERROR_ORIGEN at once. Equal settings give
// CONVERSION_CORRECTA once the file has opened, and nothing is written. A setting outside the
// tables gives CONVERSION_ERROR_ESCRITURA with nothing created.
//
// An observer, when given, is told of the conversion's progress on the calling thread while it
// runs; without one nothing is called.
class ConversionObserver;
ConversionResult ConvierteFichero(const BEntry& entry, int32_t lineas_origen,
                                  int32_t lineas_destino, int32_t juego_origen,
                                  int32_t juego_destino, ConversionObserver* observer = nullptr);

// Bytes read between two progress reports.
constexpr int64_t PROGRESS_STEP = 256 * 1024;

// What a caller learns of a conversion while it runs. Every call comes from inside
// ConvierteFichero, on its thread, and must not convert another file.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // `done` bytes of the file read so far, of `total`, the file's size when it was opened. Called
  // every PROGRESS_STEP bytes read, and once more when the whole file has been read (done ==
  // total for a file that did not change meanwhile). Not called when nothing is converted.
  virtual void Progress(int64_t done, int64_t total) = 0;
};

namespace fichero_testing {
// Called with the state word every time text is handed to a code-page conversion; nullptr
// (the default) calls nothing.
using ObservadorEstado = void (*)(int32_t estado);
void SetObservadorEstado(ObservadorEstado observador);
}  // namespace fichero_testing
