// The icons as PNG pictures for the desktop's icon theme: 8-bit RGBA, each pixel the system
// palette's colour of its index, index 255 fully transparent.
#pragma once

#include <vector>

#include "platform/support/SupportDefs.h"

namespace qb::host {

// The PNG file for a square picture of size by size palette indices; empty when the pixels do
// not number size by size or compression fails.
std::vector<uint8> EncodeIconPng(const std::vector<uint8>& pixels, int size);

}  // namespace qb::host
