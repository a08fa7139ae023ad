// Reading a BFile through in blocks of 1 KiB left where the file's buffer holds them, as a
// conversion reads its source; for the storage tests.
#pragma once

#include <string>

#include "platform/storage/File.h"

namespace storage_tests {

// Reads `file` from where it stands to its end into *text. B_OK, or the error of the read that
// failed.
inline status_t ReadThrough(BFile* file, std::string* text) {
  char block[1024];
  for (;;) {
    const char* data = nullptr;
    const ssize_t n = file->ReadInPlace(block, sizeof block, &data);
    if (n < 0) return static_cast<status_t>(n);
    if (n == 0) return B_OK;
    text->append(data, static_cast<size_t>(n));
  }
}

}  // namespace storage_tests
