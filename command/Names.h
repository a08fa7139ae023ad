// The names a command line may give line styles and code pages: the menu labels in any case,
// with or without spaces, and the usual names other tools use for the same pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/codigos.h"

// The menu row of a code page called `name` ("Windows 1252", "windows1252", "cp1252",
// "windows-1252", "gbk" ...), or -1 for a name of none of the pages.
int CodePageRowNamed(std::string_view name);

// The row of a line style called `name` (lf, crlf, cr in any case; also the menu labels), or -1.
int LineStyleRowNamed(std::string_view name);

// The usual names accepted for the page of menu row `row`, beside its label, as they are
// written (for example "cp1252", "windows-1252"); empty for a row outside the menu.
std::vector<std::string_view> CodePageAliases(int row);

