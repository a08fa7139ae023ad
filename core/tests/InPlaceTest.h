// What the tests of the in-place conversion share: the code page of a menu label, converting a
// file by its path, the check that no temporary file was left, and a fixture with a scratch
// folder and the file "f" in it, which sets every seam of the storage and of the conversion back
// to the real calls after each test, however it ended.
#pragma once

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/codigos.h"
#include "core/fichero.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "testsupport/Files.h"
#include "testsupport/StorageSeams.h"

namespace in_place_testing {

// The row of a menu label in the code-page table, or -1.
inline int Row(const char* label) {
  for (int i = 0; i < CODE_PAGE_COUNT; ++i)
    if (std::strcmp(JuegosCaracteresStr[i], label) == 0) return i;
  ADD_FAILURE() << "no code page " << label;
  return -1;
}

// The code page of a menu label; "ASCII" for a source taken for ASCII.
inline int32_t CodePage(const char* label) {
  if (std::strcmp(label, "ASCII") == 0) return static_cast<int32_t>(CODEPAGE_DESCONOCIDO);
  const int row = Row(label);
  return row < 0 ? -1 : static_cast<int32_t>(JuegosCaracteresInt[row]);
}

inline ConversionResult Convert(const std::string& path, int32_t source_lines,
                                int32_t target_lines, int32_t source_code_page,
                                int32_t target_code_page, ConversionObserver* observer = nullptr) {
  BEntry entry(path.c_str(), false);
  return ConvierteFichero(entry, source_lines, target_lines, source_code_page, target_code_page,
                          observer);
}

// Checks that process pid left no temporary file in /tmp and none in dir.
inline void ExpectNoTemporaries(const std::string& dir, pid_t pid = ::getpid()) {
  EXPECT_TRUE(test_support::TemporariesOf(pid).empty())
      << *test_support::TemporariesOf(pid).begin();
  EXPECT_TRUE(test_support::Entries(dir, ".qb", ".tmp").empty());
  EXPECT_TRUE(test_support::Entries(dir, "qb", ".tmp").empty());
}

// Every seam of the storage and of the conversion back to the real calls.
inline void ResetSeams() {
  test_support::ResetStorageSeams();
  file_testing::SetStateObserver(nullptr);
}

class InPlaceTest : public test_support::ScratchTest {
 protected:
  void TearDown() override { ResetSeams(); }

  // No temporary file of this process in /tmp nor in the scratch folder.
  void ExpectNothingLeft() const { ExpectNoTemporaries(dir_.path()); }

  // A scratch folder outside /tmp, in /var/tmp, for the tests that mount over /tmp or fill it;
  // made on first use and removed after the test.
  const test_support::ScratchDir& OutsideTmp() {
    if (!outside_tmp_) outside_tmp_ = std::make_unique<test_support::ScratchDir>("/var/tmp");
    return *outside_tmp_;
  }

  const std::string path_ = File("f");

 private:
  std::unique_ptr<test_support::ScratchDir> outside_tmp_;
};

}  // namespace in_place_testing
