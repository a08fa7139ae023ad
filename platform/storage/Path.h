// An absolute path held as a NUL-terminated string.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BPath {
 public:
  BPath() = default;
  explicit BPath(const char* path) { SetTo(path); }

  status_t SetTo(const char* path);
  void Unset();
  status_t InitCheck() const { return status_; }

  // The path, or nullptr while none is set.
  const char* Path() const { return status_ == B_OK ? path_.c_str() : nullptr; }
  // The last component, or nullptr while none is set.
  const char* Leaf() const;

 private:
  std::string path_;
  status_t status_ = B_NO_INIT;
};
