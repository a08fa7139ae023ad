#include "platform/display/qt/QtDisplay.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/interface/Palette.h"
#include "platform/interface/Window.h"
#include "platform/kernel/Threads.h"

namespace qb::display::qt {
namespace {

// Qt reads '&' in button and menu texts as the mark of a shortcut letter; the kit's texts are
// shown as they are.
QString Literal(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QRect Geometry(const BRect& frame) {
  return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top),
               frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
}

class KitWindow : public QWidget {
 public:
  explicit KitWindow(uint64 token) : token_(token) {}
  uint64 token() const { return token_; }
  // Closing is the kit's decision: the close box only asks the window to quit.
  void Dispose() {
    disposed_ = true;
    hide();
    deleteLater();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (disposed_) {
      event->accept();
      return;
    }
    event->ignore();
    input::Close(token_);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      input::Enter(token_);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  uint64 token_;
  bool disposed_ = false;
};

struct ViewWidgets {
  uint64 window = 0;
  ViewKind kind = ViewKind::kPlain;
  QWidget* outer = nullptr;
  QLabel* label = nullptr;       // string view text, menu field label
  QPushButton* button = nullptr;  // button, menu field pop-up
  QMenu* menu = nullptr;
  QActionGroup* group = nullptr;
  std::vector<std::string> item_labels;
};

// The process's icon in the system palette's colours; null before one is given.
QIcon MakeIcon(const IconImage& image) {
  if (image.width <= 0 || image.height <= 0) return QIcon();
  QImage picture(image.width, image.height, QImage::Format_ARGB32);
  for (int32 y = 0; y < image.height; ++y) {
    for (int32 x = 0; x < image.width; ++x) {
      rgb_color c = SystemPaletteColor(image.pixels[static_cast<size_t>(y) * image.width + x]);
      picture.setPixel(x, y, qRgba(c.red, c.green, c.blue, c.alpha));
    }
  }
  return QIcon(QPixmap::fromImage(picture));
}

class QtDisplay;

// Lives on the Qt thread; every call below runs there.
class Bridge : public QObject {
 public:
  ~Bridge() override {
    for (auto& [token, window] : windows_) delete window;
    for (auto& [token, box] : alerts_) delete box;
  }

  void OpenWindow(const WindowState& state) {
    auto* window = new KitWindow(state.token);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint;
    if (!(state.flags & B_NOT_CLOSABLE)) flags |= Qt::WindowCloseButtonHint;
    if (!(state.flags & B_NOT_MINIMIZABLE)) flags |= Qt::WindowMinimizeButtonHint;
    if (!(state.flags & B_NOT_ZOOMABLE) && !(state.flags & B_NOT_RESIZABLE)) {
      flags |= Qt::WindowMaximizeButtonHint;
    }
    window->setWindowFlags(flags);
    window->setWindowTitle(QString::fromStdString(state.title));
    QRect geometry = Geometry(state.frame);
    window->setGeometry(geometry);
    if (state.flags & B_NOT_RESIZABLE) window->setFixedSize(geometry.size());
    window->setProperty("qb_token", QVariant::fromValue<qulonglong>(state.token));
    ShowIcon(window);
    windows_[state.token] = window;
    for (const ViewState& view : state.views) AddView(state.token, view);
    SetDefault(state.token, state.default_button);
    window->show();
  }

  void HideWindow(uint64 token, bool hidden) {
    auto it = windows_.find(token);
    if (it == windows_.end()) return;
    it->second->setVisible(!hidden);
  }

  void SetBusy(uint64 token, bool busy) {
    auto it = windows_.find(token);
    if (it == windows_.end()) return;
    if (busy) {
      it->second->setCursor(Qt::BusyCursor);
    } else {
      it->second->unsetCursor();
    }
  }

  void RetitleWindow(uint64 token, const std::string& title) {
    auto it = windows_.find(token);
    if (it != windows_.end()) it->second->setWindowTitle(QString::fromStdString(title));
  }

  void CloseWindow(uint64 token) {
    auto it = windows_.find(token);
    if (it == windows_.end()) return;
    for (auto v = views_.begin(); v != views_.end();) {
      v = v->second.window == token ? views_.erase(v) : std::next(v);
    }
    it->second->Dispose();
    windows_.erase(it);
  }

  void AddView(uint64 window_token, const ViewState& state) {
    auto w = windows_.find(window_token);
    if (w == windows_.end()) return;
    QWidget* parent = w->second;
    if (state.parent != 0) {
      auto p = views_.find(state.parent);
      if (p == views_.end()) return;
      parent = p->second.outer;
    }
    ViewWidgets widgets;
    widgets.window = window_token;
    widgets.kind = state.kind;
    switch (state.kind) {
      case ViewKind::kBox:
        if (state.border == 1) {
          auto* group = new QGroupBox(parent);
          // The label sits on the top line of the border, as a fancy box draws it; the
          // children keep the places the kit gives them inside the box.
          group->setStyleSheet(QStringLiteral(
              "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
              " margin-top: 6px; }"
              "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
              " left: 8px; padding: 0 2px; }"));
          widgets.outer = group;
        } else {
          auto* frame = new QFrame(parent);
          frame->setFrameStyle(state.border == 0 ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
          frame->setLineWidth(1);
          frame->setForegroundRole(QPalette::Mid);
          widgets.outer = frame;
        }
        break;
      case ViewKind::kStringView:
        widgets.label = new QLabel(parent);
        widgets.label->setTextFormat(Qt::PlainText);
        widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widgets.outer = widgets.label;
        break;
      case ViewKind::kButton: {
        widgets.button = new QPushButton(parent);
        widgets.button->setAutoDefault(false);
        uint64 token = state.token;
        QObject::connect(widgets.button, &QPushButton::clicked,
                         [window_token, token]() { input::Click(window_token, token); });
        widgets.outer = widgets.button;
        break;
      }
      case ViewKind::kMenuField: {
        widgets.outer = new QWidget(parent);
        widgets.label = new QLabel(widgets.outer);
        widgets.label->setObjectName("label");
        widgets.label->setTextFormat(Qt::PlainText);
        widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widgets.button = new QPushButton(widgets.outer);
        widgets.button->setObjectName("popup");
        widgets.button->setAutoDefault(false);
        widgets.menu = new QMenu(widgets.button);
        widgets.group = new QActionGroup(widgets.menu);
        widgets.group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        widgets.button->setMenu(widgets.menu);
        break;
      }
      case ViewKind::kPlain:
        widgets.outer = new QWidget(parent);
        break;
    }
    widgets.outer->setObjectName(QString::fromStdString(state.name));
    auto& stored = views_[state.token] = widgets;
    Apply(stored, state);
    widgets.outer->show();
  }

  void ChangeView(const ViewState& state) {
    auto it = views_.find(state.token);
    if (it != views_.end()) Apply(it->second, state);
  }

  void RemoveView(uint64 token) {
    auto it = views_.find(token);
    if (it == views_.end()) return;
    QWidget* outer = it->second.outer;
    // Views under it go with their widgets, which are children of outer.
    for (auto v = views_.begin(); v != views_.end();) {
      bool under = v->second.outer == outer || outer->isAncestorOf(v->second.outer);
      v = under ? views_.erase(v) : std::next(v);
    }
    outer->hide();
    outer->deleteLater();
  }

  void SetDefault(uint64 window_token, uint64 button_token) {
    for (auto& [token, widgets] : views_) {
      if (widgets.window != window_token || widgets.kind != ViewKind::kButton) continue;
      widgets.button->setDefault(token == button_token);
    }
  }

  void OpenAlert(const AlertState& state) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (state.type) {
      case 1:
      case 2:
        icon = QMessageBox::Information;
        break;
      case 3:
        icon = QMessageBox::Warning;
        break;
      case 4:
        icon = QMessageBox::Critical;
        break;
      default:
        break;
    }
    auto* box = new QMessageBox(icon, QString::fromStdString(state.title),
                                QString::fromStdString(state.text), QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    box->setModal(false);
    box->setProperty("qb_token", QVariant::fromValue<qulonglong>(state.token));
    ShowIcon(box);
    std::map<QAbstractButton*, int32> indices;
    for (size_t i = 0; i < state.buttons.size(); ++i) {
      QPushButton* button = box->addButton(Literal(state.buttons[i]), QMessageBox::AcceptRole);
      indices[button] = static_cast<int32>(i);
    }
    uint64 token = state.token;
    QObject::connect(box, &QMessageBox::buttonClicked, [token, indices](QAbstractButton* b) {
      auto it = indices.find(b);
      if (it != indices.end()) input::PressAlertButton(token, it->second);
    });
    alerts_[state.token] = box;
    box->show();
  }

  void CloseAlert(uint64 token) {
    auto it = alerts_.find(token);
    if (it == alerts_.end()) return;
    it->second->hide();
    it->second->deleteLater();
    alerts_.erase(it);
  }

  QWidget* WindowByTitle(const std::string& title) const {
    for (const auto& [token, window] : windows_) {
      if (window->windowTitle().toStdString() == title) return window;
    }
    return nullptr;
  }

  QWidget* AlertByTitle(const std::string& title) const {
    for (const auto& [token, box] : alerts_) {
      if (box->windowTitle().toStdString() == title) return box;
    }
    return nullptr;
  }

 private:
  void ShowIcon(QWidget* widget) {
    uint64 generation = 0;
    IconImage image = ApplicationIcon(&generation);
    if (generation != icon_generation_) {
      icon_generation_ = generation;
      icon_ = MakeIcon(image);
    }
    if (!icon_.isNull()) widget->setWindowIcon(icon_);
  }

  void Apply(ViewWidgets& widgets, const ViewState& state) {
    widgets.outer->setGeometry(Geometry(state.frame));
    switch (state.kind) {
      case ViewKind::kBox:
        if (auto* group = qobject_cast<QGroupBox*>(widgets.outer)) {
          group->setTitle(Literal(state.label));
        }
        break;
      case ViewKind::kStringView:
        widgets.label->setText(QString::fromStdString(state.text));
        break;
      case ViewKind::kButton:
        widgets.button->setText(Literal(state.label));
        widgets.button->setEnabled(state.enabled);
        break;
      case ViewKind::kMenuField:
        ApplyMenuField(widgets, state);
        break;
      case ViewKind::kPlain:
        break;
    }
  }

  void ApplyMenuField(ViewWidgets& widgets, const ViewState& state) {
    QRect area = Geometry(state.frame);
    int divider = static_cast<int>(state.divider);
    if (divider < 0) divider = 0;
    if (divider > area.width()) divider = area.width();
    widgets.label->setGeometry(0, 0, divider, area.height());
    widgets.label->setText(QString::fromStdString(state.label));
    widgets.button->setGeometry(divider, 0, area.width() - divider, area.height());
    widgets.button->setText(Literal(state.text));
    widgets.button->setEnabled(state.enabled);
    widgets.label->setEnabled(state.enabled);
    std::vector<std::string> labels;
    for (const MenuItemState& item : state.items) labels.push_back(item.label);
    if (labels != widgets.item_labels) {
      for (QAction* action : widgets.menu->actions()) {
        widgets.menu->removeAction(action);
        delete action;
      }
      uint64 window_token = widgets.window;
      uint64 token = state.token;
      for (size_t i = 0; i < labels.size(); ++i) {
        QAction* action = widgets.menu->addAction(Literal(labels[i]));
        action->setCheckable(true);
        widgets.group->addAction(action);
        int32 index = static_cast<int32>(i);
        QObject::connect(action, &QAction::triggered, [window_token, token, index]() {
          input::Pick(window_token, token, index);
        });
      }
      widgets.item_labels = labels;
    }
    QList<QAction*> actions = widgets.menu->actions();
    for (size_t i = 0; i < state.items.size() && i < static_cast<size_t>(actions.size()); ++i) {
      actions[static_cast<int>(i)]->setChecked(state.items[i].marked);
      actions[static_cast<int>(i)]->setEnabled(state.items[i].enabled);
    }
  }

  std::map<uint64, KitWindow*> windows_;
  std::map<uint64, ViewWidgets> views_;
  std::map<uint64, QMessageBox*> alerts_;
  QIcon icon_;
  uint64 icon_generation_ = 0;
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
    Post([this, window, view]() { bridge_->AddView(window, view); });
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

  // Creates the application on the calling thread; false, with the reason on standard error,
  // when Qt cannot reach a screen.
  bool Init(const std::string& platform, bool offscreen_wanted) {
    static std::string platform_arg;
    platform_arg = platform;
    // What was tried, without the fallback that only keeps a failed connection from aborting.
    std::string tried = platform.substr(0, platform.rfind(";offscreen"));
    static char name[] = "quillbyte";
    static char option[] = "-platform";
    static char* argv[] = {name, option, platform_arg.data(), nullptr};
    static int argc = 3;
    app_ = new QApplication(argc, argv);
    if (!offscreen_wanted && QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr,
                   "Quill Byte: could not connect to the screen (tried %s); windows and alerts "
                   "cannot be shown.\n",
                   tried.c_str());
      return false;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // The pixmap cache is a process-wide object with a timer of this thread, destroyed at exit
    // on whatever thread ends the process; a few small windows need no cache.
    QPixmapCache::setCacheLimit(0);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Small enough that the dialog's longest fixed text fits its 390-pixel status line.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    bridge_ = new Bridge;
    qt_thread_ = std::this_thread::get_id();
    return true;
  }

  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(post_lock_);
    if (bridge_ == nullptr || stopped_) return;
    QMetaObject::invokeMethod(bridge_, std::move(fn), Qt::QueuedConnection);
  }

  // Stops the loop of a display on its own thread and waits for that thread, so that Qt is
  // not running while the process's static objects are destroyed.
  void Stop() {
    qb::kernel::SetPump(nullptr);
    {
      std::lock_guard<std::mutex> guard(post_lock_);
      if (stopped_) return;
      if (own_thread_.joinable() && bridge_ != nullptr) {
        QMetaObject::invokeMethod(bridge_, []() { QCoreApplication::quit(); },
                                  Qt::QueuedConnection);
      }
      stopped_ = true;
    }
    if (own_thread_.joinable()) own_thread_.join();
  }

  Bridge* bridge() const { return bridge_; }

  QApplication* app_ = nullptr;
  Bridge* bridge_ = nullptr;
  std::thread::id qt_thread_;
  std::thread own_thread_;
  std::atomic<int> pumping_{0};
  std::mutex post_lock_;
  bool stopped_ = false;
};

QtDisplay* g_display = nullptr;

void StopAtExit() {
  if (g_display != nullptr) g_display->Stop();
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

}  // namespace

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
    if (!display->Init(platform, offscreen_wanted)) return nullptr;
  } else {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    bool ok = false;
    display->own_thread_ = std::thread([&]() {
      bool started = display->Init(platform, offscreen_wanted);
      {
        std::lock_guard<std::mutex> guard(lock);
        ok = started;
        done = true;
      }
      ready.notify_one();
      if (started) QApplication::exec();
    });
    std::unique_lock<std::mutex> guard(lock);
    ready.wait(guard, [&]() { return done; });
    if (!ok) {
      guard.unlock();
      display->own_thread_.join();
      return nullptr;
    }
  }
  g_display = display;
  qb::kernel::SetPump(display);
  std::atexit(StopAtExit);
  return display;
}

bool StopOwnThread(Display* display) {
  if (display == nullptr || display != g_display || !g_display->own_thread_.joinable()) {
    return false;
  }
  g_display->Stop();
  return true;
}

status_t RunOnDisplay(const std::function<void()>& fn, bigtime_t timeout) {
  QtDisplay* display = g_display;
  if (display == nullptr) return B_NO_INIT;
  if (display->IsPumpThread()) {
    fn();
    return B_OK;
  }
  struct Done {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  display->Post([fn, done]() {
    fn();
    {
      std::lock_guard<std::mutex> guard(done->lock);
      done->done = true;
    }
    done->cv.notify_all();
  });
  std::unique_lock<std::mutex> guard(done->lock);
  bigtime_t deadline = qb::kernel::DeadlineAfter(timeout);
  while (!done->done) {
    bigtime_t left = deadline - system_time();
    if (deadline != B_INFINITE_TIMEOUT && left <= 0) return B_TIMED_OUT;
    if (deadline == B_INFINITE_TIMEOUT) {
      done->cv.wait(guard);
    } else {
      done->cv.wait_for(guard, std::chrono::microseconds(left));
    }
  }
  return B_OK;
}

QWidget* FindWindowWidget(const std::string& title) {
  return g_display && g_display->bridge() ? g_display->bridge()->WindowByTitle(title) : nullptr;
}

QWidget* FindViewWidget(QWidget* window, const std::string& name) {
  if (window == nullptr) return nullptr;
  return window->findChild<QWidget*>(QString::fromStdString(name));
}

QWidget* FindAlertWidget(const std::string& title) {
  return g_display && g_display->bridge() ? g_display->bridge()->AlertByTitle(title) : nullptr;
}

}  // namespace qb::display::qt
