// Puts every seam through which tests make the storage fail or behave otherwise (write, read,
// flush and extended-attribute calls, nameless new files, second names for the old file, the
// replacement's steps) back to the real calls and the defaults, whichever a test changed.
#pragma once

#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"

namespace test_support {

inline void ResetStorageSeams() {
  storage_testing::SetWriteFunction(nullptr);
  storage_testing::SetReadFunction(nullptr);
  storage_testing::SetSyncFunction(nullptr);
  storage_testing::SetSetAttributeFunction(nullptr);
  storage_testing::SetNamelessFilesAllowed(true);
  storage_testing::SetSecondNamesAllowed(true);
  storage_testing::SetReplaceStepFunction(nullptr);
}

// ResetStorageSeams however the scope it is made in ends, an assertion's early return included.
struct StorageSeamReset {
  StorageSeamReset() = default;
  StorageSeamReset(const StorageSeamReset&) = delete;
  StorageSeamReset& operator=(const StorageSeamReset&) = delete;
  ~StorageSeamReset() { ResetStorageSeams(); }
};

}  // namespace test_support
