/*
 * Finds a buffer's line style by scanning to its first line break, and leaves UTF-8 classes and
 * whole-file judgements to the functions of core/judgement.h.
 */
#include "core/sniff.h"

#include "core/judgement.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

}  // namespace

int32_t TipoLineas(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return LINEAS_DESCONOCIDAS;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] == LF) return LINEAS_UNIX;
    // The bound is tested first, so a CR in the last place never reads past the buffer; "a\r\nb"
    // stops at i = 1 and gives LINEAS_WINDOWS.
    if (p[i] == CR) return (i + 1 < count && p[i + 1] == LF) ? LINEAS_WINDOWS : LINEAS_MAC;
  }
  return LINEAS_DESCONOCIDAS;
}

uint32_t JuegoCaracteres(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return CODEPAGE_DESCONOCIDO;
  return JudgeUtf8Class(bytes, count);
}

bool TipoFichero(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class) {
  return SniffFile(entry, line_style, code_page_class, nullptr);
}

bool SniffFile(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class,
               bool* utf16_mark) {
  FileJudgement judgement;
  // Returns before any output is assigned; past here `line_style` and `code_page_class` are
  // written unchecked, so neither may be null.
  if (!JudgeFile(entry, &judgement)) return false;
  *line_style = judgement.line_style;
  *code_page_class = judgement.code_page_class;
  if (utf16_mark != nullptr) *utf16_mark = judgement.utf16_mark;
  return true;
}
