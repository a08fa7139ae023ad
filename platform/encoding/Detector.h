// Telling which code page a text is probably in, for a text that is not UTF-16 with a mark and
// not plain ASCII: a statistical detector (a system library) reads the bytes and names the code
// page it finds most likely, by its usual IANA or iconv name in upper case ("WINDOWS-1252",
// "SHIFT_JIS", "EUC-KR", "ISO-8859-5", ...). Its guess may be wrong; callers check it against
// the bytes.
#pragma once

#include <cstddef>
#include <string>

namespace qb::detect {

// The detector's name for the code page of bytes[0, count), or an empty text when it cannot tell
// (no bytes, too few non-ASCII ones, or no code page it knows fits). "ASCII" for pure ASCII.
std::string GuessCodePage(const char* bytes, size_t count);

// bytes[0, count) read in the code page that `name` names (any name the system's iconv knows),
// as UTF-8 in *utf8. False, with *utf8 emptied, when the name is unknown or a byte sequence is
// not valid in it; a character cut off by the end counts as valid when `cut_allowed`.
bool DecodeNamed(const char* name, const char* bytes, size_t count, bool cut_allowed,
                 std::string* utf8);

}  // namespace qb::detect
