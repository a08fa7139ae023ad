// The command line of quillbyte: a command (check, convert, list) or --help / --version, then
// options and paths in any order; "--" ends the options, so that a path may start with a dash.
#pragma once

#include <string>
#include <vector>

#include "command/Plan.h"
#include "core/code_page_choice.h"

enum class Command { NONE, HELP, VERSION, LIST, CHECK, CONVERT };

enum class Verbosity { QUIET, NORMAL, VERBOSE };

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
  bool trash = false;  // the old text of each converted file into the Trash
  Verbosity verbosity = Verbosity::NORMAL;
  // The pages a code page is judged among (--candidates); every page when not given.
  RowSet candidates = EVERY_ROW;
  std::vector<std::string> paths;
};

// Parses argv (argv[0] the program). On a usage error returns false with `error` saying what is
// wrong and how to find the right form, in one line without the program's name.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The usage, as --help prints it.
extern const char USAGE[];
