// What each file of a run is to become: the command line's target, filled in from the
// EditorConfig files that govern the file where it is consulted; and, for check, what in a file
// differs from its target.
#pragma once

#include <string>
#include <vector>

#include "command/EditorConfig.h"
#include "command/Options.h"
#include "command/Plan.h"
#include "core/fichero.h"
#include "core/judgement.h"

struct Target {
  Wanted wanted;
  Bom bom = Bom::KEEP;
  Utf16Order order = Utf16Order::ANY;
  // How a UTF-16 source without a mark is read (--from utf-16le|utf-16be); ANY: it is not.
  Utf16Order from_order = Utf16Order::ANY;
  // Whether anything is asked of the file at all.
  bool Any() const { return wanted.eol || wanted.to || bom != Bom::KEEP; }
};

// Whether the command line names a target of its own (--eol, --to, --bom).
bool CommandLineTarget(const Options& options);
// Whether the EditorConfig files are consulted: --editorconfig, or no target given at all.
bool ConsultsEditorConfig(const Options& options);

// The command line's target, where it says nothing filled in from `editor`.
Target TargetOf(const Options& options, const EditorTarget& editor);

// What in a judged file differs from `target`, one phrase each ("line breaks CRLF, wanted LF",
// "code page Windows 1252, wanted UTF-8", "a UTF-8 mark, wanted none"); empty when the file is
// in that form or passed over (binary, empty). `start` is the file's first bytes (its mark), and
// `line_breaks` and `code_page` are the words check prints for the file's own.
std::vector<std::string> Differences(const FileJudgement& judgement, const std::string& start,
                                     const Target& target, const std::string& line_breaks,
                                     const std::string& code_page);

// The marks and byte order a conversion of the judged file is to write so that it ends in the
// form `target` asks for: the default where the conversion's own gives it.
TextMarks MarksFor(const FileJudgement& judgement, const std::string& start,
                   const Target& target);

// A window of UTF-16 text without a mark, in the byte order `order`, judged on its units: its
// line breaks counted, a text in "UNICODE" (not binary, though it holds NUL bytes).
FileJudgement JudgeUnmarkedUtf16(const std::string& window, int64_t window_size,
                                 Utf16Order order);

// Whether `start`, a file's first bytes, is the UTF-8 mark EF BB BF.
bool StartsWithUtf8Mark(const std::string& start);
