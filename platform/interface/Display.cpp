/*
 * Holds the process's icon behind a lock and turns user input into messages for a window or alert.
 * The input functions touch no kit object: they pack tokens and indices into a message and return
 * the result of posting it to the looper that the first token names.
 */
#include "platform/interface/Display.h"

#include <mutex>

#include "platform/app/Looper.h"
#include "platform/interface/Input.h"

namespace qb::display {
namespace {

struct Icon {
  std::mutex lock;
  IconImage image;
  uint64 generation = 0;
};

Icon& icon() {
  static Icon* i = new Icon;  // read by the display, which outlives static destruction
  return *i;
}

}  // namespace

int32 ViewState::MarkedItem() const {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].marked) return static_cast<int32>(i);
  }
  return -1;
}

void SetApplicationIcon(const uint8* pixels, int32 width, int32 height) {
  // Refused input leaves the former icon and its generation as they were.
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  i.image.width = width;
  i.image.height = height;
  // The cast widens the product beyond int32. A 32 by 16 icon copies 512 bytes, so the caller must
  // supply that many.
  i.image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  ++i.generation;
}

IconImage ApplicationIcon(uint64* generation) {
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  // Read under the same lock as the image, so the number belongs to the very copy returned.
  if (generation != nullptr) *generation = i.generation;
  return i.image;
}

namespace input {

status_t Click(uint64 window, uint64 view) {
  BMessage message(INPUT_CLICK);
  message.AddInt64("view", static_cast<int64>(view));
  return qb_post_to_looper(window, message);
}

status_t Pick(uint64 window, uint64 field, int32 index) {
  BMessage message(INPUT_PICK);
  message.AddInt64("view", static_cast<int64>(field));
  message.AddInt32("index", index);
  return qb_post_to_looper(window, message);
}

status_t Enter(uint64 window) { return qb_post_to_looper(window, BMessage(INPUT_ENTER)); }

status_t Close(uint64 window) { return qb_post_to_looper(window, BMessage(B_QUIT_REQUESTED)); }

status_t PressAlertButton(uint64 alert, int32 index) {
  BMessage message(INPUT_ALERT);
  message.AddInt32("index", index);
  return qb_post_to_looper(alert, message);
}

}  // namespace input
}  // namespace qb::display
