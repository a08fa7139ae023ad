// The system's 256-colour palette, in which 8-bit pictures such as an application's icons are
// given: one byte per pixel, each an index into this table. Index 255 is transparent. The table
// holds 32 greys from black (0) to white (31), then a 6 by 6 by 6 colour cube (32 to 247: index
// 32 + 36 r + 6 g + b, each step 51 of 255), then seven warm and ink tones (248 to 254).
#pragma once

#include <array>

#include "platform/support/SupportDefs.h"

struct rgb_color {
  uint8 red = 0;
  uint8 green = 0;
  uint8 blue = 0;
  uint8 alpha = 255;
  constexpr bool operator==(const rgb_color&) const = default;
};

constexpr uint8 B_TRANSPARENT_INDEX = 0xFF;

namespace qb::palette {

constexpr uint8 FIRST_CUBE = 32;
constexpr uint8 FIRST_TONE = 248;

// The index of a colour of the cube; each component 0 to 5.
constexpr uint8 CubeIndex(int red, int green, int blue) {
  return static_cast<uint8>(FIRST_CUBE + 36 * red + 6 * green + blue);
}

constexpr std::array<rgb_color, 256> MakeSystemPalette() {
  std::array<rgb_color, 256> table{};
  for (int i = 0; i < 32; ++i) {
    uint8 level = static_cast<uint8>(i * 255 / 31);
    table[i] = {level, level, level, 255};
  }
  for (int red = 0; red < 6; ++red) {
    for (int green = 0; green < 6; ++green) {
      for (int blue = 0; blue < 6; ++blue) {
        table[CubeIndex(red, green, blue)] = {static_cast<uint8>(51 * red),
                                              static_cast<uint8>(51 * green),
                                              static_cast<uint8>(51 * blue), 255};
      }
    }
  }
  const rgb_color tones[] = {
      {250, 240, 210, 255},  // 248 parchment
      {255, 250, 232, 255},  // 249 light parchment
      {24, 40, 112, 255},    // 250 ink
      {236, 226, 196, 255},  // 251 cream
      {128, 84, 40, 255},    // 252 brown
      {78, 48, 20, 255},     // 253 dark brown
      {222, 172, 44, 255},   // 254 gold
  };
  for (int i = 0; i < 7; ++i) table[FIRST_TONE + i] = tones[i];
  table[B_TRANSPARENT_INDEX] = {255, 255, 255, 0};
  return table;
}

}  // namespace qb::palette

// The colour of a palette index; index 255 has alpha 0.
constexpr rgb_color SystemPaletteColor(uint8 index) {
  constexpr std::array<rgb_color, 256> PALETTE = qb::palette::MakeSystemPalette();
  return PALETTE[index];
}
