// Basic types and status codes shared by every part of the platform layer.
// Status codes are 0 for success and a negative errno value otherwise.
#pragma once

#include <cerrno>
#include <cstdint>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using status_t = int32_t;
using thread_id = int32_t;
// Microseconds: durations, deadlines and the system clock.
using bigtime_t = int64_t;

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_NO_INIT = -ENODEV;
constexpr status_t B_BAD_VALUE = -EINVAL;
constexpr status_t B_NO_MEMORY = -ENOMEM;
constexpr status_t B_ENTRY_NOT_FOUND = -ENOENT;
constexpr status_t B_FILE_EXISTS = -EEXIST;
// Returned when an entry is not a regular file (a FIFO, socket, device or directory).
constexpr status_t B_NOT_A_FILE = -ENXIO;
// Returned when a message field or a list index is past the last entry.
constexpr status_t B_BAD_INDEX = -ERANGE;
// Returned when a message field exists with another type than the one asked for.
constexpr status_t B_BAD_TYPE = -EBADMSG;
// Returned when a message has no field of the name asked for.
constexpr status_t B_NAME_NOT_FOUND = -ENOKEY;
constexpr status_t B_BAD_THREAD_ID = -ESRCH;
constexpr status_t B_TIMED_OUT = -ETIMEDOUT;
constexpr status_t B_WOULD_BLOCK = -EWOULDBLOCK;
constexpr status_t B_NOT_ALLOWED = -EACCES;
// Returned when a call would block the calling thread on itself (waiting for its own end).
constexpr status_t B_DEADLOCK = -EDEADLK;
// Returned when there is no screen to show a window or an alert on.
constexpr status_t B_NO_SCREEN = -EHOSTDOWN;

// A timeout that never expires.
constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

// The 32-bit value whose bytes, from the most significant, are the four characters of code:
// FourCharCode("CAMB") == 0x43414D42. Spares multi-character literals and their warning.
constexpr uint32 FourCharCode(const char (&code)[5]) {
  return (static_cast<uint32>(static_cast<uint8>(code[0])) << 24) |
         (static_cast<uint32>(static_cast<uint8>(code[1])) << 16) |
         (static_cast<uint32>(static_cast<uint8>(code[2])) << 8) |
         static_cast<uint32>(static_cast<uint8>(code[3]));
}
static_assert(FourCharCode("CAMB") == 0x43414D42);
// The destination has no room for what has to be written.
constexpr status_t B_BUFFER_OVERFLOW = -EOVERFLOW;
