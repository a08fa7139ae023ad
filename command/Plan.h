// What the command does with one file, decided from its judgement and the settings given, before
// the file is touched.
#pragma once

#include <cstdint>
#include <optional>

#include "core/judgement.h"

// The target and the overrides of the judged source, as menu rows; nullopt where not given.
struct Wanted {
  std::optional<int> eol = std::nullopt;       // --eol
  std::optional<int> to = std::nullopt;        // --to
  std::optional<int> from = std::nullopt;      // --from
  std::optional<int> from_eol = std::nullopt;  // --from-eol
};

enum class Step {
  CONVERT,        // ConvierteFichero with the settings below
  ALREADY_RIGHT,  // nothing to do: the file is left untouched
  BINARY,         // not text: passed over
  UNKNOWN_CODE_PAGE,  // something is to change and the file's code page cannot be told: held back
  UTF32,              // something is to change in a UTF-32 text, which no page reads: held back
};

struct Plan {
  Step step = Step::ALREADY_RIGHT;
  // For CONVERT: the settings as ConvierteFichero takes them (line styles, code-page ids; the
  // source CODEPAGE_DESCONOCIDO for a text taken for ASCII).
  int32_t source_lines = 0;
  int32_t target_lines = 0;
  int32_t source_code_page = 0;
  int32_t target_code_page = 0;
};

// Whether the judged window is plain ASCII: no byte of 0x80 or above, and no JIS escapes.
bool IsAscii(const FileJudgement& judgement);

// Line breaks are rewritten when --eol names a style the file does not hold alone; the code page
// changes when --to names a page other than the source's (an ASCII text is already right in any
// page that writes ASCII as it is; an empty file in every page). Without --from-eol a file of mixed line breaks is read so that
// every kind becomes the target where one pass can do it (from CR LF, where a lone LF and a lone
// CR are breaks too); without --from the judged page is the source. A file whose code page cannot
// be told (neither UTF-8 nor ASCII, and none proposed) is held back whenever it would change, and
// so is a UTF-32 text, whatever --from says (read as "UNICODE" it would come out full of NULs).
Plan PlanFor(const FileJudgement& judgement, const Wanted& wanted);
