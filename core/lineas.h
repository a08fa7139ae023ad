// Rewriting the line endings of one block of text, byte by byte, with no state between calls,
// so a file rewritten block by block comes out as if it were one block.
#pragma once

#include <cstdint>

#include "core/codigos.h"

// Rewrites `count` bytes from `origen` to `destino` (each LINEAS_UNIX, LINEAS_WINDOWS or
// LINEAS_MAC) into `out`, which must hold 2 * count bytes. From a CR LF source every LF is
// dropped and every CR replaced; from the others the line-break byte (LF, or CR) is replaced and
// the other one copied. Returns the bytes written; 0 for count <= 0.
int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t origen, int32_t destino);
