#include "core/conversion.h"

#include <algorithm>
#include <cstring>

#include "platform/encoding/UTF8.h"

static_assert(UNICODE_CODE_PAGE == B_UNICODE_CONVERSION);

namespace {

bool IsKnownCodePage(CodePageId c) { return c == CODEPAGE_UTF8 || c < B_CONVERSION_COUNT; }

// The encoding layer's name for a line style; false for none of the three.
bool BreaksOf(int32_t lines, LineBreaks* breaks) {
  switch (lines) {
    case LINEAS_UNIX:
      *breaks = LineBreaks::LF;
      return true;
    case LINEAS_WINDOWS:
      *breaks = LineBreaks::CRLF;
      return true;
    case LINEAS_MAC:
      *breaks = LineBreaks::CR;
      return true;
    default:
      return false;
  }
}

// Converting through UTF-8 one stretch at a time: each stretch of UTF-8 is kept small enough
// that its conversion into the target is sure to fit into what room is left. No character takes
// more than four bytes of target per byte of UTF-8 ("JIS": a return to ASCII before a one-byte
// character), plus a byte-order mark at the start.
constexpr int32_t TARGET_FACTOR = 4;
constexpr int32_t TARGET_EXTRA = 8;

int32_t Utf8Stretch(int32_t room, int32_t utf8_capacity) {
  return std::min(utf8_capacity, (room - TARGET_EXTRA) / TARGET_FACTOR);
}

constexpr int32_t UTF8_CAPACITY = 4096;

}  // namespace

int32_t ConvierteJuegoCaracteres(const char* in, int32_t count, char* out, int32_t capacity,
                                 int32_t state, int32_t source, int32_t target) {
  if (in == nullptr || out == nullptr || count <= 0 || capacity <= 0) return 0;
  // A conversion of its own for the block: it starts from the caller's state word whatever an
  // earlier block left, and a character that the block cuts off is dropped, not carried. The
  // next block starts from the caller's state word too, so the block has to end in the target's
  // initial shift state; when there is no room left for that, the block is converted again with
  // that room kept free.
  int32_t reserve = 0;
  for (;;) {
    TextConverter converter(static_cast<CodePageId>(source), static_cast<CodePageId>(target));
    if (converter.InitCheck() != B_OK) return 0;
    const int32_t written = converter.Convert(in, count, nullptr, out, capacity - reserve, state);
    const int32_t end = converter.EndShift(out + written, capacity - written);
    if (end >= 0) return written + end;
    if (reserve != 0 || capacity <= B_CONVERSION_MAX_OUTPUT) return written;
    reserve = B_CONVERSION_MAX_OUTPUT;
  }
}

struct TextConverter::Impl {
  // BETWEEN: two code pages that convert_between serves, straight from one into the other.
  enum Mode { COPY, SOURCE_UTF8, TARGET_UTF8, BETWEEN, THROUGH_UTF8 };
  // Which side's conversion rewrites the line breaks, if any: the "UNICODE" source as it is
  // read, or the "UNICODE" target as it is written.
  enum Fold { NO_FOLD, FOLD_SOURCE, FOLD_TARGET };

  CodePageId source;
  CodePageId target;
  Mode mode = COPY;
  int32_t init = B_OK;
  Fold fold = NO_FOLD;
  LineBreakRewrite breaks{LineBreaks::LF, LineBreaks::LF};

  const LineBreakRewrite* SourceBreaks() const {
    return fold == FOLD_SOURCE ? &breaks : nullptr;
  }
  const LineBreakRewrite* TargetBreaks() const {
    return fold == FOLD_TARGET ? &breaks : nullptr;
  }
  // The primitives' state words, one per side of UTF-8.
  int32_t source_state = 0;
  int32_t target_state = 0;
  // Whether any of the text has been handed in.
  bool seen = false;
  // Source bytes of a character cut off at the end of a block.
  char cut[16];
  int32_t cut_len = 0;
  // UTF-8 already converted from the source and not yet into the target (THROUGH_UTF8 only).
  char utf8[UTF8_CAPACITY];
  int32_t utf8_pos = 0;
  int32_t utf8_len = 0;
  // The offset in `utf8` of the text's first substitute for an invalid source byte, until it
  // has been written to the output; -1 otherwise.
  int32_t utf8_invalid_at = -1;
  // What the substitutes stood for, and the output of the call in hand, from which the first of
  // each kind is placed.
  Tally substitutes;
  const char* call_output = nullptr;

  void BeginCall(const char* out) {
    call_output = out;
    substitutes.first_invalid_at = substitutes.first_unmapped_at = -1;
  }

  // A primitive that wrote into `out` counted these.
  void Count(const SubstituteCount& s, const char* out) {
    if (s.invalid > 0) {
      if (substitutes.invalid == 0)
        substitutes.first_invalid_at = static_cast<int32_t>(out - call_output) + s.first_invalid;
      substitutes.invalid += s.invalid;
    }
    if (s.unmapped > 0) {
      if (substitutes.unmapped == 0)
        substitutes.first_unmapped_at = static_cast<int32_t>(out - call_output) + s.first_unmapped;
      substitutes.unmapped += s.unmapped;
    }
  }

  void CountInvalid(const char* at) {
    if (substitutes.invalid++ == 0)
      substitutes.first_invalid_at = static_cast<int32_t>(at - call_output);
  }

  // The room below which a conversion may stop short because the output is full. With this
  // much room left, a stop short of the input's end means that the input ends inside a
  // character.
  int32_t Slack() const {
    return mode == THROUGH_UTF8 ? TARGET_FACTOR * B_CONVERSION_MAX_OUTPUT + TARGET_EXTRA
                                : B_CONVERSION_MAX_OUTPUT;
  }

  // Writes pending UTF-8 up to utf8[up_to] into the target; returns the bytes written.
  int32_t DrainUpTo(int32_t up_to, char* out, int32_t room) {
    int32_t consumed = up_to - utf8_pos;
    int32_t written = room;
    SubstituteCount s;
    convert_from_utf8(target, utf8 + utf8_pos, &consumed, out, &written, &target_state,
                      SUBSTITUTE_BYTE, &s, TargetBreaks());
    Count(s, out);
    utf8_pos += consumed;
    return written;
  }

  // Writes pending UTF-8 into the target; returns the bytes written. The first substitute for an
  // invalid source byte is placed where its own conversion lands: the UTF-8 before it is
  // converted on its own first.
  int32_t Drain(char* out, int32_t room) {
    if (utf8_pos == utf8_len) return 0;
    int32_t written = 0;
    const int32_t invalid = utf8_invalid_at;
    if (invalid >= utf8_pos) {
      if (invalid > utf8_pos) written = DrainUpTo(invalid, out, room);
      if (utf8_pos < invalid) return written;
    }
    char* const where = out + written;
    written += DrainUpTo(utf8_len, where, room - written);
    if (invalid >= 0 && utf8_pos > invalid) {
      substitutes.first_invalid_at = static_cast<int32_t>(where - call_output);
      utf8_invalid_at = -1;
    }
    if (utf8_pos == utf8_len) utf8_pos = utf8_len = 0;
    return written;
  }

  bool Pending() const { return utf8_pos != utf8_len; }

  // Returns a stateful target to its initial shift state: the bytes written, or -1 (nothing
  // written) when they do not fit into `room`. Straight from page to page the one state word
  // holds the shift set of a "JIS" target, and the letter that a "Big5" target holds back, as
  // convert_from_utf8 keeps them, so it ends the same way.
  int32_t EndShift(char* out, int32_t room) {
    int32_t* state = &target_state;
    if (mode == BETWEEN && (target == B_JIS_CONVERSION || target == B_BIG5_CONVERSION)) {
      state = &source_state;
    } else if (mode != SOURCE_UTF8 && mode != THROUGH_UTF8) {
      return 0;
    }
    int32_t written = room;
    if (convert_from_utf8(target, nullptr, nullptr, out, &written, state) != B_OK) return -1;
    return written;
  }

  // Converts from `in` as far as the room allows; *consumed tells how much was taken.
  int32_t Step(const char* in, int32_t n, int32_t* consumed, char* out, int32_t room) {
    *consumed = 0;
    if (n <= 0 || room <= 0) return 0;
    int32_t step_consumed = n;
    int32_t step_written = room;
    SubstituteCount s;
    switch (mode) {
      case COPY:
        step_written = std::min(n, room);
        std::memcpy(out, in, static_cast<size_t>(step_written));
        *consumed = step_written;
        return step_written;
      case SOURCE_UTF8:
        convert_from_utf8(target, in, &step_consumed, out, &step_written, &target_state,
                          SUBSTITUTE_BYTE, &s, TargetBreaks());
        Count(s, out);
        *consumed = step_consumed;
        return step_written;
      case TARGET_UTF8:
        convert_to_utf8(source, in, &step_consumed, out, &step_written, &source_state,
                        SUBSTITUTE_BYTE, &s, SourceBreaks());
        Count(s, out);
        *consumed = step_consumed;
        return step_written;
      case BETWEEN:
        convert_between(source, target, in, &step_consumed, out, &step_written, &source_state,
                        SUBSTITUTE_BYTE, &s);
        Count(s, out);
        *consumed = step_consumed;
        return step_written;
      case THROUGH_UTF8:
        break;
    }
    int32_t written = 0;
    while (*consumed < n) {
      if (Pending()) {
        written += Drain(out + written, room - written);
        if (Pending()) break;
      }
      const int32_t stretch = Utf8Stretch(room - written, UTF8_CAPACITY);
      if (stretch < B_CONVERSION_MAX_OUTPUT) break;
      step_consumed = n - *consumed;
      int32_t utf8_written = stretch;
      convert_to_utf8(source, in + *consumed, &step_consumed, utf8, &utf8_written, &source_state,
                      SUBSTITUTE_BYTE, &s, SourceBreaks());
      if (step_consumed == 0 && utf8_written == 0) break;
      *consumed += step_consumed;
      utf8_pos = 0;
      utf8_len = utf8_written;
      if (s.invalid > 0) {
        // Its place in the output is known once the UTF-8 before it has been converted.
        if (substitutes.invalid == 0) utf8_invalid_at = s.first_invalid;
        substitutes.invalid += s.invalid;
      }
      written += Drain(out + written, room - written);
    }
    return written;
  }

  // Where the source's line breaks are rewritten: a CR that the source side holds back is
  // written into the target, now that what follows it is known to be no LF. The bytes written,
  // or -1 (nothing written) when they do not fit into `room`.
  int32_t EndSourceBreaks(char* out, int32_t room) {
    if (fold != FOLD_SOURCE) return 0;
    char held[4];
    int32_t held_len = sizeof held;
    int32_t state = source_state;
    if (convert_to_utf8(source, nullptr, nullptr, held, &held_len, &state, SUBSTITUTE_BYTE,
                        nullptr, &breaks) != B_OK) {
      return -1;
    }
    if (held_len == 0 || mode == TARGET_UTF8) {
      if (held_len > room) return -1;
      std::memcpy(out, held, static_cast<size_t>(held_len));
      source_state = state;
      return held_len;
    }
    int32_t consumed = held_len;
    int32_t written = room;
    convert_from_utf8(target, held, &consumed, out, &written, &target_state, SUBSTITUTE_BYTE);
    if (consumed != held_len) return -1;
    source_state = state;
    return written;
  }

  // One substitute in the target code page, for a source byte that starts no character; 0 when
  // it does not fit.
  int32_t Substitute(char* out, int32_t room) {
    // Room for a held CR and the substitute alike, whatever the target, or for neither.
    if (fold == FOLD_SOURCE && room < B_CONVERSION_MAX_OUTPUT) return 0;
    const int32_t before = EndSourceBreaks(out, room);
    if (before < 0) return 0;
    out += before;
    room -= before;
    if (mode == BETWEEN) {
      int32_t written = room;
      SubstituteCount s;
      convert_between(source, target, nullptr, nullptr, out, &written, &source_state,
                      SUBSTITUTE_BYTE, &s);
      Count(s, out);
      return before + written;
    }
    if (mode == COPY || mode == TARGET_UTF8) {
      if (room < 1) return before;
      CountInvalid(out);
      *out = SUBSTITUTE_BYTE;
      return before + 1;
    }
    static const char SUBSTITUTE[1] = {SUBSTITUTE_BYTE};
    int32_t consumed = 1;
    int32_t written = room;
    convert_from_utf8(target, SUBSTITUTE, &consumed, out, &written, &target_state,
                      SUBSTITUTE_BYTE, nullptr, TargetBreaks());
    if (consumed != 1) return before;
    CountInvalid(out);
    return before + written;
  }
};

TextConverter::TextConverter(CodePageId source, CodePageId target)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.source = source;
  d.target = target;
  if (!IsKnownCodePage(source) || !IsKnownCodePage(target)) {
    d.init = B_BAD_VALUE;
    return;
  }
  if (source == target) {
    d.mode = Impl::COPY;
  } else if (source == CODEPAGE_UTF8) {
    d.mode = Impl::SOURCE_UTF8;
  } else if (target == CODEPAGE_UTF8) {
    d.mode = Impl::TARGET_UTF8;
  } else {
    // Two code pages that the primitives convert straight from one into the other go so; the
    // rest through UTF-8.
    char empty[1];
    int32_t consumed = 0;
    int32_t written = 0;
    int32_t state = 1;
    d.mode = convert_between(source, target, empty, &consumed, empty, &written, &state) == B_OK
                 ? Impl::BETWEEN
                 : Impl::THROUGH_UTF8;
  }
  // An empty conversion on each side opens its converter now, so that a missing one shows
  // here and not halfway through a file.
  char empty[1];
  int32_t state = 1;
  int32_t consumed = 0;
  int32_t written = 0;
  if (d.mode == Impl::TARGET_UTF8 || d.mode == Impl::THROUGH_UTF8) {
    const status_t s = convert_to_utf8(source, empty, &consumed, empty, &written, &state);
    if (s != B_OK) d.init = s;
  }
  if (d.mode == Impl::SOURCE_UTF8 || d.mode == Impl::THROUGH_UTF8) {
    const status_t s = convert_from_utf8(target, empty, &consumed, empty, &written, &state);
    if (s != B_OK) d.init = s;
  }
}

TextConverter::TextConverter(CodePageId source, CodePageId target, int32_t source_lines,
                             int32_t target_lines)
    : TextConverter(source, target) {
  Impl& d = *impl_;
  if (d.init != B_OK) return;
  if (!BreaksOf(source_lines, &d.breaks.from) || !BreaksOf(target_lines, &d.breaks.to) ||
      (source != UNICODE_CODE_PAGE && target != UNICODE_CODE_PAGE)) {
    d.init = B_BAD_VALUE;
    return;
  }
  if (source_lines == target_lines) return;
  // The line breaks are rewritten on the way through UTF-8.
  if (d.mode == Impl::BETWEEN) d.mode = Impl::THROUGH_UTF8;
  if (source == UNICODE_CODE_PAGE) {
    d.fold = Impl::FOLD_SOURCE;
    // From "UNICODE" to itself the units are read and written again, not copied.
    if (d.mode == Impl::COPY) d.mode = Impl::THROUGH_UTF8;
  } else {
    d.fold = Impl::FOLD_TARGET;
  }
}

TextConverter::~TextConverter() = default;

int32_t TextConverter::InitCheck() const { return impl_->init; }

int32_t TextConverter::EndShift(char* out, int32_t capacity) {
  Impl& d = *impl_;
  if (d.init != B_OK) return 0;
  if (out == nullptr || capacity < 0) return -1;
  return d.EndShift(out, capacity);
}

int32_t TextConverter::Convert(const char* in, int32_t count, int32_t* consumed, char* out,
                               int32_t capacity, int32_t state) {
  Impl& d = *impl_;
  int32_t ignored = 0;
  if (consumed == nullptr) consumed = &ignored;
  *consumed = 0;
  int32_t written = 0;
  d.BeginCall(out);
  if (d.init != B_OK || in == nullptr || out == nullptr || count <= 0 || capacity <= 0)
    return 0;
  if (!d.seen) {
    // The text's first input starts from the caller's state word; anything but 0 hands in the
    // middle of a text, where no byte-order mark is looked for. Once the text's first bytes have
    // been seen, the converter knows for itself where its start is (a mark may be cut by the end
    // of a first block).
    d.source_state = state;
    d.target_state = state;
  }
  d.seen = true;

  if (d.Pending()) {
    written += d.Drain(out, capacity);
    if (d.Pending()) return written;
  }

  if (d.cut_len > 0) {
    // Complete the character cut off last time with the first bytes of this input.
    char joined[sizeof d.cut * 2];
    const int32_t k = std::min(count, static_cast<int32_t>(sizeof joined) - d.cut_len);
    std::memcpy(joined, d.cut, static_cast<size_t>(d.cut_len));
    std::memcpy(joined + d.cut_len, in, static_cast<size_t>(k));
    int32_t step_consumed = 0;
    written += d.Step(joined, d.cut_len + k, &step_consumed, out + written, capacity - written);
    if (step_consumed >= d.cut_len) {
      *consumed = step_consumed - d.cut_len;
      d.cut_len = 0;
    } else {
      std::memmove(d.cut, d.cut + step_consumed, static_cast<size_t>(d.cut_len - step_consumed));
      d.cut_len -= step_consumed;
      const int32_t room = capacity - written;
      if (room < d.Slack()) {
        // The output is full.
      } else if (k == count && d.cut_len + count <= static_cast<int32_t>(sizeof d.cut)) {
        // Still not a whole character: keep this input too.
        std::memcpy(d.cut + d.cut_len, in, static_cast<size_t>(count));
        d.cut_len += count;
        *consumed = count;
      } else {
        // No character of the source is this long: its first byte cannot start one.
        const int32_t s = d.Substitute(out + written, room);
        if (s > 0) {
          written += s;
          std::memmove(d.cut, d.cut + 1, static_cast<size_t>(d.cut_len - 1));
          --d.cut_len;
        }
      }
      return written;
    }
  }

  if (*consumed < count) {
    int32_t step_consumed = 0;
    written += d.Step(in + *consumed, count - *consumed, &step_consumed, out + written,
                      capacity - written);
    *consumed += step_consumed;
    const int32_t tail = count - *consumed;
    if (tail > 0 && capacity - written >= d.Slack() && tail <= static_cast<int32_t>(sizeof d.cut)) {
      std::memcpy(d.cut, in + *consumed, static_cast<size_t>(tail));
      d.cut_len = tail;
      *consumed = count;
    }
  }
  return written;
}

int32_t TextConverter::Finish(char* out, int32_t capacity) {
  Impl& d = *impl_;
  d.BeginCall(out);
  if (d.init != B_OK || out == nullptr || capacity <= 0) return 0;
  int32_t written = d.Drain(out, capacity);
  const int32_t held = d.EndSourceBreaks(out + written, capacity - written);
  if (held > 0) written += held;
  // Each byte of a character that the text cut off is one substitute, as it would be inside
  // the text; a "UNICODE" source counts in two-byte units.
  int32_t substitutes = d.source == UNICODE_CODE_PAGE ? (d.cut_len + 1) / 2 : d.cut_len;
  for (; substitutes > 0; --substitutes) {
    const int32_t s = d.Substitute(out + written, capacity - written);
    if (s == 0) break;
    written += s;
  }
  const int32_t end = d.EndShift(out + written, capacity - written);
  if (end > 0) written += end;
  if (const LineBreakRewrite* breaks = d.TargetBreaks()) {
    int32_t held_len = capacity - written;
    if (convert_from_utf8(d.target, nullptr, nullptr, out + written, &held_len, &d.target_state,
                          SUBSTITUTE_BYTE, nullptr, breaks) == B_OK) {
      written += held_len;
    }
  }
  // Ready for a new text.
  d.source_state = d.target_state = 0;
  d.seen = false;
  d.cut_len = 0;
  d.utf8_pos = d.utf8_len = 0;
  d.utf8_invalid_at = -1;
  return written;
}

const TextConverter::Tally& TextConverter::Substitutes() const { return impl_->substitutes; }

bool TextConverter::MayWriteSubstitutes() const {
  const Impl& d = *impl_;
  if (d.init != B_OK || d.mode == Impl::COPY) return false;
  if (d.target != CODEPAGE_UTF8 && d.target != UNICODE_CODE_PAGE) return true;
  if (d.source == CODEPAGE_UTF8 || d.source == UNICODE_CODE_PAGE ||
      d.source == B_SJIS_CONVERSION || d.source == B_EUC_JAPANESE_CONVERSION ||
      d.source == B_JIS_CONVERSION || d.source == B_EUC_KOREAN_CONVERSION ||
      d.source == B_GB18030_CONVERSION || d.source == B_BIG5_CONVERSION) {
    return true;
  }
  // Every byte of the single-byte source, converted once.
  char bytes[256];
  for (int byte = 0; byte < 256; ++byte) bytes[byte] = static_cast<char>(byte);
  char utf8[256 * 4];
  int32_t consumed = sizeof bytes;
  int32_t written = sizeof utf8;
  int32_t state = 1;
  SubstituteCount count;
  if (convert_to_utf8(d.source, bytes, &consumed, utf8, &written, &state, SUBSTITUTE_BYTE,
                      &count) != B_OK) {
    return true;
  }
  return consumed != static_cast<int32_t>(sizeof bytes) || count.invalid != 0;
}
