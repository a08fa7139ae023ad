// $XDG_DATA_HOME pointed at a folder of the test's own while an object of this lives, so that
// what the test converts puts its old text into a Trash of its own ("PATH/Trash"), never the
// user's; the value it had comes back afterwards. The folder is not made: the Trash makes it.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

class OwnDataHome {
 public:
  explicit OwnDataHome(std::string path) : path_(std::move(path)) {
    if (const char* was = std::getenv("XDG_DATA_HOME")) {
      had_ = true;
      was_ = was;
    }
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
  ~OwnDataHome() {
    if (had_) {
      ::setenv("XDG_DATA_HOME", was_.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  OwnDataHome(const OwnDataHome&) = delete;
  OwnDataHome& operator=(const OwnDataHome&) = delete;

  const std::string& path() const { return path_; }
  std::string Trash() const { return path_ + "/Trash"; }

 private:
  std::string path_;
  std::string was_;
  bool had_ = false;
};

}  // namespace test_support
