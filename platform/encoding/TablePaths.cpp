#include "platform/encoding/TablePaths.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/IconvPath.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/Ssse3Kernels.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

// Byte `i` of a Utf8Form loaded as one word.
inline size_t FormByte(uint64_t form, int i) {
  const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
  return static_cast<size_t>((form >> shift) & 0xFF);
}

// The bytes of two forms loaded as words, the second right after the first's `first_len` bytes,
// as the eight bytes that a store of the result writes.
inline uint64_t JoinForms(uint64_t first, uint64_t second, size_t first_len) {
  if constexpr (std::endian::native == std::endian::little) {
    return (first & 0xFFFFFFFFu) | (second & 0xFFFFFFFFu) << (8 * first_len);
  } else {
    return (first & 0xFFFFFFFF00000000u) | (second & 0xFFFFFFFF00000000u) >> (8 * first_len);
  }
}

// Converts `count` bytes from the cursor, when even the longest form of every one of them fits in
// the room with seven bytes to spare: each byte's form is copied whole (two forms in one store of
// eight bytes) and the cursor advances by its length, with no room check and no branch on the
// byte. Sixteen bytes of ASCII at a time are copied as they are. Undefined bytes are rare: a
// block of sixteen that holds one is converted again byte by byte, with its substitutes.
template <bool HAS_UNDEFINED>
void TableToUtf8Unchecked(const SingleByteTable& t, Cursor* c, size_t count, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const stop = in + count;
  char* out = c->out;
  const Utf8Form* const forms = t.to_utf8;
  auto byte_by_byte = [&](const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Utf8Form& form = forms[from[i]];
      if (HAS_UNDEFINED && form.undefined) {
        c->NoteInvalid(out);
        *out++ = substitute;
        continue;
      }
      std::memcpy(out, form.bytes, 4);
      out += form.len;
    }
  };
  while (stop - in >= 16) {
    if (t.ascii_identity && HighBits16(in) == 0) {
      std::memcpy(out, in, 16);
      in += 16;
      out += 16;
      continue;
    }
    char* o = out;
    uint64_t undefined = 0;
    for (int i = 0; i < 16; i += 2) {
      // Each form in one load: its bytes, then its length, then whether it is undefined. Two
      // forms go out in one store of eight bytes.
      uint64_t first, second;
      std::memcpy(&first, &forms[in[i]], 8);
      std::memcpy(&second, &forms[in[i + 1]], 8);
      const size_t first_len = FormByte(first, 4);
      const uint64_t pair = JoinForms(first, second, first_len);
      std::memcpy(o, &pair, 8);
      o += first_len + FormByte(second, 4);
      if (HAS_UNDEFINED) undefined |= FormByte(first, 5) | FormByte(second, 5);
    }
    if (undefined == 0) {
      out = o;
    } else {
      byte_by_byte(in, 16);
    }
    in += 16;
  }
  byte_by_byte(in, static_cast<size_t>(stop - in));
  c->in = stop;
  c->out = out;
}

// The four bytes at p as a word, the first in the low byte.
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
  return word;
}

// The length of a WriteForm loaded as a word.
inline size_t FormLength(uint32_t form) {
  if constexpr (std::endian::native == std::endian::little) return form >> 24;
  return form & 0xFF;
}

}  // namespace

void TableToUtf8(const SingleByteTable& t, Cursor* c, char substitute, bool ssse3) {
  // In stretches short enough that no byte needs a room check.
  for (;;) {
    const size_t room = c->Room();
    const size_t avail = static_cast<size_t>(c->in_end - c->in);
    if (room < 8 || avail == 0) break;
    const size_t count = std::min(avail, (room - 8) / t.max_len + 1);
#if defined(QB_SSSE3_KERNELS)
    if (t.latin1 && ssse3) {
      Latin1ToUtf8Ssse3(c, count);
      continue;
    }
#endif
    if (t.has_undefined) {
      TableToUtf8Unchecked<true>(t, c, count, substitute);
    } else {
      TableToUtf8Unchecked<false>(t, c, count, substitute);
    }
  }
  // The last bytes, into what little room is left.
  while (c->in < c->in_end) {
    const Utf8Form& form = t.to_utf8[*c->in];
    const size_t len = form.undefined ? 1 : form.len;
    if (c->Room() < len) return;
    if (form.undefined) {
      c->NoteInvalid(c->out);
      *c->out = substitute;
    } else {
      std::memcpy(c->out, form.bytes, len);
    }
    c->out += len;
    ++c->in;
  }
}

void TableBetween(const ComposedTable& t, Cursor* c, char substitute, VectorKernels kernels) {
  const size_t count = std::min(static_cast<size_t>(c->in_end - c->in), c->Room());
  const uint8_t* in = c->in;
  const uint8_t* const end = in + count;
  char* out = c->out;
  // With a kernel where the table keeps ASCII as it is: the blocks of sixteen (32) that it takes,
  // the others below, one at a time, before it goes on.
  bool kernel = false;
#if defined(QB_SSSE3_KERNELS)
  if (kernels != VectorKernels::NONE) {
    kernel = true;
    for (int b = 0; b < 0x80 && kernel; ++b) {
      kernel = t.to[b] == b && t.trouble[b] == ComposedTable::MAPPED;
    }
  }
#else
  (void)kernels;
#endif
  auto byte_by_byte = [&](const uint8_t* stop) {
    for (; in < stop; ++in) {
      const uint8_t trouble = t.trouble[*in];
      if (trouble == ComposedTable::MAPPED) {
        *out++ = static_cast<char>(t.to[*in]);
        continue;
      }
      if (trouble == ComposedTable::UNDEFINED) {
        c->NoteInvalid(out);
      } else {
        c->NoteUnmapped(out);
      }
      *out++ = substitute;
    }
  };
  // Sixteen bytes at a time, looked up without a branch; a block that holds a byte with no
  // equivalent (rare) is written again byte by byte, with its substitutes.
  while (end - in >= 16) {
#if defined(QB_SSSE3_KERNELS)
    if (kernel) {
      const size_t left = static_cast<size_t>(end - in);
      const size_t done = kernels == VectorKernels::AVX2
                              ? PageToPageAvx2(t.to + 0x80, in, left, out)
                              : PageToPageSsse3(t.to + 0x80, in, left, out);
      in += done;
      out += done;
      if (end - in < 16) break;
    }
#endif
    unsigned trouble = 0;
    for (int i = 0; i < 16; ++i) {
      out[i] = static_cast<char>(t.to[in[i]]);
      trouble |= t.trouble[in[i]];
    }
    if (trouble != 0) {
      byte_by_byte(in + 16);
      continue;
    }
    in += 16;
    out += 16;
  }
  byte_by_byte(end);
  c->in = in;
  c->out = out;
}

namespace {

// The UTF-8 form of each two-byte character of a multi-byte page, by (lead - 0x80) * 256 +
// trail, as its rows read it (the bytes, then the length in the fourth byte, as a
// MultiByteEntry); length 0 where the rows read anything else there (no character, one of one
// byte or three). Built once per page (128 KiB); null for another page.
const MultiByteEntry* PairForms(uint32 id, const MultiByteTable& t) {
  static std::once_flag once[3];
  static const MultiByteEntry* forms[3];
  const int slot = id == B_SJIS_CONVERSION           ? 0
                   : id == B_EUC_JAPANESE_CONVERSION ? 1
                   : id == B_EUC_KOREAN_CONVERSION   ? 2
                                                     : -1;
  if (slot < 0) return nullptr;
  std::call_once(once[slot], [&] {
    auto* pairs = new MultiByteEntry[128 * 256]();
    for (uint32_t lead = 0x80; lead < 0x100; ++lead) {
      const MultiByteEntry first = t.rows[lead];
      if (!first.NeedsMore()) continue;
      for (uint32_t trail = 0; trail < 0x100; ++trail) {
        const MultiByteEntry entry = t.rows[first.Next() * 256 + trail];
        if (entry.IsCharacter()) pairs[(lead - 0x80) * 256 + trail] = entry;
      }
    }
    forms[slot] = pairs;
  });
  return forms[slot];
}

template <bool PAIRS>
void MultiByteToUtf8By(uint32 id, const MultiByteTable& t, Cursor* c, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  const MultiByteEntry* const pairs = PAIRS ? PairForms(id, t) : nullptr;
  while (in < in_end) {
    const size_t room = static_cast<size_t>(out_end - out);
    const ptrdiff_t avail = in_end - in;
    if (*in < 0x80 && t.ascii_identity && avail >= 16 && room >= 16) {
      // Every byte of the run starts a character of its own.
      CopyAsciiPrefix16(&in, &out);
      continue;
    }
    if (PAIRS && pairs != nullptr) {
      // Two-byte characters by one load of their form each (stored whole, the room allowing,
      // and counted by their length), and the lone ASCII bytes between them (spaces between
      // words), until a run of ASCII or anything else.
      const uint8_t* const start = in;
      while (in_end - in >= 2 && out_end - out >= 4) {
        const uint32_t lead = *in;
        if (lead < 0x80) {
          if (!t.ascii_identity || in[1] < 0x80) break;
          *out++ = static_cast<char>(lead);
          ++in;
          continue;
        }
        const MultiByteEntry form = pairs[(lead - 0x80) * 256 + in[1]];
        if (form.utf8_len == 0) break;
        std::memcpy(out, &form, 4);
        out += form.utf8_len;
        in += 2;
      }
      if (in != start) continue;
    }
    MultiByteEntry entry = t.rows[*in];
    ptrdiff_t taken = 1;
    while (entry.NeedsMore() && taken < avail) {
      entry = t.rows[entry.Next() * 256 + in[taken++]];
    }
    if (entry.IsCharacter()) {
      if (room >= 4) {
        std::memcpy(out, &entry, 4);
      } else if (room >= entry.utf8_len) {
        std::memcpy(out, entry.utf8, entry.utf8_len);
      } else {
        break;
      }
      out += entry.utf8_len;
      in += taken;
      continue;
    }
    if (entry.NeedsMore()) break;  // the source ends inside a character
    const int skip = DecodeSkip(id, in, in_end, SHIFT_ASCII);
    if (skip == 0 || room < 1) break;
    c->NoteInvalid(out);
    *out++ = substitute;
    in += skip;
  }
  c->in = in;
  c->out = out;
}

}  // namespace

void MultiByteToUtf8(uint32 id, const MultiByteTable& t, Cursor* c, char substitute,
                     bool pairs) {
  if (pairs) {
    MultiByteToUtf8By<true>(id, t, c, substitute);
  } else {
    MultiByteToUtf8By<false>(id, t, c, substitute);
  }
}

namespace {

// UTF-8 into a single-byte page, by the KERNEL of Ssse3Kernels.h where it takes the text and by
// the loop below elsewhere. One function for each, so that the loop without a kernel keeps all
// that it needs in registers.
template <VectorKernels KERNEL>
void SingleByteFromUtf8(const SingleByteTable& t, Cursor* c, char substitute) {
  // No character gives more than one byte: while there is room, the next character fits.
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  // With a kernel: where it stopped, plus the bytes of its block (16, or 32 with AVX2), which
  // the loop below takes before the kernel is tried again.
  [[maybe_unused]] const uint8_t* kernel_from = in;
  while (in < in_end && out < out_end) {
#if defined(QB_SSSE3_KERNELS)
    if (KERNEL == VectorKernels::AVX2 && in >= kernel_from && in_end - in >= 32 &&
        out_end - out >= 32) {
      Utf8ToSingleByteAvx2(t.below_800, &in, in_end, &out, out_end);
      kernel_from = in + 32;
      continue;
    }
    if (KERNEL != VectorKernels::NONE && in >= kernel_from && in_end - in >= 16 &&
        out_end - out >= 16) {
      Utf8ToSingleByteSsse3(t.below_800, &in, in_end, &out, out_end);
      kernel_from = in + 16;
      continue;
    }
#endif
    if (t.ascii_identity && in_end - in >= 16 && out_end - out >= 16) {
      // The common characters in one loop, with sixteen bytes of source and of room left: no
      // room check per character, since none writes more bytes than it takes. ASCII goes
      // sixteen bytes at a time, a character of two bytes by its code point straight into
      // the page's array of them; anything else (a character that the page lacks among them)
      // the general way.
      const uint8_t* const run_start = in;
      const uint8_t* stop = std::min(in_end - 16, in + (out_end - 16 - out));
      if (KERNEL != VectorKernels::NONE) stop = std::min(stop, kernel_from);
      const uint16_t* const below_800 = t.below_800;
      while (in <= stop) {
        const uint32_t lead = in[0];
        if (lead < 0x80) {
          CopyAsciiPrefix16(&in, &out);
          continue;
        }
        const uint32_t next = in[1];
        if (lead - 0xC2 > 0xDF - 0xC2 || (next & 0xC0) != 0x80) break;
        const uint32_t byte = below_800[(lead & 0x1F) << 6 | (next & 0x3F)];
        if (byte == 0) break;
        *out++ = static_cast<char>(byte - 1);
        in += 2;
      }
      if (in != run_start) continue;
    }
    if (t.ascii_identity && *in < 0x80 && in_end - in >= 16 && out_end - out >= 16) {
      CopyAsciiPrefix16(&in, &out);
      continue;
    }
    uint32_t code;
    int len;
    if (in[0] >= 0xC2 && in[0] <= 0xDF && in_end - in >= 2 && (in[1] & 0xC0) == 0x80) {
      // The two-byte form, the commonest in the text of a single-byte code page.
      code = static_cast<uint32_t>(in[0] & 0x1F) << 6 | (in[1] & 0x3F);
      len = 2;
    } else {
      len = qb::utf8::ReadCharacter(in, in_end, &code);
      if (len == qb::utf8::CUT) break;
    }
    const int byte = len > 0 ? t.FromCode(code) : -1;
    if (byte >= 0) {
      *out++ = static_cast<char>(byte);
    } else {
      if (len > 0) {
        c->NoteUnmapped(out);
      } else {
        c->NoteInvalid(out);
      }
      *out++ = substitute;
    }
    in += len > 0 ? len : 1;
  }
  c->in = in;
  c->out = out;
}

}  // namespace

void TableFromUtf8(const SingleByteTable& t, Cursor* c, char substitute, VectorKernels kernels) {
  // A kernel pays where most characters are beyond ASCII; in text of a Latin script, with a
  // letter beyond ASCII now and then, the loop alone is about as fast, and the choice is made
  // for each call by its first 256 bytes.
  if (kernels == VectorKernels::NONE || !t.ascii_identity || !MostlyBeyondAscii(c->in, c->in_end)) {
    SingleByteFromUtf8<VectorKernels::NONE>(t, c, substitute);
  } else if (kernels == VectorKernels::AVX2) {
    SingleByteFromUtf8<VectorKernels::AVX2>(t, c, substitute);
  } else {
    SingleByteFromUtf8<VectorKernels::SSSE3>(t, c, substitute);
  }
}

bool LoneAsciiCommon(const uint8_t* in, const uint8_t* in_end) {
  // A bit for each byte of 0x80 or above among the sample, sixteen at a time, in two words.
  const size_t n = std::min<size_t>(128, static_cast<size_t>(in_end - in)) / 16 * 16;
  if (n < 64) return false;
  uint64_t high[2] = {0, 0};
  for (size_t i = 0; i < n; i += 16) high[i / 64] |= uint64_t{HighBits16(in + i)} << (i % 64);
  size_t lone = 0;
  for (const uint64_t h : high) {
    lone += static_cast<size_t>(__builtin_popcountll(~h & h << 1 & h >> 1));
  }
  return lone * 32 >= n;
}

namespace {

// UTF-8 into "S-JIS", "EUC Japanese" or "EUC Korean". With LONE_ASCII, a byte of ASCII right
// after a character of three bytes goes out with it, with no branch on whether there is one:
// where such bytes are common that branch is a guess that often fails; where they are rare, the
// step is faster without (the next character's place then waits for no byte of this one).
template <bool LONE_ASCII>
status_t MultiByteFromUtf8By(uint32 id, const MultiByteWritingTable& t, Cursor* c,
                             char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end) {
    if (t.ascii_identity && out_end - out >= 16 && in_end - in >= 16) {
      // The common characters in one loop, with room for sixteen bytes of output and input
      // left to load: no room or length check per character. ASCII goes sixteen bytes at a
      // time; two- and three-byte characters that the page has go through the tables (a form
      // of length 0, for a character that the page lacks or bytes that are not one, sends the
      // character the general way, as does anything else).
      const uint8_t* const run_start = in;
      // No character writes more than one and a half bytes for each byte that it takes (two
      // bytes of UTF-8 may become three of "EUC Japanese"), so that `out` stays within the room
      // while `in` is at most `stop`.
      const uint8_t* const stop =
          std::min(in_end - 16, in + (out_end - 16 - out) * 2 / 3);
      // The table's parts in locals: the stores through `out` may alias anything.
      const WriteForm* const forms = t.forms;
      const WriteForm* const three_byte_forms = t.three_byte_forms;
      while (in <= stop) {
        const uint32_t lead = in[0];
        if (lead < 0x80) {
          CopyAsciiPrefix16(&in, &out);
          continue;
        }
        // The character's bytes in one load, the lead in the low byte.
        const uint32_t bytes = LoadLittleEndian32(in);
        // The form in one load too, stored whole; its length is its last byte.
        uint32_t form;
        size_t len;
        if ((bytes & 0xC0C0F0) == 0x8080E0) {
          // Shaped as three bytes: an overlong form or a surrogate finds a form of length 0.
          std::memcpy(&form, &three_byte_forms[ThreeByteKey(bytes)], 4);
          len = 3;
        } else if (lead - 0xC2 <= 0xDF - 0xC2 && (bytes & 0xC000) == 0x8000) {
          std::memcpy(&form, &forms[(lead & 0x1F) << 6 | (bytes >> 8 & 0x3F)], 4);
          len = 2;
        } else {
          break;
        }
        const size_t form_len = FormLength(form);
        if (form_len == 0) break;
        std::memcpy(out, &form, 4);
        out += form_len;
        if (LONE_ASCII) {
          // The byte after a character of three bytes is the fourth of `bytes`; it is written
          // in any case (the room allows) and counted when it is ASCII.
          const size_t next = len == 3 ? (bytes >> 31 ^ 1) : 0;
          *out = static_cast<char>(bytes >> 24);
          out += next;
          in += next;
        }
        in += len;
      }
      if (in != run_start) continue;
    }
    const ptrdiff_t room = out_end - out;
    if (t.ascii_identity && *in < 0x80 && in_end - in >= 16 && room >= 16) {
      CopyAsciiPrefix16(&in, &out);
      continue;
    }
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::CUT) break;
    if (len < 0) {
      if (room < 1) break;
      c->NoteInvalid(out);
      *out++ = substitute;
      ++in;
      continue;
    }
    if (code > 0xFFFF) {
      c->in = in;
      c->out = out;
      const int err = IconvCharacterFromUtf8(id, c, in + len);
      // Written as nothing at all (the tag characters), it is lost like one the page lacks.
      if (err == 0 && c->out != out) {
        out = c->out;
        in += len;
        continue;
      }
      c->out = out;
      if (err == E2BIG || room < 1) break;
      c->NoteUnmapped(out);
      *out++ = substitute;
      in += len;
      continue;
    }
    const WriteForm form = t.Form(code);
    if (form.len == 0) {
      if (room < 1 || room < form.bytes[0]) break;
      c->NoteUnmapped(out);
      *out++ = substitute;
    } else if (room >= 4) {
      std::memcpy(out, &form, 4);
      out += form.len;
    } else if (room >= form.len) {
      std::memcpy(out, form.bytes, form.len);
      out += form.len;
    } else {
      break;
    }
    in += len;
  }
  c->in = in;
  c->out = out;
  return B_OK;
}

}  // namespace

status_t MultiByteFromUtf8(uint32 id, const MultiByteWritingTable& t, Cursor* c, char substitute,
                           bool lone_ascii) {
  if (lone_ascii) return MultiByteFromUtf8By<true>(id, t, c, substitute);
  return MultiByteFromUtf8By<false>(id, t, c, substitute);
}

}  // namespace encoding_internal
