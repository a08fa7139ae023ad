// Running check and convert over the files of a command line: the walk, a pool of files in
// flight, the lines printed in the order the files were found, a progress line on a terminal,
// and the summary.
#pragma once

#include "command/Options.h"

constexpr int EXIT_ALL_RIGHT = 0;
constexpr int EXIT_SOME_NOT = 1;  // a file held back or failed, or a path that could not be used
constexpr int EXIT_USAGE = 64;

// Prints one line per file; 1 when any path could not be judged.
int RunCheck(const Options& options);
// Converts every text file; prints problems, the lines -v asks for and the summary.
int RunConvert(const Options& options);
// The filter (convert with the one path "-"): standard input, judged as a file is, converted
// to standard output; held back (or binary) means nothing written and 1.
int RunFilter(const Options& options);
// Prints the code pages with the names they may be given by, and the line styles.
int RunList();
