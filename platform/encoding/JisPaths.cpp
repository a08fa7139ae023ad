#include "platform/encoding/JisPaths.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/IconvPath.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/TablePaths.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

bool IsTwoByteSet(int shift) { return shift == SHIFT_JIS1978 || shift == SHIFT_JIS1983; }

bool InJisRange(uint32_t b) { return b >= 0x21 && b <= 0x7E; }

// Hands the piece of the source at the cursor that the tables do not take to the iconv path, in
// the shift set given: first a few bytes of it, then, when those are not enough to tell (an
// escape sequence or a character that the piece's end cuts off), the rest of the source. False
// when nothing could be taken (the source's end cuts the piece off, or the room is too small).
template <typename IconvPath>
bool ThroughIconv(IconvPath path, Cursor* c, int* shift, int32 state, char substitute,
                  const uint8_t* piece_end) {
  for (const uint8_t* end : {piece_end, c->in_end}) {
    Cursor piece{c->in, end, c->out, c->out_end, c->dst, c->substitutes};
    int32 st = WithShift(state, *shift);
    path(B_JIS_CONVERSION, &piece, &st, substitute);
    if (piece.in != c->in) {
      c->in = piece.in;
      c->out = piece.out;
      *shift = ShiftOf(st);
      return true;
    }
    if (end == c->in_end) break;
  }
  return false;
}

// Writes the ASCII byte b into "JIS" in the set *shift, as JisFromUtf8 writes it: as itself in
// ASCII, and in Roman for what Roman holds in its place; after a return to ASCII otherwise. The
// bytes written, or 0 when they do not fit into `room`.
size_t PutAscii(uint8_t b, int* shift, char* out, size_t room) {
  if (*shift == SHIFT_ASCII || (*shift == SHIFT_ROMAN && InJisRange(b) && b != 0x5C && b != 0x7E)) {
    if (room < 1) return 0;
    *out = static_cast<char>(b);
    return 1;
  }
  if (room < 4) return 0;
  std::memcpy(out, "\x1B(B", 3);
  out[3] = static_cast<char>(b);
  *shift = SHIFT_ASCII;
  return 4;
}

// The forms of "EUC Japanese" that "JIS" is written by, of its code points only: every code point
// whose form is a pair of JIS X 0208 is among them (that pair reads back as it through the rows
// of "EUC Japanese"), so that one unasked there takes the iconv path, as with the whole table.
const MultiByteWritingTable* JisForms() {
  return MultiByteWritingTableFrom(B_EUC_JAPANESE_CONVERSION, B_JIS_CONVERSION);
}

// The pair of JIS X 0208 that JisFromUtf8 writes for each two-byte character of the page `from`,
// by (lead - 0x80) * 256 + trail, its first byte in the high half: the character's code point
// read through the page's rows, then written through the forms of "EUC Japanese" without their
// high bits. 0 where that is not how the character goes (no two-byte character there, the yen
// sign or the overline that Roman holds, a character that JIS X 0208 lacks). Built once per
// page (64 KiB); null when a table cannot be had.
const uint16_t* JisPairsFrom(uint32 from, const MultiByteTable& reading) {
  static std::once_flag once[2];
  static const uint16_t* pairs[2];
  const int slot = from == B_SJIS_CONVERSION ? 0 : 1;
  std::call_once(once[slot], [&] {
    const MultiByteWritingTable* euc = JisForms();
    if (euc == nullptr) return;
    auto* built = new uint16_t[128 * 256]();
    for (uint32_t lead = 0x80; lead < 0x100; ++lead) {
      const MultiByteEntry first = reading.rows[lead];
      if (!first.NeedsMore()) continue;
      for (uint32_t trail = 0; trail < 0x100; ++trail) {
        const MultiByteEntry entry = reading.rows[first.Next() * 256 + trail];
        if (!entry.IsCharacter() || entry.utf8_len < 2) continue;
        uint32_t code = 0;
        const auto* u = reinterpret_cast<const uint8_t*>(entry.utf8);
        if (qb::utf8::ReadCharacter(u, u + entry.utf8_len, &code) != entry.utf8_len) continue;
        if (code == 0xA5 || code == 0x203E) continue;
        const WriteForm form = euc->forms[code];  // unasked: no pair
        const auto high = static_cast<uint8_t>(form.bytes[0]);
        const auto low = static_cast<uint8_t>(form.bytes[1]);
        if (form.len != 2 || high < 0xA1 || low < 0xA1) continue;
        built[(lead - 0x80) * 256 + trail] =
            static_cast<uint16_t>((high & 0x7F) << 8 | (low & 0x7F));
      }
    }
    pairs[slot] = built;
  });
  return pairs[slot];
}

// The UTF-8 of each pair of JIS X 0208 (94 x 94, row by row), as the rows of "EUC Japanese" read
// it with the high bits set: the entry of a character, or none. Built once (35 KiB); null when
// the rows cannot be had.
const MultiByteEntry* JisPairEntries() {
  static std::once_flag once;
  static const MultiByteEntry* entries;
  std::call_once(once, [] {
    const MultiByteTable* euc = MultiByteTableFor(B_EUC_JAPANESE_CONVERSION);
    if (euc == nullptr) return;
    auto* built = new MultiByteEntry[94 * 94]();
    for (uint32_t first = 0; first < 94; ++first) {
      const MultiByteEntry lead = euc->rows[0xA1 + first];
      if (!lead.NeedsMore()) continue;
      for (uint32_t second = 0; second < 94; ++second) {
        const MultiByteEntry entry = euc->rows[lead.Next() * 256 + 0xA1 + second];
        if (entry.IsCharacter()) built[first * 94 + second] = entry;
      }
    }
    entries = built;
  });
  return entries;
}

// The pair of JIS X 0208 that JisFromUtf8 writes for each character of three bytes of UTF-8, by
// ThreeByteKey of its bytes, the first byte in the high half; 0 for a key of no such character
// (an overlong form, a surrogate) and for a character written otherwise. Built once (128 KiB);
// null when the forms cannot be had.
const uint16_t* JisPairsOfThreeByteCharacters() {
  static std::once_flag once;
  static const uint16_t* pairs;
  std::call_once(once, [] {
    const MultiByteWritingTable* euc = JisForms();
    if (euc == nullptr) return;
    auto* built = new uint16_t[0x10000]();
    for (uint32_t code = 0x800; code < 0x10000; ++code) {
      if ((code >= 0xD800 && code <= 0xDFFF) || code == 0x203E) continue;
      const WriteForm form = euc->forms[code];
      const auto high = static_cast<uint8_t>(form.bytes[0]);
      const auto low = static_cast<uint8_t>(form.bytes[1]);
      if (form.len != 2 || high < 0xA1 || low < 0xA1) continue;
      const uint32_t bytes = (0xE0 | code >> 12) | (0x80 | (code >> 6 & 0x3F)) << 8 |
                             (0x80 | (code & 0x3F)) << 16;
      built[ThreeByteKey(bytes)] = static_cast<uint16_t>((high & 0x7F) << 8 | (low & 0x7F));
    }
    pairs = built;
  });
  return pairs;
}

}  // namespace

status_t JisToUtf8(Cursor* c, int32* state, char substitute) {
  const MultiByteTable* euc = MultiByteTableFor(B_EUC_JAPANESE_CONVERSION);
  if (euc == nullptr) return IconvToUtf8(B_JIS_CONVERSION, c, state, substitute);
  const MultiByteEntry* const rows = euc->rows;
  const MultiByteEntry* const pairs = JisPairEntries();
  int shift = ShiftOf(*state);
  status_t status = B_OK;
  while (c->in < c->in_end) {
    if (pairs != nullptr && IsTwoByteSet(shift)) {
      // A run of pairs, each by one load of its UTF-8.
      const uint8_t* in = c->in;
      const uint8_t* const in_end = c->in_end;
      char* out = c->out;
      char* const out_end = c->out_end;
      while (in_end - in >= 2 && out_end - out >= 4) {
        const uint32_t first = in[0] - 0x21u;
        const uint32_t second = in[1] - 0x21u;
        if (first >= 94 || second >= 94) break;
        const MultiByteEntry entry = pairs[first * 94 + second];
        if (!entry.IsCharacter()) break;
        std::memcpy(out, &entry, 4);
        out += entry.utf8_len;
        in += 2;
      }
      c->in = in;
      c->out = out;
    } else if (shift == SHIFT_ASCII) {
      CopyPlainRun(&c->in, c->in_end, &c->out, c->out_end);
    }
    if (c->in == c->in_end) break;
    const uint8_t* in = c->in;
    const uint8_t* const in_end = c->in_end;
    char* out = c->out;
    const size_t room = c->Room();
    const uint32_t b = *in;
    if (b == ESC) {
      const int s = EscapeShift(in, in_end);
      if (s >= 0) {
        shift = s;
        c->in += 3;
        continue;
      }
    } else if (b < 0x80) {
      if (shift == SHIFT_ASCII && in_end - in >= 16 && room >= 16) {
        // A run of plain ASCII, sixteen bytes at a time.
        const size_t n = PlainPrefix16(in);
        std::memcpy(out, in, 16);
        c->in += n;
        c->out += n;
        continue;
      }
      const bool two_byte = IsTwoByteSet(shift);
      if (!two_byte || b < 0x21 || b == 0x7F) {
        // ASCII, but for the two that JIS X 0201 Roman holds in their place.
        static const char YEN[] = "\xC2\xA5";
        static const char OVERLINE[] = "\xE2\x80\xBE";
        const bool roman = shift == SHIFT_ROMAN && (b == 0x5C || b == 0x7E);
        const char* form = roman ? (b == 0x5C ? YEN : OVERLINE) : reinterpret_cast<const char*>(in);
        const size_t len = roman ? (b == 0x5C ? 2 : 3) : 1;
        if (room < len) break;
        std::memcpy(out, form, len);
        c->out += len;
        ++c->in;
        continue;
      }
      if (in_end - in >= 2 && InJisRange(in[1])) {
        // A character of JIS X 0208: the bytes of "EUC Japanese" with their high bits set.
        const MultiByteEntry first = rows[b | 0x80];
        if (first.NeedsMore()) {
          const MultiByteEntry entry = rows[first.Next() * 256 + (in[1] | 0x80)];
          if (entry.IsCharacter() && room >= entry.utf8_len) {
            std::memcpy(out, entry.utf8, entry.utf8_len);
            c->out += entry.utf8_len;
            c->in += 2;
            continue;
          }
        }
      }
    }
    // Anything else: as iconv reads it.
    if (!ThroughIconv(IconvToUtf8, c, &shift, *state, substitute, std::min(in_end, in + 8))) {
      break;
    }
  }
  *state = WithShift(*state, shift);
  return status;
}

status_t JisFromUtf8(Cursor* c, int32* state, char substitute) {
  const MultiByteWritingTable* euc = JisForms();
  if (euc == nullptr) return IconvFromUtf8(B_JIS_CONVERSION, c, state, substitute);
  const WriteForm* const forms = euc->forms;
  // A text left in the 1978 set goes on from ASCII, as the iconv path's writer does (it writes
  // JIS X 0208 in its 1983 form, announced afresh).
  int shift = ShiftOf(*state);
  if (shift == SHIFT_JIS1978) shift = SHIFT_ASCII;
  const uint16_t* const three_byte_pairs = JisPairsOfThreeByteCharacters();
  while (c->in < c->in_end) {
    if (three_byte_pairs != nullptr && shift == SHIFT_JIS1983) {
      // A run of characters of three bytes that are pairs of JIS X 0208, each by one load (a
      // word of four bytes read, the fourth left alone).
      const uint8_t* in = c->in;
      const uint8_t* const in_end = c->in_end;
      char* out = c->out;
      char* const out_end = c->out_end;
      while (in_end - in >= 4 && out_end - out >= 2) {
        uint32_t bytes;
        std::memcpy(&bytes, in, 4);
        // The lead in the low byte, as ThreeByteKey takes it.
        if constexpr (std::endian::native != std::endian::little) bytes = __builtin_bswap32(bytes);
        if ((bytes & 0xC0C0F0) != 0x8080E0) break;
        const uint32_t pair = three_byte_pairs[ThreeByteKey(bytes)];
        if (pair == 0) break;
        out[0] = static_cast<char>(pair >> 8);
        out[1] = static_cast<char>(pair & 0xFF);
        out += 2;
        in += 3;
      }
      c->in = in;
      c->out = out;
    } else if (shift == SHIFT_ASCII) {
      CopyPlainRun(&c->in, c->in_end, &c->out, c->out_end);
    }
    if (c->in == c->in_end) break;
    const uint8_t* const in = c->in;
    const uint8_t* const in_end = c->in_end;
    char* const out = c->out;
    const size_t room = c->Room();
    const uint32_t lead = *in;
    // The longest that one character writes here: an escape sequence and two bytes.
    if (room >= 8) {
      if (lead < 0x80 && lead != ESC) {
        if (shift == SHIFT_ASCII) {
          if (in_end - in >= 16 && room >= 16) {
            const size_t n = PlainPrefix16(in);
            std::memcpy(out, in, 16);
            c->in += n;
            c->out += n;
          } else {
            *c->out++ = static_cast<char>(lead);
            ++c->in;
          }
          continue;
        }
        if (shift == SHIFT_ROMAN && InJisRange(lead) && lead != 0x5C && lead != 0x7E) {
          *c->out++ = static_cast<char>(lead);
          ++c->in;
          continue;
        }
        // Back to ASCII first: from JIS X 0208, and from Roman for what it holds otherwise or
        // not at all (its yen sign and overline, the controls, the space).
        std::memcpy(out, "\x1B(B", 3);
        out[3] = static_cast<char>(lead);
        c->out += 4;
        ++c->in;
        shift = SHIFT_ASCII;
        continue;
      }
      uint32_t code = 0;
      const int len = lead >= 0x80 ? qb::utf8::ReadCharacter(in, in_end, &code) : 0;
      if (len == 2 || len == 3) {
        if (code == 0xA5 || code == 0x203E) {
          // The yen sign and the overline are JIS X 0201 Roman's.
          if (shift != SHIFT_ROMAN) {
            std::memcpy(c->out, "\x1B(J", 3);
            c->out += 3;
            shift = SHIFT_ROMAN;
          }
          *c->out++ = code == 0xA5 ? 0x5C : 0x7E;
          c->in += len;
          continue;
        }
        const WriteForm form = forms[code];
        const auto first = static_cast<uint8_t>(form.bytes[0]);
        const auto second = static_cast<uint8_t>(form.bytes[1]);
        if (form.len == 2 && first >= 0xA1 && second >= 0xA1) {
          if (shift != SHIFT_JIS1983) {
            std::memcpy(c->out, "\x1B$B", 3);
            c->out += 3;
            shift = SHIFT_JIS1983;
          }
          c->out[0] = static_cast<char>(first & 0x7F);
          c->out[1] = static_cast<char>(second & 0x7F);
          c->out += 2;
          c->in += len;
          continue;
        }
      }
    }
    // Anything else (an ESC of the text, a character that JIS lacks or has beyond the plane,
    // bytes that are not UTF-8, too little room): as the iconv path writes it, one character.
    uint32_t code = 0;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::CUT) break;
    if (!ThroughIconv(IconvFromUtf8, c, &shift, *state, substitute, in + (len > 0 ? len : 1))) {
      break;
    }
  }
  *state = WithShift(*state, shift);
  return B_OK;
}

void JisSubstitute(Cursor* c, int32* state, char substitute) {
  // As JisFromUtf8 goes on from a text left in the 1978 set.
  int shift = ShiftOf(*state);
  if (shift == SHIFT_JIS1978) shift = SHIFT_ASCII;
  char* const at = c->out;
  const size_t n = PutAscii(static_cast<uint8_t>(substitute), &shift, c->out, c->Room());
  if (n == 0) return;
  c->NoteInvalid(at);
  c->out += n;
  *state = WithShift(*state, shift) | STATE_BEGUN;
}

status_t JisFromPage(uint32 from, const MultiByteTable& t, Cursor* c, int32* state,
                     char substitute) {
  const uint16_t* const pairs = JisPairsFrom(from, t);
  if (pairs == nullptr || !t.ascii_identity) return B_ERROR;
  int shift = ShiftOf(*state);
  if (shift == SHIFT_JIS1978) shift = SHIFT_ASCII;  // as JisFromUtf8 goes on from it
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end) {
    if (shift == SHIFT_ASCII) {
      CopyPlainRun(&in, in_end, &out, out_end);
    } else if (shift == SHIFT_JIS1983) {
      // A run of pairs, each by one load.
      while (in_end - in >= 2 && out_end - out >= 2 && *in >= 0x80) {
        const uint32_t pair = pairs[(in[0] - 0x80) * 256 + in[1]];
        if (pair == 0) break;
        out[0] = static_cast<char>(pair >> 8);
        out[1] = static_cast<char>(pair & 0xFF);
        out += 2;
        in += 2;
      }
    }
    if (in == in_end) break;
    const uint32_t b = *in;
    if (b < 0x80 && b != ESC) {
      const size_t n =
          PutAscii(static_cast<uint8_t>(b), &shift, out, static_cast<size_t>(out_end - out));
      if (n == 0) break;
      out += n;
      ++in;
      continue;
    }
    if (b >= 0x80 && in_end - in >= 2) {
      const uint32_t pair = pairs[(b - 0x80) * 256 + in[1]];
      if (pair != 0) {
        if (shift != SHIFT_JIS1983) {
          if (out_end - out < 5) break;
          std::memcpy(out, "\x1B$B", 3);
          out += 3;
          shift = SHIFT_JIS1983;
        } else if (out_end - out < 2) {
          break;
        }
        out[0] = static_cast<char>(pair >> 8);
        out[1] = static_cast<char>(pair & 0xFF);
        out += 2;
        in += 2;
        continue;
      }
    }
    // Anything else (an ESC of the text, a character that JIS X 0208 does not hold, bytes that
    // are not valid, a character that the source's end cuts off): the next character or two read
    // into UTF-8 as the first step reads them, a piece that surely fits the room once written
    // (no character is written in more than four bytes per byte of UTF-8), then written as
    // JisFromUtf8 writes it; the first substitute for bytes not valid placed where the UTF-8
    // before it lands.
    char utf8[12];
    const size_t piece_room = std::min(sizeof utf8, static_cast<size_t>(out_end - out) / 4);
    SubstituteCount invalid;
    Cursor reading{in, std::min(in_end, in + 3), utf8, utf8 + piece_room, utf8, &invalid};
    MultiByteToUtf8(from, t, &reading, substitute);
    if (reading.in == in) break;
    const auto* u = reinterpret_cast<const uint8_t*>(utf8);
    const auto* const u_end = reinterpret_cast<const uint8_t*>(reading.out);
    int32 st = WithShift(*state, shift);
    auto write = [&](const uint8_t* from_utf8, const uint8_t* to_utf8) {
      if (from_utf8 == to_utf8) return;
      Cursor writing{from_utf8, to_utf8, out, out_end, c->dst, c->substitutes};
      JisFromUtf8(&writing, &st, substitute);
      out = writing.out;
    };
    if (invalid.invalid > 0) {
      write(u, u + invalid.first_invalid);
      c->NoteInvalid(out);
      if (c->substitutes != nullptr) c->substitutes->invalid += invalid.invalid - 1;
      u += invalid.first_invalid;
    }
    write(u, u_end);
    shift = ShiftOf(st);
    in = reading.in;
  }
  c->in = in;
  c->out = out;
  *state = WithShift(*state, shift);
  return B_OK;
}

}  // namespace encoding_internal
