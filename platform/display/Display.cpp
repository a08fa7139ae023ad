/*
 * Holds the process-wide choice of display and the application icon, and turns user input into
 * messages for loopers. The first Current() or Install() settles the choice; later calls to
 * Current() return what is stored, and later calls to Install() are refused. The choice and the
 * icon each have their own mutex. The input functions touch neither: they build a message and post
 * it to the looper whose token they are given.
 */
#include "platform/display/Display.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/app/Looper.h"
#include "platform/display/Input.h"
#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/display/qt/QtDisplay.h"
#include "platform/kernel/Threads.h"

namespace qb::display {
namespace {

struct Choice {
  std::mutex lock;
  bool chosen = false;
  Display* display = nullptr;
};

struct Icon {
  std::mutex lock;
  IconImage image;
  uint64 generation = 0;
};

Icon& icon() {
  static Icon* i = new Icon;  // read by the display, which outlives static destruction
  return *i;
}

Choice& choice() {
  static Choice* c = new Choice;  // the display outlives static destruction
  return *c;
}

}  // namespace

// Gives the first marked item, so marks on items 1 and 2 give 1; -1 when none is marked or the
// list is empty.
int32 ViewState::MarkedItem() const {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].marked) return static_cast<int32>(i);
  }
  return -1;
}

Display* Current(bool on_calling_thread) {
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.chosen) return c.display;
  c.chosen = true;
  const char* which = std::getenv("QB_DISPLAY");
  if (which != nullptr && std::strcmp(which, "headless") == 0) {
    c.display = new headless::HeadlessDisplay;
    return c.display;
  }
  // The lock stays held while Qt starts, so other callers wait for the finished display. The mutex
  // is not recursive, so nothing run on this thread meanwhile may call Current() or Install().
  c.display = qt::Start(on_calling_thread);
  return c.display;
}

status_t Install(Display* display) {
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.chosen) return B_NOT_ALLOWED;
  c.chosen = true;
  c.display = display;
  return B_OK;
}

bool IsDisplayThread() { return qb::kernel::OnPumpThread(); }

void Shutdown() {
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.display == nullptr || !qt::StopOwnThread(c.display)) return;
  // chosen stays true, so from here on Current() returns null and Install() is still refused.
  c.display = nullptr;
}

void SetApplicationIcon(const uint8* pixels, int32 width, int32 height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  i.image.width = width;
  i.image.height = height;
  // One byte per pixel: 32 by 32 copies 1024. The cast comes first so that the product is computed
  // in size_t and not in int32.
  i.image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  ++i.generation;
}

IconImage ApplicationIcon(uint64* generation) {
  Icon& i = icon();
  std::lock_guard<std::mutex> guard(i.lock);
  // Read under the same lock as the image, so the two belong together; 0 means no icon has been
  // set.
  if (generation != nullptr) *generation = i.generation;
  return i.image;
}

namespace input {

status_t Click(uint64 window, uint64 view) {
  BMessage message(kInputClick);
  message.AddInt64("view", static_cast<int64>(view));
  return qb_post_to_looper(window, message);
}

status_t Pick(uint64 window, uint64 field, int32 index) {
  BMessage message(kInputPick);
  message.AddInt64("view", static_cast<int64>(field));
  message.AddInt32("index", index);
  return qb_post_to_looper(window, message);
}

status_t Enter(uint64 window) { return qb_post_to_looper(window, BMessage(kInputEnter)); }

status_t Close(uint64 window) { return qb_post_to_looper(window, BMessage(B_QUIT_REQUESTED)); }

status_t PressAlertButton(uint64 alert, int32 index) {
  BMessage message(kInputAlert);
  message.AddInt32("index", index);
  return qb_post_to_looper(alert, message);
}

}  // namespace input
}  // namespace qb::display
