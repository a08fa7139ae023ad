// BRect: a rectangle given by its left, top, right and bottom edges, in the coordinates of the
// view or screen it lies in. Width() and Height() are right - left and bottom - top; the
// rectangle covers the pixels from left to right inclusive, so Width() + 1 of them across.
#pragma once

#include "platform/support/SupportDefs.h"

struct BPoint {
  float x = 0;
  float y = 0;
  constexpr BPoint() = default;
  constexpr BPoint(float x, float y) : x(x), y(y) {}
  constexpr bool operator==(const BPoint& other) const = default;
};

struct BRect {
  float left = 0;
  float top = 0;
  float right = -1;
  float bottom = -1;

  constexpr BRect() = default;
  constexpr BRect(float left, float top, float right, float bottom)
      : left(left), top(top), right(right), bottom(bottom) {}

  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  constexpr int32 IntegerWidth() const { return static_cast<int32>(right - left + 0.5f); }
  constexpr int32 IntegerHeight() const { return static_cast<int32>(bottom - top + 0.5f); }
  constexpr BPoint LeftTop() const { return BPoint(left, top); }
  constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
  // A rectangle is valid when it covers at least one pixel.
  constexpr bool IsValid() const { return left <= right && top <= bottom; }
  constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  constexpr void OffsetTo(float x, float y) {
    right += x - left;
    bottom += y - top;
    left = x;
    top = y;
  }
  constexpr void OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  constexpr bool operator==(const BRect& other) const = default;
};
