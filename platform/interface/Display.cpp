/*
 * Turns user input into messages posted to a window's queue by token, and keeps the process's icon
 * under a lock for whoever asks. The input functions return the status of the post, which does not
 * tell whether the window acted on the message. Label parsing separates the shown text from its
 * mnemonic mark.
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

MarkedLabel ParseMnemonic(const std::string& label) {
  MarkedLabel marked;
  marked.text.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    // An "&" at the very end has nothing to mark, so it stays in the text.
    if (label[i] != '&' || i + 1 == label.size()) {
      marked.text.push_back(label[i]);
      continue;
    }
    ++i;
    // "&&" is an "&" of the text; the first other mark names the mnemonic.
    if (label[i] != '&' && marked.mnemonic < 0) {
      // The offset is taken before the character is appended, so it counts in the text without
      // marks: "A && &B" becomes "A & B" with mnemonic 4.
      marked.mnemonic = static_cast<int32>(marked.text.size());
    }
    marked.text.push_back(label[i]);
  }
  return marked;
}

void SendNotification(const std::string& summary, const std::string& body) {
  if (Display* display = Current()) display->Notify(summary, body);
}

void SetApplicationIcon(const uint8* pixels, int32 width, int32 height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  i.image.width = width;
  i.image.height = height;
  // The cast comes before the product, so large sizes are not multiplied as int32. The pixels are
  // copied, and the caller may free its own afterwards.
  i.image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  ++i.generation;
}

IconImage ApplicationIcon(uint64* generation) {
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  // Read under the same lock as the image, so the number belongs to the picture returned with it.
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

status_t Enter(uint64 window, uint64 focused) {
  BMessage message(INPUT_ENTER);
  if (focused != 0) message.AddInt64("focus", static_cast<int64>(focused));
  return qb_post_to_looper(window, message);
}

status_t Close(uint64 window) { return qb_post_to_looper(window, BMessage(B_QUIT_REQUESTED)); }

status_t PressAlertButton(uint64 alert, int32 index) {
  BMessage message(INPUT_ALERT);
  message.AddInt32("index", index);
  return qb_post_to_looper(alert, message);
}

}  // namespace input
}  // namespace qb::display
