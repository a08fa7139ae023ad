#include "platform/display/qt/QtDisplay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QGuiApplication>
#include <QLatin1String>
#include <QMetaObject>
#include <QPixmapCache>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/display/qt/Accessibility.h"
#include "platform/display/qt/Bridge.h"
#include "platform/display/qt/Fonts.h"
#include "platform/display/qt/Notifications.h"
#include "platform/kernel/Threads.h"

namespace qb::display::qt {
namespace {

// Every call queued to the Qt thread is handed over under this lock, and the Qt thread takes it
// once before running the call: an order between the two threads that tools which cannot see
// into Qt's own event queue (ThreadSanitizer) see too.
std::mutex& HandoffLock() {
  static std::mutex* lock = new std::mutex;  // used by the Qt thread until the process ends
  return *lock;
}

// Makes the application object on the calling thread, set up for the kit's windows; null, with
// the reason on standard error, when Qt cannot reach a screen (the object is then deleted again
// on this thread).
QApplication* MakeApplication(const std::string& platform, bool offscreen_wanted) {
  static std::string platform_arg;
  platform_arg = platform;
  // What was tried, without the fallback that only keeps a failed connection from aborting.
  std::string tried = platform.substr(0, platform.rfind(";offscreen"));
  static char name[] = "quillbyte";
  static char option[] = "-platform";
  static char* argv[] = {name, option, platform_arg.data(), nullptr};
  static int argc = 3;
  auto* app = new QApplication(argc, argv);
  if (!offscreen_wanted && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    std::fprintf(stderr,
                 "Quill Byte: could not connect to the screen (tried %s); windows and alerts "
                 "cannot be shown.\n",
                 tried.c_str());
    delete app;
    return nullptr;
  }
  QApplication::setQuitOnLastWindowClosed(false);
  InstallAccessibility();
  // The pixmap cache is a process-wide object with a timer of this thread, destroyed at exit
  // on whatever thread ends the process; a few small windows need no cache.
  QPixmapCache::setCacheLimit(0);
  // The style, palette and font are the desktop's: the platform theme's, or the style that
  // QT_STYLE_OVERRIDE names.
  return app;
}

// The start-up handshake between the starting thread and a display thread of its own. Shared,
// so that neither side's return can take it away from the other.
struct Handshake {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  bool ok = false;
};

class QtDisplay : public Display, public qb::kernel::Pump {
 public:
  // Display: each change is queued to the Qt thread as a copy.
  void WindowOpened(const WindowState& window) override {
    Post([this, window]() { bridge_->OpenWindow(window); });
  }
  void WindowHidden(uint64 window, bool hidden) override {
    Post([this, window, hidden]() { bridge_->HideWindow(window, hidden); });
  }
  void WindowTitleChanged(uint64 window, const std::string& title) override {
    Post([this, window, title]() { bridge_->RetitleWindow(window, title); });
  }
  void WindowClosed(uint64 window) override {
    Post([this, window]() { bridge_->CloseWindow(window); });
  }
  void ViewAdded(uint64 window, const ViewState& view) override {
    Post([this, window, view]() { bridge_->AddLateView(window, view); });
  }
  void ViewChanged(uint64 /*window*/, const ViewState& view) override {
    Post([this, view]() { bridge_->ChangeView(view); });
  }
  void ViewRemoved(uint64 /*window*/, uint64 view) override {
    Post([this, view]() { bridge_->RemoveView(view); });
  }
  void DefaultButtonChanged(uint64 window, uint64 button) override {
    Post([this, window, button]() { bridge_->SetDefault(window, button); });
  }
  void WindowBusyChanged(uint64 window, bool busy) override {
    Post([this, window, busy]() { bridge_->SetBusy(window, busy); });
  }
  void AlertOpened(const AlertState& alert) override {
    Post([this, alert]() { bridge_->OpenAlert(alert); });
  }
  void AlertClosed(uint64 alert) override {
    Post([this, alert]() { bridge_->CloseAlert(alert); });
  }
  void Announce(uint64 window, const std::string& text) override {
    Post([this, window, text]() { bridge_->Announce(window, text); });
  }
  void Notify(const std::string& summary, const std::string& body) override {
    Post([summary, body]() { SendDesktopNotification(summary, body); });
  }
  bigtime_t DoubleClickInterval() const override { return double_click_interval_.load(); }

  // Pump
  bool IsPumpThread() const override { return std::this_thread::get_id() == qt_thread_; }

  bool RunUntil(const std::function<bool()>& done, bigtime_t deadline) override {
    pumping_.fetch_add(1);
    std::unique_ptr<QTimer> timer;
    if (deadline != B_INFINITE_TIMEOUT) {
      // Wakes the wait below now and then so that the deadline is noticed.
      timer = std::make_unique<QTimer>();
      timer->start(10);
    }
    bool met = false;
    for (;;) {
      met = done();
      if (met || (deadline != B_INFINITE_TIMEOUT && system_time() >= deadline)) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    pumping_.fetch_sub(1);
    return met;
  }

  void Wake() override {
    if (pumping_.load() > 0) Post([]() {});
  }

  bool StopOwnThread() override {
    if (!own_thread_.joinable()) return false;
    Stop();
    return true;
  }

  // Makes the application and the bridge on the calling thread, which is the Qt thread from
  // then on; false, with the reason on standard error, when Qt cannot reach a screen.
  bool Init(const std::string& platform, bool offscreen_wanted) {
    app_ = MakeApplication(platform, offscreen_wanted);
    if (app_ == nullptr) return false;
    bridge_ = new Bridge;
    qt_thread_ = std::this_thread::get_id();
    // Read on the Qt thread, for kit threads to read at any time; the desktop may change it.
    QStyleHints* hints = QGuiApplication::styleHints();
    const auto keep = [this](int milliseconds) {
      double_click_interval_.store(static_cast<bigtime_t>(milliseconds) * 1000);
    };
    keep(hints->mouseDoubleClickInterval());
    QObject::connect(hints, &QStyleHints::mouseDoubleClickIntervalChanged, bridge_, keep);
    return true;
  }

  // Queues fn to the Qt thread; false when the display has stopped (fn is then dropped).
  bool Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(HandoffLock());
    if (bridge_ == nullptr || stopped_) return false;
    Queue(std::move(fn));
    return true;
  }

  // Stops the loop of a display on its own thread and waits for that thread, so that Qt is
  // not running while the process's static objects are destroyed.
  void Stop() {
    qb::kernel::SetPump(nullptr);
    {
      std::lock_guard<std::mutex> guard(HandoffLock());
      if (stopped_) return;
      if (own_thread_.joinable() && bridge_ != nullptr) Queue([]() { QCoreApplication::quit(); });
      stopped_ = true;
    }
    if (own_thread_.joinable()) own_thread_.join();
  }

  // Starts the display on a thread of its own and waits until it has started there (true) or
  // has not, with the reason on standard error; the thread has then ended.
  bool StartOwnThread(const std::string& platform, bool offscreen_wanted) {
    auto handshake = std::make_shared<Handshake>();
    own_thread_ = std::thread([this, platform, offscreen_wanted, handshake]() {
      bool started = Init(platform, offscreen_wanted);
      {
        std::lock_guard<std::mutex> guard(handshake->lock);
        handshake->ok = started;
        handshake->done = true;
        handshake->ready.notify_one();
      }
      if (started) QApplication::exec();
    });
    bool ok;
    {
      std::unique_lock<std::mutex> guard(handshake->lock);
      handshake->ready.wait(guard, [&]() { return handshake->done; });
      ok = handshake->ok;
    }
    if (!ok) own_thread_.join();
    return ok;
  }

  Bridge* bridge() const { return bridge_; }

 private:
  // Queues fn to the bridge's thread; under HandoffLock(), which the Qt thread takes once
  // before running fn.
  void Queue(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        bridge_,
        [fn = std::move(fn)]() {
          { std::lock_guard<std::mutex> handed(HandoffLock()); }
          fn();
        },
        Qt::QueuedConnection);
  }

  QApplication* app_ = nullptr;
  Bridge* bridge_ = nullptr;
  std::thread::id qt_thread_;
  std::thread own_thread_;
  std::atomic<int> pumping_{0};
  std::atomic<bigtime_t> double_click_interval_{0};
  bool stopped_ = false;  // under HandoffLock()
};

// Set once, when the display has started; read from any thread.
std::atomic<QtDisplay*> g_display{nullptr};

void StopAtExit() {
  if (QtDisplay* display = g_display.load()) display->Stop();
}

// The platform list for Qt, the last entry a fallback that lets a failed connection be told
// apart from a crash; empty (with the reason in *why) when there is no screen to try.
std::string ChoosePlatform(bool* offscreen_wanted, std::string* why) {
  *offscreen_wanted = false;
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  if (asked != nullptr && *asked != '\0') {
    std::string list = asked;
    if (list.rfind("offscreen", 0) == 0) {
      *offscreen_wanted = true;
      return list;
    }
    return list + ";offscreen";
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  bool has_wayland = wayland != nullptr && *wayland != '\0';
  bool has_x11 = x11 != nullptr && *x11 != '\0';
  if (has_wayland && has_x11) return "wayland;xcb;offscreen";
  if (has_wayland) return "wayland;offscreen";
  if (has_x11) return "xcb;offscreen";
  *why = "neither WAYLAND_DISPLAY nor DISPLAY is set";
  return "";
}

Display* Start(bool on_calling_thread) {
  bool offscreen_wanted = false;
  std::string why;
  std::string platform = ChoosePlatform(&offscreen_wanted, &why);
  if (platform.empty()) {
    std::fprintf(stderr,
                 "Quill Byte: there is no screen (%s); windows and alerts cannot be shown. "
                 "Set QT_QPA_PLATFORM=offscreen to run without one.\n",
                 why.c_str());
    return nullptr;
  }
  auto* display = new QtDisplay;
  if (on_calling_thread) {
    if (!display->Init(platform, offscreen_wanted)) {
      delete display;
      return nullptr;
    }
  } else if (!display->StartOwnThread(platform, offscreen_wanted)) {
    delete display;
    return nullptr;
  }
  g_display.store(display);
  qb::kernel::SetPump(display);
  std::atexit(StopAtExit);
  return display;
}

}  // namespace

status_t Install() { return qb::display::Install(&Start); }

status_t RunOnDisplay(const std::function<void()>& fn, bigtime_t timeout) {
  QtDisplay* display = g_display.load();
  if (display == nullptr) return B_NO_INIT;
  if (display->IsPumpThread()) {
    fn();
    return B_OK;
  }
  // fn may point into the caller's stack: once the caller has given up waiting it must never
  // run, and once it runs the caller waits for its end whatever the timeout.
  enum class Stage { QUEUED, RUNNING, DONE, ABANDONED };
  struct Call {
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Stage::QUEUED;
  };
  auto call = std::make_shared<Call>();
  bool posted = display->Post([fn, call]() {
    {
      std::lock_guard<std::mutex> guard(call->lock);
      if (call->stage == Stage::ABANDONED) return;
      call->stage = Stage::RUNNING;
    }
    fn();
    std::lock_guard<std::mutex> guard(call->lock);
    call->stage = Stage::DONE;
    call->changed.notify_all();
  });
  if (!posted) return B_NO_INIT;
  std::unique_lock<std::mutex> guard(call->lock);
  bigtime_t deadline = qb::kernel::DeadlineAfter(timeout);
  while (call->stage != Stage::DONE) {
    if (call->stage == Stage::RUNNING || deadline == B_INFINITE_TIMEOUT) {
      call->changed.wait(guard);
      continue;
    }
    bigtime_t left = deadline - system_time();
    if (left <= 0) {
      call->stage = Stage::ABANDONED;
      return B_TIMED_OUT;
    }
    call->changed.wait_for(guard, std::chrono::microseconds(left));
  }
  return B_OK;
}

QWidget* FindWindowWidget(const std::string& title) {
  QtDisplay* display = g_display.load();
  return display && display->bridge() ? display->bridge()->WindowByTitle(title) : nullptr;
}

QWidget* FindViewWidget(QWidget* window, const std::string& name) {
  if (window == nullptr) return nullptr;
  return window->findChild<QWidget*>(QString::fromStdString(name));
}

QWidget* FindAlertWidget(const std::string& title) {
  QtDisplay* display = g_display.load();
  return display && display->bridge() ? display->bridge()->AlertByTitle(title) : nullptr;
}

}  // namespace qb::display::qt
