// The user's language for a piece of a test, as the environment gives it to gettext: LANGUAGE
// set to a language of po/LINGUAS (or to one without a catalog) over the C.UTF-8 locale, and put
// back as it was at the end of the scope. The locale is set again each time so that gettext
// looks the language up anew. Not for tests that run threads which translate meanwhile.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* language) {
    if (const char* now = std::getenv("LANGUAGE")) saved_ = now;
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C.UTF-8");
  }
  ~ScopedLanguage() {
    if (saved_) {
      setenv("LANGUAGE", saved_->c_str(), 1);
    } else {
      unsetenv("LANGUAGE");
    }
    std::setlocale(LC_ALL, "C");
  }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace test_support
