/*
 * Turns the EditorConfig rules that govern one path into a target of line breaks, code page, UTF-8
 * mark and UTF-16 byte order. EditorTargetOf makes the path absolute, lets the library parse, then
 * walks the name and value pairs it found, passing end_of_line and charset values to two helpers
 * that fill the caller's target. The library's handle has a scoped owner, so each return, early or
 * late, releases it.
 */
#include "command/EditorConfig.h"

#include <editorconfig/editorconfig.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "command/Names.h"
#include "core/codigos.h"

namespace {

constexpr int UNICODE_ROW = CodePageRow(UNICODE_CODE_PAGE);
constexpr int LATIN1_ROW = 1;
// Rows 0 and 1 are written as plain numbers in this file, so the build stops here if a reordered
// label table no longer fits them.
static_assert(JuegosCaracteresStr[LATIN1_ROW][9] == '1' && JuegosCaracteresStr[0][0] == 'U');

void TakeEndOfLine(std::string_view value, EditorTarget* target) {
  if (value == "lf") target->eol = LineStyleRowNamed("lf");
  if (value == "crlf") target->eol = LineStyleRowNamed("crlf");
  if (value == "cr") target->eol = LineStyleRowNamed("cr");
}

// Both UTF-16 names give the same row and differ only in the order. A value matching no branch
// leaves the target as it was.
void TakeCharset(std::string_view value, EditorTarget* target) {
  if (value == "utf-8") {
    target->to = 0;
    target->bom = Bom::REMOVE;
  } else if (value == "utf-8-bom") {
    target->to = 0;
    target->bom = Bom::ADD;
  } else if (value == "latin1") {
    target->to = LATIN1_ROW;
  } else if (value == "utf-16le") {
    target->to = UNICODE_ROW;
    target->order = Utf16Order::LITTLE;
  } else if (value == "utf-16be") {
    target->to = UNICODE_ROW;
    target->order = Utf16Order::BIG;
  }
}

// EditorConfig's handle, released at the end of the scope.
class Handle {
 public:
  Handle() : handle_(editorconfig_handle_init()) {}
  ~Handle() {
    if (handle_ != nullptr) editorconfig_handle_destroy(handle_);
  }
  // A copy would destroy the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  editorconfig_handle Get() const { return handle_; }

 private:
  editorconfig_handle handle_;
};

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::string whole;
  if (path.empty() || path[0] != '/') {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) != nullptr) whole = buffer;
    whole += '/';
  }
  whole += path;
  std::string clean;
  size_t at = 0;
  // Rebuilds the path segment by segment: in /home/u, "./src//a.txt" becomes
  // "/home/u/./src//a.txt" and then "/home/u/src/a.txt". A ".." segment is kept like a name.
  while (at < whole.size()) {
    const size_t slash = whole.find('/', at);
    const size_t end = slash == std::string::npos ? whole.size() : slash;
    const std::string_view part(whole.data() + at, end - at);
    if (!part.empty() && part != ".") {
      clean += '/';
      clean += part;
    }
    at = end + 1;
  }
  return clean.empty() ? std::string("/") : clean;
}

bool EditorTargetOf(const std::string& path, EditorTarget* target, std::string* error) {
  *target = EditorTarget();
  Handle handle;
  if (handle.Get() == nullptr) {
    *error = "EditorConfig could not start (out of memory)";
    return false;
  }
  const std::string absolute = AbsolutePath(path);
  const int status = editorconfig_parse(absolute.c_str(), handle.Get());
  // A positive status is the number of the line that failed to parse; a negative one has no line
  // to name, so only the library's message is given.
  if (status != 0) {
    const char* file = editorconfig_handle_get_err_file(handle.Get());
    const char* message = editorconfig_get_error_msg(status);
    *error = status > 0 && file != nullptr
                 ? std::string(file) + ": not a readable EditorConfig file (line " +
                       std::to_string(status) + ")"
                 : std::string("EditorConfig: ") + (message != nullptr ? message : "failed");
    return false;
  }
  const int count = editorconfig_handle_get_name_value_count(handle.Get());
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    editorconfig_handle_get_name_value(handle.Get(), i, &name, &value);
    if (name == nullptr || value == nullptr) continue;
    if (std::strcmp(name, "end_of_line") == 0) TakeEndOfLine(value, target);
    if (std::strcmp(name, "charset") == 0) TakeCharset(value, target);
  }
  return true;
}
