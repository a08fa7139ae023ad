// Showing bytes in a test's failure message.
#pragma once

#include <string>

namespace test_support {

// The bytes of s as two-digit upper-case hexadecimal numbers separated by spaces ("41 0D 0A"),
// so that a failed comparison shows exactly which byte differs.
std::string Hex(const std::string& s);

}  // namespace test_support
