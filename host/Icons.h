// The application's two icons: a page with a quill, 32 by 32 and 16 by 16 pixels, one byte per
// pixel (rows from the top, pixels from the left), each an index into the system palette, with
// 255 for transparent.
#pragma once

#include <vector>

#include "platform/support/SupportDefs.h"

namespace qb::host {

constexpr int LARGE_ICON_SIZE = 32;
constexpr int SMALL_ICON_SIZE = 16;

std::vector<uint8> LargeIcon();
std::vector<uint8> SmallIcon();

}  // namespace qb::host
