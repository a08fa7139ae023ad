// The entry points of the code-page primitives: their arguments checked, a text's start (the
// marks) and end, and the choice of the path for each code page (a table, "UNICODE" directly,
// or iconv itself) and of the processor's kernels. The paths are in files of their own:
// TablePaths, Utf16Paths, JisPaths, BetweenPaths, IconvPath with Iso2022 for the shift state of
// "JIS", and Ssse3Kernels.
#include "platform/encoding/UTF8.h"

#include <cstring>

#include "platform/encoding/BetweenPaths.h"
#include "platform/encoding/ChinesePages.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"
#include "platform/encoding/IconvPath.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/JisPaths.h"
#include "platform/encoding/Ssse3Kernels.h"
#include "platform/encoding/TablePaths.h"
#include "platform/encoding/Utf16Paths.h"

using encoding_internal::ChinesePageFromUtf8;
using encoding_internal::ChinesePageTable;
using encoding_internal::ChinesePageTableFor;
using encoding_internal::ChinesePageToUtf8;
using encoding_internal::ChinesePageWritingTableFor;
using encoding_internal::ComposedTable;
using encoding_internal::ComposedTableFor;
using encoding_internal::ConvertBetween;
using encoding_internal::Cursor;
using encoding_internal::EndChinesePage;
using encoding_internal::EndBreaks;
using encoding_internal::IconvFromUtf8;
using encoding_internal::IconvToUtf8;
using encoding_internal::IsSingleByte;
using encoding_internal::JisFromUtf8;
using encoding_internal::JisToUtf8;
using encoding_internal::LoneAsciiCommon;
using encoding_internal::MultiByteFromUtf8;
using encoding_internal::MultiByteTable;
using encoding_internal::MultiByteTableFor;
using encoding_internal::MultiByteToUtf8;
using encoding_internal::MultiByteWritingTable;
using encoding_internal::MultiByteWritingTableFor;
using encoding_internal::ReturnToAscii;
using encoding_internal::ServesBetween;
using encoding_internal::SingleByteTable;
using encoding_internal::SingleByteTableFor;
using encoding_internal::STATE_BEGUN;
using encoding_internal::SubstituteBetween;
using encoding_internal::TableBetween;
using encoding_internal::TableFromUtf8;
using encoding_internal::TableToUtf8;
using encoding_internal::UnicodeToUtf8;
using encoding_internal::VectorKernels;
using encoding_internal::WriteUnicode;

namespace {

// The one choice of kernel: whether the processor has what the kernels of Ssse3Kernels.h are
// built for, SSSE3's byte shuffle and POPCNT (without which each count would be a call into the
// runtime library). Asked once; the portable paths run where it has not.
bool HaveSsse3Kernels() {
#if defined(QB_SSSE3_KERNELS)
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0 && __builtin_cpu_supports("popcnt") != 0;
  }();
  return have;
#else
  return false;
#endif
}

// The kernels that the processor runs, of those built: the kernels of HaveSsse3Kernels, and with
// AVX2 the one built for it too. Asked once.
VectorKernels KernelsOfThisProcessor() {
#if defined(QB_SSSE3_KERNELS)
  static const VectorKernels kernels = [] {
    if (!HaveSsse3Kernels()) return VectorKernels::NONE;
    return __builtin_cpu_supports("avx2") != 0 ? VectorKernels::AVX2 : VectorKernels::SSSE3;
  }();
  return kernels;
#else
  return VectorKernels::NONE;
#endif
}

// At the start of a text, steps over a UTF-8 byte-order mark. False when the source is too
// short to tell whether it starts with one.
bool SkipUtf8Mark(Cursor* c) {
  static const uint8_t UTF8_MARK[3] = {0xEF, 0xBB, 0xBF};
  const size_t avail = static_cast<size_t>(c->in_end - c->in);
  const size_t n = avail < 3 ? avail : 3;
  if (std::memcmp(c->in, UTF8_MARK, n) != 0) return true;
  if (n < 3) return false;
  c->in += 3;
  return true;
}

// Ends a text being written: "JIS" writes its return to ASCII, "Big5" the letter it held back.
status_t EndText(uint32 id, char* dst, int32* dstLen, int32* state) {
  if (id == B_JIS_CONVERSION) return ReturnToAscii(dst, dstLen, state);
  if (id == B_BIG5_CONVERSION) {
    if (const ChinesePageTable* t = ChinesePageWritingTableFor(id))
      return EndChinesePage(*t, dst, dstLen, state);
  }
  *dstLen = 0;
  return B_OK;
}

bool ValidArguments(uint32 id, const char* src, const int32* srcLen, const char* dst,
                    const int32* dstLen, const int32* state) {
  return id < B_CONVERSION_COUNT && src != nullptr && srcLen != nullptr && dstLen != nullptr &&
         state != nullptr && *srcLen >= 0 && *dstLen >= 0 && (dst != nullptr || *dstLen == 0);
}

// Refuses bad arguments: nothing consumed, nothing produced.
status_t Refuse(int32* srcLen, int32* dstLen) {
  if (srcLen != nullptr) *srcLen = 0;
  if (dstLen != nullptr) *dstLen = 0;
  return B_BAD_VALUE;
}

// Converts through the code page's table, or through iconv where it has none, then reports what
// was consumed and produced and marks the text as begun once anything was taken.
template <typename ByTable, typename ByIconv>
status_t Run(uint32 id, Cursor* c, const char* src, char* dst, int32* srcLen, int32* dstLen,
             int32* state, ByTable by_table, ByIconv by_iconv) {
  status_t status = B_OK;
  if (IsSingleByte(id)) {
    const SingleByteTable* t = SingleByteTableFor(id);
    if (t == nullptr) {
      status = B_ERROR;
    } else {
      by_table(*t);
    }
  } else {
    status = by_iconv();
  }
  *srcLen = static_cast<int32>(c->in - reinterpret_cast<const uint8_t*>(src));
  *dstLen = static_cast<int32>(c->out - dst);
  if (*srcLen > 0) *state |= STATE_BEGUN;
  return status;
}

}  // namespace

status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
                         int32* dstLen, int32* state, char substitute,
                         SubstituteCount* substitutes, const LineBreakRewrite* line_breaks) {
  if (substitutes != nullptr) *substitutes = SubstituteCount();
  if (line_breaks != nullptr && srcEncoding != B_UNICODE_CONVERSION) {
    return Refuse(srcLen, dstLen);
  }
  if (src == nullptr && line_breaks != nullptr && dstLen != nullptr && state != nullptr &&
      *dstLen >= 0 && (dst != nullptr || *dstLen == 0)) {
    if (srcLen != nullptr) *srcLen = 0;
    return EndBreaks(*line_breaks, dst, dstLen, state, 1) ? B_OK : B_BUFFER_OVERFLOW;
  }
  if (!ValidArguments(srcEncoding, src, srcLen, dst, dstLen, state)) {
    return Refuse(srcLen, dstLen);
  }
  // No destination comes with no room; iconv and memcpy take no null pointer even then.
  char none;
  if (dst == nullptr) dst = &none;
  Cursor c{reinterpret_cast<const uint8_t*>(src), reinterpret_cast<const uint8_t*>(src) + *srcLen,
           dst, dst + *dstLen, dst, substitutes};
  return Run(
      srcEncoding, &c, src, dst, srcLen, dstLen, state,
      [&](const SingleByteTable& t) { TableToUtf8(t, &c, substitute, HaveSsse3Kernels()); },
      [&] {
        if (srcEncoding == B_UNICODE_CONVERSION) {
          return UnicodeToUtf8(&c, state, substitute, line_breaks, HaveSsse3Kernels());
        }
        if (const ChinesePageTable* t = ChinesePageTableFor(srcEncoding)) {
          ChinesePageToUtf8(*t, &c, substitute);
          return B_OK;
        }
        // A multi-byte code page without shift states reads through its rows, if it has them.
        if (const MultiByteTable* t = MultiByteTableFor(srcEncoding)) {
          MultiByteToUtf8(srcEncoding, *t, &c, substitute);
          return B_OK;
        }
        if (srcEncoding == B_JIS_CONVERSION) return JisToUtf8(&c, state, substitute);
        return IconvToUtf8(srcEncoding, &c, state, substitute);
      });
}

status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
                           int32* dstLen, int32* state, char substitute,
                           SubstituteCount* substitutes, const LineBreakRewrite* line_breaks) {
  if (substitutes != nullptr) *substitutes = SubstituteCount();
  if (line_breaks != nullptr && dstEncoding != B_UNICODE_CONVERSION) {
    return Refuse(srcLen, dstLen);
  }
  if (src == nullptr && dstEncoding < B_CONVERSION_COUNT && dstLen != nullptr &&
      state != nullptr && *dstLen >= 0 && (dst != nullptr || *dstLen == 0)) {
    if (srcLen != nullptr) *srcLen = 0;
    if (line_breaks != nullptr) {
      // "UNICODE" has no shift state: the held CR is all there is to end.
      return EndBreaks(*line_breaks, dst, dstLen, state, 2) ? B_OK : B_BUFFER_OVERFLOW;
    }
    return EndText(dstEncoding, dst, dstLen, state);
  }
  if (!ValidArguments(dstEncoding, src, srcLen, dst, dstLen, state)) {
    return Refuse(srcLen, dstLen);
  }
  char none;  // as in convert_to_utf8
  if (dst == nullptr) dst = &none;
  Cursor c{reinterpret_cast<const uint8_t*>(src), reinterpret_cast<const uint8_t*>(src) + *srcLen,
           dst, dst + *dstLen, dst, substitutes};
  if (*state == 0 && *srcLen > 0) {
    // At the start of the text: a UTF-8 byte-order mark is dropped, and "UNICODE" output gets
    // its own mark (so the one dropped becomes it). Too little of the text to tell a mark, or
    // too little room for the new one: nothing is taken yet.
    const bool unicode = dstEncoding == B_UNICODE_CONVERSION;
    if (!SkipUtf8Mark(&c) || (unicode && c.Room() < 2)) {
      *srcLen = 0;
      *dstLen = 0;
      return B_OK;
    }
    if (unicode) {
      *c.out++ = static_cast<char>(0xFF);
      *c.out++ = static_cast<char>(0xFE);
    }
    *state |= STATE_BEGUN;
  }
  return Run(
      dstEncoding, &c, src, dst, srcLen, dstLen, state,
      [&](const SingleByteTable& t) { TableFromUtf8(t, &c, substitute, KernelsOfThisProcessor()); },
      [&] {
        if (dstEncoding == B_UNICODE_CONVERSION) {
          WriteUnicode(&c, state, substitute, line_breaks, HaveSsse3Kernels());
          return B_OK;
        }
        if (const ChinesePageTable* t = ChinesePageWritingTableFor(dstEncoding)) {
          ChinesePageFromUtf8(*t, &c, state, substitute);
          return B_OK;
        }
        if (const MultiByteWritingTable* t = MultiByteWritingTableFor(dstEncoding)) {
          return MultiByteFromUtf8(dstEncoding, *t, &c, substitute,
                                   LoneAsciiCommon(c.in, c.in_end));
        }
        if (dstEncoding == B_JIS_CONVERSION) return JisFromUtf8(&c, state, substitute);
        return IconvFromUtf8(dstEncoding, &c, state, substitute);
      });
}

status_t convert_between(uint32 srcEncoding, uint32 dstEncoding, const char* src, int32* srcLen,
                         char* dst, int32* dstLen, int32* state, char substitute,
                         SubstituteCount* substitutes) {
  if (substitutes != nullptr) *substitutes = SubstituteCount();
  static const char NO_SOURCE[1] = {0};
  int32 none_taken = 0;
  const bool end = src == nullptr;
  if (end) {
    src = NO_SOURCE;
    if (srcLen == nullptr) srcLen = &none_taken;
    *srcLen = 0;
  }
  if (!ValidArguments(srcEncoding, src, srcLen, dst, dstLen, state) ||
      !ValidArguments(dstEncoding, src, srcLen, dst, dstLen, state) ||
      !(ServesBetween(srcEncoding, dstEncoding) ||
        (IsSingleByte(srcEncoding) && IsSingleByte(dstEncoding)))) {
    return Refuse(srcLen, dstLen);
  }
  char none;  // as in convert_to_utf8
  if (dst == nullptr) dst = &none;
  Cursor c{reinterpret_cast<const uint8_t*>(src),
           reinterpret_cast<const uint8_t*>(src) + *srcLen,
           dst,
           dst + *dstLen,
           dst,
           substitutes};
  status_t status = B_OK;
  if (end) {
    status = SubstituteBetween(dstEncoding, &c, state, substitute);
  } else if (IsSingleByte(srcEncoding) && IsSingleByte(dstEncoding)) {
    const ComposedTable* t = ComposedTableFor(srcEncoding, dstEncoding);
    if (t == nullptr) {
      status = B_ERROR;
    } else {
      TableBetween(*t, &c, substitute, KernelsOfThisProcessor());
    }
  } else {
    status = ConvertBetween(srcEncoding, dstEncoding, &c, state, substitute, HaveSsse3Kernels());
  }
  *srcLen = static_cast<int32>(c.in - reinterpret_cast<const uint8_t*>(src));
  *dstLen = static_cast<int32>(c.out - dst);
  if (*srcLen > 0) *state |= STATE_BEGUN;
  return status;
}
