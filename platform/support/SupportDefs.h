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

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_NO_INIT = -ENODEV;
constexpr status_t B_BAD_VALUE = -EINVAL;
constexpr status_t B_NO_MEMORY = -ENOMEM;
constexpr status_t B_ENTRY_NOT_FOUND = -ENOENT;
constexpr status_t B_FILE_EXISTS = -EEXIST;
// Returned when an entry is not a regular file (a FIFO, socket, device or directory).
constexpr status_t B_NOT_A_FILE = -ENXIO;
// The destination has no room for what has to be written.
constexpr status_t B_BUFFER_OVERFLOW = -EOVERFLOW;
