/*
 * Turns paths, strings and numbers into text for scripts. The shell form and the JSON form both
 * walk a string one UTF-8 character at a time, and one shared validity test decides which bytes
 * are copied as they stand and which are escaped. A JSON object grows in a single string: each
 * field puts down its name, then its value, and the result is valid JSON only once closed.
 */
#include "command/Records.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 character at text[at], or 0 when the bytes there are none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop reads on, so a character cut off by the end of the string counts as
  // invalid.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // E0 80 AF passes the checks above but decodes to 0x2F, below 0x800, and is refused here as
  // overlong; ED A0 80 gives the surrogate 0xD800.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A byte inside $'...': the C escape of a control character, otherwise three octal digits.
std::string Escaped(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", c);
  return octal;
}

}  // namespace

std::string ShellQuoted(const std::string& path) {
  bool plain = true;
  for (size_t at = 0; at < path.size() && plain;) {
    const size_t length = Utf8Length(path, at);
    if (length == 0 || (length == 1 && IsControl(static_cast<unsigned char>(path[at]))))
      plain = false;
    at += length == 0 ? 1 : length;
  }
  // Spaces and quotes alone do not cause quoting.
  if (plain) return path;
  // At most one of the two flags is true at a time. A tab between a and b gives 'a'$'\t''b': the
  // tab closes the plain quotes and opens $', then b closes that and opens plain quotes again.
  std::string quoted = "'";
  bool in_quotes = true;
  bool in_escapes = false;
  for (size_t at = 0; at < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[at]);
    const size_t length = Utf8Length(path, at);
    if (length == 0 || (length == 1 && IsControl(c))) {
      if (!in_escapes) {
        if (in_quotes) quoted += '\'';
        quoted += "$'";
        in_quotes = false;
        in_escapes = true;
      }
      quoted += Escaped(c);
      ++at;
      continue;
    }
    if (in_escapes) {
      quoted += '\'';
      in_escapes = false;
    }
    if (!in_quotes) {
      quoted += '\'';
      in_quotes = true;
    }
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them, so in_quotes stays true.
      quoted += "'\\''";
    } else {
      quoted.append(path, at, length);
    }
    at += length;
  }
  if (in_escapes || in_quotes) quoted += '\'';
  return quoted;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  char escape[8];
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      json += escape;
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json.append(text, at, length);
    }
    at += length;
  }
  return json + "\"";
}

JsonObject& JsonObject::Name(const char* name) {
  // The body starts as a lone brace, so a longer one already holds a field and needs a comma.
  if (body_.size() > 1) body_ += ", ";
  body_ += JsonString(name) + ": ";
  return *this;
}

JsonObject& JsonObject::Text(const char* name, const std::string& value) {
  Name(name).body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(const char* name, int64_t value) {
  Name(name).body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Boolean(const char* name, bool value) {
  Name(name).body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Raw(const char* name, const std::string& json) {
  // Appended without escaping or checking: malformed JSON here spoils the whole record.
  Name(name).body_ += json;
  return *this;
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (const std::string& text : texts) json += (json.size() > 1 ? ", " : "") + JsonString(text);
  return json + "]";
}
