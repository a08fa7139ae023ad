#include "platform/encoding/IconvPath.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

const iconv_t NO_HANDLE = reinterpret_cast<iconv_t>(-1);

// The iconv handles of one thread, opened on first use and kept until the thread ends, so that
// no conversion pays for iconv_open more than once per thread.
struct HandleCache {
  iconv_t to[B_CONVERSION_COUNT];
  iconv_t from[B_CONVERSION_COUNT];
  bool to_tried[B_CONVERSION_COUNT] = {};
  bool from_tried[B_CONVERSION_COUNT] = {};
  // Whether bytes 0x00 to 0x7F convert to themselves, so runs of them may be copied.
  bool to_ascii[B_CONVERSION_COUNT] = {};
  bool from_ascii[B_CONVERSION_COUNT] = {};

  ~HandleCache() {
    for (uint32 i = 0; i < B_CONVERSION_COUNT; ++i)
      if (to_tried[i] && to[i] != NO_HANDLE) iconv_close(to[i]);
    for (uint32 i = 0; i < B_CONVERSION_COUNT; ++i)
      if (from_tried[i] && from[i] != NO_HANDLE) iconv_close(from[i]);
  }

  static bool MapsAsciiToItself(iconv_t cd) {
    char in[128], out[256];
    for (int i = 0; i < 128; ++i) in[i] = static_cast<char>(i);
    char* ip = in;
    char* op = out;
    size_t il = sizeof in, ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return op - out == 128 && std::memcmp(in, out, 128) == 0;
  }

  iconv_t To(uint32 id, bool* ascii) {
    if (!to_tried[id]) {
      to_tried[id] = true;
      to[id] = iconv_open("UTF-8", IconvName(id));
      to_ascii[id] = to[id] != NO_HANDLE && id != B_JIS_CONVERSION && MapsAsciiToItself(to[id]);
    }
    *ascii = to_ascii[id];
    return to[id];
  }

  iconv_t From(uint32 id, bool* ascii) {
    if (!from_tried[id]) {
      from_tried[id] = true;
      from[id] = iconv_open(IconvName(id), "UTF-8");
      from_ascii[id] =
          from[id] != NO_HANDLE && id != B_JIS_CONVERSION && MapsAsciiToItself(from[id]);
    }
    *ascii = from_ascii[id];
    return from[id];
  }
};

thread_local HandleCache tls_handles;

// The thread's handle from the code page `id` into UTF-8, or from UTF-8 into it, reset to its
// initial state; NO_HANDLE when iconv lacks the converter. *ascii tells whether runs of ASCII
// may be copied past it.
iconv_t ResetHandle(uint32 id, bool to_utf8, bool* ascii) {
  iconv_t cd = to_utf8 ? tls_handles.To(id, ascii) : tls_handles.From(id, ascii);
  if (cd != NO_HANDLE) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return cd;
}

// The end of the stretch that iconv should take from p: just inside the next run of ASCII long
// enough to be worth copying (it holds eight bytes in a row at a stride from p). Shorter runs
// are left to iconv, as an extra call costs more than it saves. Two ASCII bytes in a row end a
// character in every code page served here (in Shift_JIS a byte below 0x80 can still be the
// second byte of a character, but not the byte after that).
const uint8_t* IconvWindowEnd(const uint8_t* p, const uint8_t* end) {
  for (const uint8_t* q = p; q + 8 <= end; q += 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if ((w & 0x8080808080808080ull) == 0) return q + 2;
  }
  return end;
}

// Copies the run of ASCII at the cursor, as far as it fits; false when the room ran out first.
bool CopyAscii(Cursor* c) {
  const size_t avail = static_cast<size_t>(c->in_end - c->in);
  size_t run = AsciiRun(c->in, avail < c->Room() ? avail : c->Room());
  std::memcpy(c->out, c->in, run);
  c->in += run;
  c->out += run;
  return !(c->Room() == 0 && c->in < c->in_end);
}

// Where the stretch that iconv should take next ends: after the run of ASCII at the cursor has
// been copied, when the code page maps ASCII to itself. Null when the room ran out first.
const uint8_t* NextStretch(Cursor* c, bool ascii) {
  if (!ascii) return c->in_end;
  if (!CopyAscii(c)) return nullptr;
  return IconvWindowEnd(c->in, c->in_end);
}

// Hands [c->in, window_end) to iconv. Returns 0 when the stretch converted, otherwise iconv's
// errno (the cursor then stands at the character that stopped it).
int RunIconv(iconv_t cd, Cursor* c, const uint8_t* window_end) {
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(c->in));
  size_t il = static_cast<size_t>(window_end - c->in);
  size_t ol = c->Room();
  const size_t r = iconv(cd, &ip, &il, &c->out, &ol);
  c->in = reinterpret_cast<const uint8_t*>(ip);
  return r == static_cast<size_t>(-1) ? errno : 0;
}

// Writes the substitute for one character through iconv's path, after a return to ASCII for
// "JIS", so that it reads as itself. False when it does not fit. `invalid` tells what it stands
// for: bytes that are not valid UTF-8, or a character that the code page lacks.
bool WriteSubstitute(uint32 id, iconv_t cd, Cursor* c, char substitute, bool invalid) {
  if (id == B_JIS_CONVERSION) {
    // Room for the return to ASCII and the substitute, whatever the set.
    if (c->Room() < 4) return false;
    size_t ol = c->Room();
    iconv(cd, nullptr, nullptr, &c->out, &ol);
  } else if (c->Room() < 1) {
    return false;
  }
  if (invalid) {
    c->NoteInvalid(c->out);
  } else {
    c->NoteUnmapped(c->out);
  }
  *c->out++ = substitute;
  return true;
}

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

}  // namespace

int DecodeSkip(uint32 id, const uint8_t* p, const uint8_t* end, int shift) {
  const ptrdiff_t avail = end - p;
  const uint8_t lead = p[0];
  const uint8_t next = avail >= 2 ? p[1] : 0;
  switch (id) {
    case B_SJIS_CONVERSION:
      if (!InRange(lead, 0x81, 0x9F) && !InRange(lead, 0xE0, 0xFC)) return 1;
      if (avail < 2) return 0;
      return InRange(next, 0x40, 0x7E) || InRange(next, 0x80, 0xFC) ? 2 : 1;
    case B_EUC_JAPANESE_CONVERSION:
      if (lead == 0x8F) {
        if (avail < 2) return 0;
        if (!InRange(next, 0xA1, 0xFE)) return 1;
        if (avail < 3) return 0;
        return InRange(p[2], 0xA1, 0xFE) ? 3 : 1;
      }
      if (lead != 0x8E && !InRange(lead, 0xA1, 0xFE)) return 1;
      if (avail < 2) return 0;
      return InRange(next, 0xA1, 0xFE) ? 2 : 1;
    case B_EUC_KOREAN_CONVERSION:
      if (!InRange(lead, 0xA1, 0xFE)) return 1;
      if (avail < 2) return 0;
      return InRange(next, 0xA1, 0xFE) ? 2 : 1;
    case B_JIS_CONVERSION:
      if ((shift != SHIFT_JIS1978 && shift != SHIFT_JIS1983) || !InRange(lead, 0x21, 0x7E)) {
        return 1;
      }
      if (avail < 2) return 0;
      return InRange(next, 0x21, 0x7E) ? 2 : 1;
    default:
      return 1;
  }
}

status_t IconvToUtf8(uint32 id, Cursor* c, int32* state, char substitute) {
  bool ascii = false;
  iconv_t cd = ResetHandle(id, true, &ascii);
  if (cd == NO_HANDLE) return B_ERROR;

  int shift = ShiftOf(*state);
  if (id == B_JIS_CONVERSION) EnterReadingShift(cd, shift);
  const uint8_t* followed = c->in;  // shift known up to here

  while (c->in < c->in_end) {
    const uint8_t* window_end = NextStretch(c, ascii);
    if (window_end == nullptr || c->in == c->in_end) break;
    const int err = RunIconv(cd, c, window_end);
    if (err == 0) continue;
    if (err == E2BIG) break;
    if (err == EINVAL) {
      if (window_end == c->in_end) break;  // the source ends inside a character
      // The character runs past the stretch: give iconv a little more of the source.
      const uint8_t* wider = c->in + 8 < c->in_end ? c->in + 8 : c->in_end;
      const int again = RunIconv(cd, c, wider);
      if (again == 0) continue;
      if (again == E2BIG) break;
      if (again == EINVAL && wider == c->in_end) break;
    }
    // An invalid or unmapped sequence at the cursor.
    if (id == B_JIS_CONVERSION) {
      shift = FollowShift(followed, c->in, shift);
      followed = c->in;
    }
    const int skip = DecodeSkip(id, c->in, c->in_end, shift);
    if (skip == 0 || c->Room() < 1) break;
    c->NoteInvalid(c->out);
    *c->out++ = substitute;
    c->in += skip;
  }
  if (id == B_JIS_CONVERSION) {
    shift = FollowShift(followed, c->in, shift);
    *state = WithShift(*state, shift);
  }
  return B_OK;
}

status_t IconvFromUtf8(uint32 id, Cursor* c, int32* state, char substitute) {
  bool ascii = false;
  iconv_t cd = ResetHandle(id, false, &ascii);
  if (cd == NO_HANDLE) return B_ERROR;

  int shift = ShiftOf(*state);
  if (id == B_JIS_CONVERSION) shift = EnterWritingShift(cd, shift);
  char* const out_start = c->out;

  while (c->in < c->in_end) {
    const uint8_t* window_end = NextStretch(c, ascii);
    if (window_end == nullptr || c->in == c->in_end) break;
    if (id == B_JIS_CONVERSION) {
      // Every ESC in "JIS" output starts a shift sequence, so that the shift state can be told
      // from the output alone, by a reader as by the next call: an ESC of the text itself would
      // be read as one, and becomes the substitute instead.
      if (*c->in == 0x1B) {
        if (!WriteSubstitute(id, cd, c, substitute, false)) break;
        ++c->in;
        continue;
      }
      const void* esc = std::memchr(c->in, 0x1B, static_cast<size_t>(window_end - c->in));
      if (esc != nullptr) window_end = static_cast<const uint8_t*>(esc);
    }
    int err = RunIconv(cd, c, window_end);
    if (err == 0) continue;
    if (err == E2BIG) break;
    // iconv also calls bytes incomplete that nothing to come can make a character of (E0 80,
    // F8), and a character that the stretch's end cuts off is followed by ASCII: only a
    // well-formed start that the source's end cuts off is left for the next call.
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(c->in, c->in_end, &code);
    if (len == qb::utf8::CUT) break;
    // A valid character that the target lacks is one substitute; an invalid byte is one.
    if (!WriteSubstitute(id, cd, c, substitute, len < 0)) break;
    c->in += len > 0 ? len : 1;
  }
  if (id == B_JIS_CONVERSION) {
    shift = FollowShift(reinterpret_cast<const uint8_t*>(out_start),
                        reinterpret_cast<const uint8_t*>(c->out), shift);
    *state = WithShift(*state, shift);
  }
  return B_OK;
}

int IconvCharacterFromUtf8(uint32 id, Cursor* c, const uint8_t* end) {
  bool ascii = false;
  iconv_t cd = ResetHandle(id, false, &ascii);
  return cd == NO_HANDLE ? EILSEQ : RunIconv(cd, c, end);
}

}  // namespace encoding_internal
