// The forms in which check and convert print a record per file for the scripts that read them:
// a path quoted as a shell reads it back, JSON strings and objects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// `path` as it is when it holds no control character (a tab, a line break ...); otherwise quoted
// as `ls --quoting-style=shell-escape` quotes it: in single quotes, a quote as '\'', each run of
// control characters and of bytes that are not UTF-8 as $'...' with C escapes.
std::string ShellQuoted(const std::string& path);

// `text` as a JSON string, with its quotes. A byte that is not part of valid UTF-8 (a file name
// may hold any) is written as the lone surrogate \udcXX, as Python's surrogateescape decodes it,
// so that a reader can give the name back byte for byte.
std::string JsonString(const std::string& text);

// A JSON object built field by field, in the order given.
class JsonObject {
 public:
  JsonObject& Text(const char* name, const std::string& value);
  JsonObject& Number(const char* name, int64_t value);
  JsonObject& Boolean(const char* name, bool value);
  // A value already in JSON (an object or a list).
  JsonObject& Raw(const char* name, const std::string& json);
  std::string Close() const { return body_ + "}"; }

 private:
  JsonObject& Name(const char* name);
  std::string body_ = "{";
};

// A list of JSON strings.
std::string JsonList(const std::vector<std::string>& texts);
