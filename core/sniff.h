// Judging a text's line style and whether it is UTF-8 from its first bytes. The first line
// break decides the line style; the first decisive byte pattern decides the class.
#pragma once

#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/Entry.h"

// The line style of the first line break in the buffer: LF, CR LF, CR, or LINEAS_DESCONOCIDAS
// when there is none (or count <= 0). A CR as the buffer's last byte is LINEAS_MAC.
int32_t TipoLineas(const char* bytes, int32_t count);

// CODEPAGE_UTF8 at the first complete, well-formed UTF-8 sequence of two to four bytes;
// CODEPAGE_NO_UTF8 at once for a stray continuation byte (0x80 to 0xBF) where a character
// would begin; CODEPAGE_NO_UTF8 at the end for any other byte of 0x80 or above that starts no
// such sequence (including one cut off by the buffer's end); CODEPAGE_DESCONOCIDO when no byte
// is 0x80 or above (or count <= 0).
uint32_t JuegoCaracteres(const char* bytes, int32_t count);

// Reads the file in 255-byte blocks and judges each as above until both results are known or
// the file ends. A CR LF pair or a UTF-8 sequence cut by a block boundary is judged as if the
// boundary were not there. False when the file cannot be opened (outputs left untouched).
//
// A file that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) is
// judged on 16-bit units in the mark's byte order instead: its line style by the first unit
// 0x000A or 0x000D (CR LF where 0x000D is followed by 0x000A), read as far as it takes; its class
// is CODEPAGE_NO_UTF8. A file with NUL bytes and no such mark is judged byte by byte as above.
bool TipoFichero(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class);

// TipoFichero, telling also whether the file starts with a UTF-16 byte-order mark, as a text of
// the "UNICODE" code page does. `utf16_mark` may be null; it is left untouched when the file
// cannot be opened.
bool SniffFile(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class,
               bool* utf16_mark);
