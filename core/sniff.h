// Judging a text's line style and whether it is UTF-8, in the codes the dialog started with. The
// file's whole judgement (core/judgement.h) is made from a bounded window at its start; these
// give its line style and class.
#pragma once

#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/Entry.h"

// The line style of the first line break in the buffer: LF, CR LF, CR, or LINEAS_DESCONOCIDAS
// when there is none (or count <= 0). A CR as the buffer's last byte is LINEAS_MAC.
int32_t TipoLineas(const char* bytes, int32_t count);

// CODEPAGE_UTF8 when every byte sequence of the buffer is valid UTF-8 and at least one is not
// ASCII; CODEPAGE_NO_UTF8 when any is not (a character cut off by the buffer's end among them);
// CODEPAGE_DESCONOCIDO when no byte is 0x80 or above (or count <= 0).
uint32_t JuegoCaracteres(const char* bytes, int32_t count);

// The line style and class of the file's judgement (JudgeFile): the first line break of its first
// JUDGEMENT_WINDOW bytes, and their class. False when the file cannot be opened (outputs left
// untouched).
//
// A file that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) is
// judged on 16-bit units in the mark's byte order instead: its line style by the first unit
// 0x000A or 0x000D (CR LF where 0x000D is followed by 0x000A); its class is CODEPAGE_NO_UTF8.
bool TipoFichero(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class);

// TipoFichero, telling also whether the file starts with a UTF-16 byte-order mark, as a text of
// the "UNICODE" code page does. `utf16_mark` may be null; it is left untouched when the file
// cannot be opened.
bool SniffFile(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class,
               bool* utf16_mark);
