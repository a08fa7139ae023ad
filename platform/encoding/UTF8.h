// Code-page conversion to and from UTF-8, giving exactly what glibc's iconv gives: through tables
// built from iconv on first use (both directions of the single-byte code pages, of "S-JIS",
// "EUC Japanese" and "EUC Korean", and of "GB18030" and "Big5"), directly for "UNICODE" (UTF-16, both byte orders),
// and through iconv itself for the rest.
//
// Both primitives take the code page's identifier, the source bytes with a pointer to their
// length, the destination with a pointer to its room, a pointer to the state word and the
// substitute byte. On return the two lengths hold the bytes consumed and produced. They convert
// whole characters only: a character whose result does not fit, or that the source cuts off, is
// left unconsumed for the caller to hand in again. Nothing is written past the room given.
//
// A character with no equivalent in the target becomes the substitute byte once; a byte that
// cannot start a character of the source becomes the substitute byte once and conversion goes
// on. A byte sequence that has the form of a character of a multi-byte source but no mapping
// counts as one character. For "UNICODE" the substitute is written as one little-endian unit.
//
// The state word: 0 is the start of a text, any other value lies inside one, and 1 is inside a
// text in the initial shift state, little-endian. The primitives keep in it what a text carries
// from one call to the next: the shift set of "JIS" and the byte order of "UNICODE" text being
// read. At the start of a text a "UNICODE" byte-order mark decides the byte order (little-endian
// without one) and is consumed; "UNICODE" output starts with a little-endian mark; and a UTF-8
// byte-order mark is dropped by convert_from_utf8.
#pragma once

#include "platform/support/SupportDefs.h"

// The identifiers of the converters, named after the code pages they convert.
enum {
  B_ISO1_CONVERSION = 0,  // ISO-8859-1
  B_ISO2_CONVERSION = 1,
  B_ISO3_CONVERSION = 2,
  B_ISO4_CONVERSION = 3,
  B_ISO5_CONVERSION = 4,
  B_ISO6_CONVERSION = 5,
  B_ISO7_CONVERSION = 6,
  B_ISO8_CONVERSION = 7,
  B_ISO9_CONVERSION = 8,
  B_ISO10_CONVERSION = 9,  // ISO-8859-10
  B_MAC_ROMAN_CONVERSION = 10,
  B_SJIS_CONVERSION = 11,  // Shift_JIS as Windows writes it: 0x5C and 0x7E stay ASCII
  B_EUC_JAPANESE_CONVERSION = 12,
  B_JIS_CONVERSION = 13,  // ISO-2022-JP
  B_WINDOWS_1252_CONVERSION = 14,
  B_UNICODE_CONVERSION = 15,  // UTF-16 with surrogate pairs
  B_KOI8R_CONVERSION = 16,
  B_WINDOWS_1251_CONVERSION = 17,
  B_MSDOS_866_CONVERSION = 18,
  B_MSDOS_437_CONVERSION = 19,
  B_EUC_KOREAN_CONVERSION = 20,
  B_WINDOWS_1250_CONVERSION = 21,
  B_WINDOWS_1253_CONVERSION = 22,
  B_WINDOWS_1254_CONVERSION = 23,
  B_WINDOWS_1257_CONVERSION = 24,
  B_ISO15_CONVERSION = 25,  // ISO-8859-15
  B_MSDOS_850_CONVERSION = 26,
  B_GB18030_CONVERSION = 27,  // GB18030, which holds GBK and GB2312: every code point
  B_BIG5_CONVERSION = 28,     // Big5 with the Hong Kong characters (Big5-HKSCS)
};

constexpr uint32 B_CONVERSION_COUNT = 29;

// The substitute byte that callers usually pass.
constexpr char B_SUBSTITUTE = 0x1A;

// What the substitutes written by one call stood for: how many were written for bytes that are
// not valid in the code page converted from (a whole malformed character of a multi-byte code
// page counts once, as it is written once), how many for characters that have no equivalent in
// the code page converted to, and where in the call's destination the first of each kind was
// written (-1 for none). A substitute byte that the text itself holds is not counted.
struct SubstituteCount {
  int32 invalid = 0;
  int32 unmapped = 0;
  int32 first_invalid = -1;
  int32 first_unmapped = -1;
};

// The most room that any one character can need in the destination, shift sequences, byte-order
// mark and substitutes included. A call that stops short of the end of its source with at least
// this much room left stopped because the source ends inside a character.
constexpr int32 B_CONVERSION_MAX_OUTPUT = 16;

// The line-break styles that the "UNICODE" conversions can rewrite as they go.
enum class LineBreaks : uint8 { LF, CRLF, CR };

// Line breaks rewritten in the same pass as the code page, on the "UNICODE" side of a
// conversion (its units read, or its units written). A CR LF pair is one line break from every
// source style; from a CR LF source a lone LF and a lone CR are line breaks too; from an LF source
// a lone CR is copied, from a CR source a lone LF is copied. Every line break becomes the
// target's. A CR that ends a call's source is taken, and the state word keeps it for the next
// call to decide by what follows; the call that ends the text (a null source) writes a CR still
// held back. A call that takes no source writes nothing.
struct LineBreakRewrite {
  LineBreaks from;
  LineBreaks to;
};

// Converts from the code page `srcEncoding` to UTF-8. Returns B_OK, or B_BAD_VALUE for an unknown
// identifier or a missing argument, or B_ERROR when the converter cannot be opened (both lengths
// are then 0). When `substitutes` is given it is set to what this call's substitutes stood for:
// each is for bytes not valid in that code page. `line_breaks`, when given, rewrites the line
// breaks of a "UNICODE" source as it is read (B_BAD_VALUE for any other code page); with a null
// `src` it then ends the text, writing what the rewriting still holds back.
status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
                         int32* dstLen, int32* state, char substitute = B_SUBSTITUTE,
                         SubstituteCount* substitutes = nullptr,
                         const LineBreakRewrite* line_breaks = nullptr);

// Converts from the code page `srcEncoding` straight into the code page `dstEncoding`, with no
// UTF-8 between: from a single-byte page, "S-JIS", "EUC Japanese" or "EUC Korean" into another of
// those or into "UNICODE" (and a single-byte page into itself), from "UNICODE" or "JIS" into the
// single-byte pages and those three multi-byte ones ("UNICODE" into "GB18030" and "Big5" too), from
// "GB18030" or "Big5" into "UNICODE", and from "S-JIS" or "EUC Japanese" into "JIS". It gives the
// bytes, the substitutes and their counts that convert_to_utf8 into UTF-8 and then
// convert_from_utf8 out of it give (with a substitute byte below 0x80, as B_SUBSTITUTE is); two
// single-byte pages go through one table composed for the pair. The state word is 0 at the start of
// a text, as for those two: a "UNICODE" target's mark is written then. Into "JIS" the state word
// holds the target's shift set, and into "Big5" the letter that it holds back until it sees whether
// an accent follows, as convert_from_utf8 keeps them, and the text is ended as there:
// convert_from_utf8 into the target with a null `src` and this state word writes the return to
// ASCII or the letter. With a null `src` it writes one substitute for bytes not valid in the source
// (as for a character that the text's end cut off), or nothing when it does not fit. Returns B_OK;
// B_BAD_VALUE, with nothing consumed or produced, for a missing argument or a pair that it does not
// serve (into "JIS" and "UNICODE" from "JIS", into "JIS" from any but "S-JIS" and "EUC Japanese",
// to or from "GB18030" and "Big5" but from and into "UNICODE"); B_ERROR when a table cannot be
// built.
status_t convert_between(uint32 srcEncoding, uint32 dstEncoding, const char* src, int32* srcLen,
                         char* dst, int32* dstLen, int32* state, char substitute = B_SUBSTITUTE,
                         SubstituteCount* substitutes = nullptr);

// Converts from UTF-8 to the code page `dstEncoding`; statuses as convert_to_utf8. `substitutes`,
// when given, tells bytes that are not valid UTF-8 from characters that code page lacks (an ESC
// that "JIS" cannot hold as text among them). `line_breaks`, when given, rewrites the line
// breaks of the text as it is written into "UNICODE" (B_BAD_VALUE for any other code page). With
// a null `src` it ends the text: writes what returns a stateful code page ("JIS") to its initial
// shift state, and what the line-break rewriting given still holds back, or returns
// B_BUFFER_OVERFLOW and writes nothing when that does not fit.
status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
                           int32* dstLen, int32* state, char substitute = B_SUBSTITUTE,
                           SubstituteCount* substitutes = nullptr,
                           const LineBreakRewrite* line_breaks = nullptr);
