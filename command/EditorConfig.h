// The target a project's EditorConfig files (.editorconfig) set for one file: its line breaks
// (end_of_line) and its code page (charset), read through the EditorConfig core library.
#pragma once

#include <optional>
#include <string>

// A UTF-8 text's mark (EF BB BF) as a target wants it.
enum class Bom { KEEP, ADD, REMOVE };
// The byte order a UTF-16 ("UNICODE") target is written in; ANY where none was asked for.
enum class Utf16Order { ANY, LITTLE, BIG };

struct EditorTarget {
  std::optional<int> eol;  // a row of TiposLineasStr
  std::optional<int> to;   // a row of JuegosCaracteresStr
  Bom bom = Bom::KEEP;
  Utf16Order order = Utf16Order::ANY;
  // Whether any rule set end_of_line or charset for the file: a file no rule speaks of is left
  // alone.
  bool Any() const { return eol.has_value() || to.has_value(); }
};

// The target the EditorConfig files governing `path` (relative to the working folder or
// absolute) give it. A value EditorConfig leaves to the editor ("unset") or one that names no
// line style or page of ours gives nothing for that property. False, with `error` saying which
// file and why, when an EditorConfig file cannot be read or parsed.
bool EditorTargetOf(const std::string& path, EditorTarget* target, std::string* error);

// `path` made absolute against the working folder, with "." segments and repeated slashes left
// out (as EditorConfig's globs match whole paths).
std::string AbsolutePath(const std::string& path);
