// New files under names that no other call, in this process or another, makes: for the
// temporary files that are written beside, or in place of, another file.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BEntry;
class BFile;

// Creates a new file "directory/<prefix><unique><suffix>" and opens it with open_mode (an
// access mode; creation is always exclusive): it fails rather than open an entry or a link that
// is already there, and the file is readable and writable by its owner alone. The unique part
// begins with the process id and a '-'. On success *file is open and *entry names the new file;
// on failure nothing is created and both are left unset.
status_t create_unique_file(const char* directory, const char* prefix, const char* suffix,
                            uint32 open_mode, BFile* file, BEntry* entry);

namespace storage_internal {
// A name "<prefix><unique><suffix>" that no other call, in this process or another, makes: the
// unique part begins with the process id and a '-'.
std::string UniqueName(const char* prefix, const char* suffix);
}  // namespace storage_internal
