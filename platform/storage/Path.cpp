/*
 * Keeps a string and its status in step, so a failed SetTo leaves no old path readable.
 */
#include "platform/storage/Path.h"

#include <cstring>

status_t BPath::SetTo(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  path_ = path;
  return status_ = B_OK;
}

void BPath::Unset() {
  path_.clear();
  status_ = B_NO_INIT;
}

const char* BPath::Leaf() const {
  if (status_ != B_OK) return nullptr;
  // "/a/b" gives "b", but "/a/b/" gives an empty string.
  const char* slash = std::strrchr(path_.c_str(), '/');
  return slash ? slash + 1 : path_.c_str();
}
