// The command line of quillbyte: a command (check, convert, list) or --help / --version, then
// options and paths in any order; "--" ends the options, so that a path may start with a dash.
#pragma once

#include <string>
#include <vector>

#include "command/EditorConfig.h"
#include "command/Plan.h"
#include "core/code_page_choice.h"

enum class Command { NONE, HELP, VERSION, LIST, CHECK, CONVERT };

enum class Verbosity { QUIET, NORMAL, VERBOSE };

// How the records of check and convert -v are printed: lines of tab-separated fields (a path
// with a tab or a line break quoted as a shell reads it), records ended by NUL with raw paths,
// or one JSON object per file.
enum class Records { LINES, NUL, JSON };

struct Options {
  Command command = Command::NONE;
  Wanted wanted;
  bool recursive = false;
  // How folders are walked (see Walk.h).
  bool hidden = false;
  bool no_ignore = false;
  bool follow_links = false;
  std::vector<std::string> excludes;
  int jobs = 0;  // 0: the number of processors
  bool dry_run = false;
  bool force = false;
  bool keep_date = false;  // the converted file keeps its old modification time (-k)
  bool trash = false;  // the old text of each converted file into the Trash
  Verbosity verbosity = Verbosity::NORMAL;
  Records records = Records::LINES;
  // A UTF-8 text's mark (--bom), and the byte order of a UTF-16 target (--to utf-16le|utf-16be).
  Bom bom = Bom::KEEP;
  Utf16Order order = Utf16Order::ANY;
  Utf16Order from_order = Utf16Order::ANY;  // --from utf-16le|utf-16be: a text without a mark
  // Each file's target from the EditorConfig files governing it (--editorconfig); also when no
  // target is given at all. What the command line gives wins over what they say.
  bool editorconfig = false;
  bool no_editorconfig = false;  // never consulted (--no-editorconfig)
  // The pages a code page is judged among (--candidates); every page when not given.
  RowSet candidates = EVERY_ROW;
  std::vector<std::string> paths;
};

// Parses argv (argv[0] the program). On a usage error returns false with `error` saying what is
// wrong and how to find the right form, in one line without the program's name.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The usage, as --help prints it.
extern const char USAGE[];
