#include "platform/display/qt/QtDisplay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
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
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/interface/DisplayConstants.h"
#include "platform/interface/Palette.h"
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

// What a screen reader is told of a widget whose role the kit gives (the property "qb_role"):
// the role, the name set with setAccessibleName, the value in the property "qb_value" (a
// choice's), and for a text read as one no parts of its own.
class KitAccessible : public QAccessibleWidget {
 public:
  KitAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property("qb_value").toString();
    return QAccessibleWidget::text(kind);
  }
  int childCount() const override {
    return role() == QAccessible::StaticText ? 0 : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    return role() == QAccessible::StaticText ? nullptr : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return role() == QAccessible::StaticText ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  // A choice opens its menu as a click does.
  QStringList actionNames() const override {
    if (role() != QAccessible::ComboBox) return QAccessibleWidget::actionNames();
    return {showMenuAction(), pressAction()};
  }
  void doAction(const QString& action) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (role() == QAccessible::ComboBox && button != nullptr &&
        (action == showMenuAction() || action == pressAction())) {
      button->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* KitAccessibleFactory(const QString& /*key*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  QVariant role = widget->property("qb_role");
  if (!role.isValid()) return nullptr;
  return new KitAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

// The role a screen reader is given for the kit's; -1 where the widget's own is right (a
// button, a group box, a plain container).
int QtRole(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::ROLE_WINDOW:
      return QAccessible::Window;
    case AccessibleRole::ROLE_DIALOG:
      return QAccessible::Dialog;
    case AccessibleRole::ROLE_ALERT:
      return QAccessible::AlertMessage;
    case AccessibleRole::ROLE_TEXT:
      return QAccessible::StaticText;
    case AccessibleRole::ROLE_COMBO_BOX:
      return QAccessible::ComboBox;
    case AccessibleRole::ROLE_GROUPING:
      return QAccessible::Grouping;
    case AccessibleRole::ROLE_NONE:
    case AccessibleRole::ROLE_PANEL:
    case AccessibleRole::ROLE_BUTTON:
      break;
  }
  return -1;
}

// Gives the widget the kit's role, before anything asks Qt for its accessible interface.
void SetRole(QWidget* widget, AccessibleRole role) {
  int qt_role = QtRole(role);
  if (qt_role >= 0) widget->setProperty("qb_role", qt_role);
}

// The pixel sizes between which a window's font is chosen: the largest at which its fixed
// texts fit the places the kit gives them.
constexpr int kPreferredPixels = 12;
constexpr int kSmallestPixels = 9;

QFont FontOfPixels(int pixels) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  return font;
}

// Every call queued to the Qt thread is handed over under this lock, and the Qt thread takes it
// once before running the call: an order between the two threads that tools which cannot see
// into Qt's own event queue (ThreadSanitizer) see too.
std::mutex& HandoffLock() {
  static std::mutex* lock = new std::mutex;  // used by the Qt thread until the process ends
  return *lock;
}

// A window has a close box when it is titled (or a document window) and not B_NOT_CLOSABLE;
// Escape then does what the close box does.
bool HasCloseBox(const WindowState& state) {
  if (state.flags & B_NOT_CLOSABLE) return false;
  return state.type == B_TITLED_WINDOW || state.type == B_DOCUMENT_WINDOW;
}

// A widget whose closing is the kit's decision: its close box only asks the kit (CloseAsked),
// and Dispose, once the kit has decided, closes it for good.
template <class Widget>
class KitClosed : public Widget {
 public:
  using Widget::Widget;
  void Dispose() {
    disposed_ = true;
    this->hide();
    this->deleteLater();
  }

 protected:
  virtual void CloseAsked() = 0;
  void closeEvent(QCloseEvent* event) override {
    if (disposed_) {
      event->accept();
      return;
    }
    event->ignore();
    CloseAsked();
  }

 private:
  bool disposed_ = false;
};

class KitWindow : public KitClosed<QWidget> {
 public:
  KitWindow(uint64 token, bool close_box) : token_(token), close_box_(close_box) {}
  uint64 token() const { return token_; }
  // The pixel size of the window's texts, chosen when it opens.
  int pixels() const { return pixels_; }
  void set_pixels(int pixels) { pixels_ = pixels; }

 protected:
  // The close box only asks the window to quit.
  void CloseAsked() override { input::Close(token_); }
  // Reached by the keys that the focused widget leaves alone.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      input::Enter(token_);
      return;
    }
    if (event->key() == Qt::Key_Escape && close_box_) {
      input::Close(token_);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  uint64 token_;
  bool close_box_;
  int pixels_ = kPreferredPixels;
};

// An alert's message box. Closing it through its title bar (or Escape) counts as pressing its
// last button, so that the kit always learns that the alert is done.
class KitAlert : public KitClosed<QMessageBox> {
 public:
  KitAlert(uint64 token, QMessageBox::Icon icon, const QString& title, const QString& text)
      : KitClosed<QMessageBox>(icon, title, text, QMessageBox::NoButton), token_(token) {}
  void set_last(int32 last) { last_ = last; }

 protected:
  void CloseAsked() override { input::PressAlertButton(token_, last_); }

 private:
  uint64 token_;
  int32 last_ = 0;
};

// A menu field's menu. Besides the arrows and Enter, Home and End go to the first and the last
// item, and a letter or digit to the next item after the active one whose label starts with it
// (round to the top again), as in a long list of code pages.
class KitMenu : public QMenu {
 public:
  using QMenu::QMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QList<QAction*> items;
    for (QAction* action : actions()) {
      if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
        items.push_back(action);
      }
    }
    const Qt::KeyboardModifiers held =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (!items.isEmpty() && held == Qt::NoModifier) {
      if (event->key() == Qt::Key_Home) {
        setActiveAction(items.front());
        return;
      }
      if (event->key() == Qt::Key_End) {
        setActiveAction(items.back());
        return;
      }
      const QString typed = event->text();
      if (typed.size() == 1 && typed[0].isLetterOrNumber()) {
        const qsizetype at = items.indexOf(activeAction());
        for (qsizetype step = 1; step <= items.size(); ++step) {
          QAction* next = items[(at + step + items.size()) % items.size()];
          if (next->text().startsWith(typed, Qt::CaseInsensitive)) {
            setActiveAction(next);
            return;
          }
        }
        return;
      }
    }
    QMenu::keyPressEvent(event);
  }
};

// A menu field's pop-up button. Its menu opens without blocking: QPushButton would run a menu it
// holds with exec(), a nested event loop that holds the whole display until the menu closes. A
// click, Space, or an arrow key opens it with the marked item under the pointer and active, so
// that the arrow keys walk on from there and Enter picks.
class PopupButton : public QPushButton {
 public:
  explicit PopupButton(QWidget* parent) : QPushButton(parent) {}

  void AttachMenu(QMenu* menu) {
    setMenu(menu);
    QObject::disconnect(this, SIGNAL(pressed()), nullptr, nullptr);
    QObject::connect(this, &QPushButton::pressed, this, [this]() { Open(); });
    QObject::connect(menu, &QMenu::aboutToHide, this, [this]() { setDown(false); });
  }

  void Open() {
    QMenu* popup = menu();
    if (popup == nullptr || popup->isVisible() || !isEnabled()) return;
    QAction* marked = nullptr;
    for (QAction* action : popup->actions()) {
      if (action->isChecked()) marked = action;
    }
    setDown(true);
    if (marked != nullptr) {
      popup->popup(mapToGlobal(QPoint(0, 0)), marked);
      popup->setActiveAction(marked);
    } else {
      popup->popup(mapToGlobal(QPoint(0, height())));
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      Open();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

struct ViewWidgets {
  uint64 window = 0;
  ViewKind kind = ViewKind::PLAIN;
  QWidget* outer = nullptr;
  QLabel* label = nullptr;        // string view text, menu field label
  QPushButton* button = nullptr;  // button, menu field pop-up
  QMenu* menu = nullptr;
  QActionGroup* group = nullptr;
  std::vector<std::string> item_labels;
  ViewState state;  // as the kit last told it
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

// Lives on the Qt thread; every call below runs there.
class Bridge : public QObject {
 public:
  ~Bridge() override {
    for (auto& [token, window] : windows_) delete window;
    for (auto& [token, box] : alerts_) delete box;
  }

  void OpenWindow(const WindowState& state) {
    bool close_box = HasCloseBox(state);
    auto* window = new KitWindow(state.token, close_box);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint;
    if (close_box) flags |= Qt::WindowCloseButtonHint;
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
    SetRole(window, state.accessible_role);
    ShowIcon(window);
    windows_[state.token] = window;
    for (const ViewState& view : state.views) AddView(state.token, view);
    // One size for the whole window: the largest at which every fixed text fits. Status lines
    // change as the window lives; one that does not fit is made smaller on its own.
    int pixels = kPreferredPixels;
    for (const auto& [token, widgets] : views_) {
      if (widgets.window != state.token || widgets.kind == ViewKind::STRING_VIEW) continue;
      pixels = std::min(pixels, FittingPixels(widgets, kPreferredPixels));
    }
    window->set_pixels(pixels);
    window->setFont(FontOfPixels(pixels));
    for (auto& [token, widgets] : views_) {
      if (widgets.window == state.token) ApplyFont(widgets);
    }
    SetDefault(state.token, state.default_button);
    OrderFocus(window);
    window->show();
    window->raise();
    window->activateWindow();
    if (QWidget* first = FirstFocusable(window)) first->setFocus(Qt::ActiveWindowFocusReason);
  }

  void HideWindow(uint64 token, bool hidden) {
    auto it = windows_.find(token);
    if (it == windows_.end()) return;
    it->second->setVisible(!hidden);
    if (!hidden) it->second->activateWindow();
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

  // A view added to a window that is on screen already.
  void AddLateView(uint64 window_token, const ViewState& state) {
    AddView(window_token, state);
    auto w = windows_.find(window_token);
    auto v = views_.find(state.token);
    if (w == windows_.end() || v == views_.end()) return;
    ApplyFont(v->second);
    OrderFocus(w->second);
  }

  void ChangeView(const ViewState& state) {
    auto it = views_.find(state.token);
    if (it == views_.end()) return;
    Apply(it->second, state);
    ApplyFont(it->second);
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
      if (widgets.window != window_token || widgets.kind != ViewKind::BUTTON) continue;
      widgets.button->setDefault(token == button_token);
    }
  }

  void OpenAlert(const AlertState& state) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (state.type) {
      case B_INFO_ALERT:
      case B_IDEA_ALERT:
        icon = QMessageBox::Information;
        break;
      case B_WARNING_ALERT:
        icon = QMessageBox::Warning;
        break;
      case B_STOP_ALERT:
        icon = QMessageBox::Critical;
        break;
      default:
        break;
    }
    auto* box = new KitAlert(state.token, icon, QString::fromStdString(state.title),
                             QString::fromStdString(state.text));
    box->setTextFormat(Qt::PlainText);
    box->setModal(false);
    box->setProperty("qb_token", QVariant::fromValue<qulonglong>(state.token));
    SetRole(box, state.accessible_role);
    box->setAccessibleDescription(QString::fromStdString(state.text));
    ShowIcon(box);
    std::map<QAbstractButton*, int32> indices;
    QPushButton* last = nullptr;
    for (size_t i = 0; i < state.buttons.size(); ++i) {
      last = box->addButton(Literal(state.buttons[i]), QMessageBox::AcceptRole);
      indices[last] = static_cast<int32>(i);
    }
    // The last button is the alert's default (Enter) and stands for closing it (Escape and the
    // close box).
    if (last != nullptr) {
      box->set_last(static_cast<int32>(state.buttons.size()) - 1);
      box->setDefaultButton(last);
      box->setEscapeButton(last);
    }
    uint64 token = state.token;
    QObject::connect(box, &QMessageBox::buttonClicked, [token, indices](QAbstractButton* b) {
      auto it = indices.find(b);
      if (it != indices.end()) input::PressAlertButton(token, it->second);
    });
    alerts_[state.token] = box;
    box->show();
    box->raise();
    box->activateWindow();
  }

  void CloseAlert(uint64 token) {
    auto it = alerts_.find(token);
    if (it == alerts_.end()) return;
    it->second->Dispose();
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
    Qt::FocusPolicy focus = (state.flags & B_NAVIGABLE) ? Qt::StrongFocus : Qt::NoFocus;
    switch (state.kind) {
      case ViewKind::BOX:
        if (state.border == B_FANCY_BORDER) {
          widgets.outer = new QGroupBox(parent);
        } else {
          auto* frame = new QFrame(parent);
          bool plain = state.border == B_PLAIN_BORDER;
          frame->setFrameStyle(plain ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
          frame->setLineWidth(1);
          frame->setForegroundRole(QPalette::Mid);
          widgets.outer = frame;
        }
        break;
      case ViewKind::STRING_VIEW:
        widgets.label = new QLabel(parent);
        widgets.label->setTextFormat(Qt::PlainText);
        widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widgets.outer = widgets.label;
        break;
      case ViewKind::BUTTON: {
        widgets.button = new QPushButton(parent);
        widgets.button->setAutoDefault(false);
        widgets.button->setFocusPolicy(focus);
        uint64 token = state.token;
        QObject::connect(widgets.button, &QPushButton::clicked,
                         [window_token, token]() { input::Click(window_token, token); });
        widgets.outer = widgets.button;
        break;
      }
      case ViewKind::MENU_FIELD: {
        widgets.outer = new QWidget(parent);
        widgets.label = new QLabel(widgets.outer);
        widgets.label->setObjectName("label");
        widgets.label->setTextFormat(Qt::PlainText);
        widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* popup = new PopupButton(widgets.outer);
        popup->setObjectName("popup");
        popup->setAutoDefault(false);
        popup->setFocusPolicy(focus);
        widgets.button = popup;
        widgets.menu = new KitMenu(popup);
        widgets.group = new QActionGroup(widgets.menu);
        widgets.group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        popup->AttachMenu(widgets.menu);
        break;
      }
      case ViewKind::PLAIN:
        widgets.outer = new QWidget(parent);
        break;
    }
    widgets.outer->setObjectName(QString::fromStdString(state.name));
    // A menu field is read where the keyboard is, on its pop-up button.
    SetRole(state.kind == ViewKind::MENU_FIELD ? widgets.button : widgets.outer,
            state.accessible.role);
    auto& stored = views_[state.token] = widgets;
    Apply(stored, state);
    widgets.outer->show();
  }

  void Apply(ViewWidgets& widgets, const ViewState& state) {
    widgets.state = state;
    widgets.outer->setGeometry(Geometry(state.frame));
    ApplyAccessible(widgets, state.accessible);
    switch (state.kind) {
      case ViewKind::BOX:
        if (auto* group = qobject_cast<QGroupBox*>(widgets.outer)) {
          group->setTitle(Literal(state.label));
        }
        break;
      case ViewKind::STRING_VIEW:
        widgets.label->setText(QString::fromStdString(state.text));
        break;
      case ViewKind::BUTTON:
        widgets.button->setText(Literal(state.label));
        widgets.button->setEnabled(state.enabled);
        break;
      case ViewKind::MENU_FIELD:
        ApplyMenuField(widgets, state);
        break;
      case ViewKind::PLAIN:
        break;
    }
  }

  // The name a screen reader reads, and a choice's value; each change is told to it.
  static void ApplyAccessible(ViewWidgets& widgets, const Accessible& accessible) {
    QWidget* widget = widgets.kind == ViewKind::MENU_FIELD ? widgets.button : widgets.outer;
    const QString name = QString::fromStdString(accessible.name);
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
    if (widgets.kind != ViewKind::MENU_FIELD) return;
    const QString value = QString::fromStdString(accessible.value);
    if (widget->property("qb_value").toString() == value) return;
    widget->setProperty("qb_value", value);
    QAccessibleValueChangeEvent changed(widget, value);
    QAccessible::updateAccessibility(&changed);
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
      uint64 token = state.token;
      for (size_t i = 0; i < labels.size(); ++i) {
        QAction* action = widgets.menu->addAction(Literal(labels[i]));
        action->setCheckable(true);
        widgets.group->addAction(action);
        int32 index = static_cast<int32>(i);
        QObject::connect(action, &QAction::triggered, this,
                         [this, token, index]() { Picked(token, index); });
      }
      widgets.item_labels = labels;
    }
    ShowMarks(widgets);
  }

  // The marks are the kit's: they show what it last said, never what Qt's own check toggling
  // made of a pick.
  void ShowMarks(ViewWidgets& widgets) {
    QList<QAction*> actions = widgets.menu->actions();
    const std::vector<MenuItemState>& items = widgets.state.items;
    for (size_t i = 0; i < items.size() && i < static_cast<size_t>(actions.size()); ++i) {
      actions[static_cast<int>(i)]->setChecked(items[i].marked);
      actions[static_cast<int>(i)]->setEnabled(items[i].enabled);
    }
  }

  void Picked(uint64 token, int32 index) {
    auto it = views_.find(token);
    if (it == views_.end()) return;
    input::Pick(it->second.window, token, index);
    ShowMarks(it->second);
  }

  // The largest pixel size from start down at which the view's texts fit their places;
  // kSmallestPixels when none does.
  int FittingPixels(const ViewWidgets& widgets, int start) const {
    const ViewState& state = widgets.state;
    QStyle* style = widgets.outer->style();
    int width = Geometry(state.frame).width();
    for (int pixels = start; pixels > kSmallestPixels; --pixels) {
      QFontMetrics metrics(FontOfPixels(pixels));
      auto fits = [&metrics](const std::string& text, int room) {
        return metrics.horizontalAdvance(QString::fromStdString(text)) <= room;
      };
      bool ok = true;
      switch (state.kind) {
        case ViewKind::BOX:
          // The title starts 8 pixels in, with 2 pixels of space on either side.
          if (state.border == B_FANCY_BORDER) ok = fits(state.label, width - 2 * 8 - 4);
          break;
        case ViewKind::STRING_VIEW:
          ok = fits(state.text, width);
          break;
        case ViewKind::BUTTON:
          ok = fits(state.label, width - 2 * ButtonPadding(style));
          break;
        case ViewKind::MENU_FIELD: {
          int divider = widgets.button->geometry().left();
          // A little space between the label and the menu part.
          ok = fits(state.label, divider - 2);
          int room = widgets.button->width() - 2 * ButtonPadding(style) -
                     style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, widgets.button);
          ok = ok && fits(state.text, room);
          for (const MenuItemState& item : state.items) ok = ok && fits(item.label, room);
          break;
        }
        case ViewKind::PLAIN:
          break;
      }
      if (ok) return pixels;
    }
    return kSmallestPixels;
  }

  static int ButtonPadding(QStyle* style) {
    return style->pixelMetric(QStyle::PM_ButtonMargin) / 2 +
           style->pixelMetric(QStyle::PM_DefaultFrameWidth);
  }

  void ApplyFont(ViewWidgets& widgets) {
    auto w = windows_.find(widgets.window);
    if (w == windows_.end()) return;
    int pixels = FittingPixels(widgets, w->second->pixels());
    QFont font = FontOfPixels(pixels);
    if (widgets.outer->font() != font) widgets.outer->setFont(font);
    if (auto* group = qobject_cast<QGroupBox*>(widgets.outer)) {
      // The label sits on the top line of the border, as a fancy box draws it: the border
      // starts half the label's height down. The children keep the places the kit gives them.
      int half = QFontMetrics(font).height() / 2;
      QString sheet = QStringLiteral(
                          "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                          " margin-top: %1px; }"
                          "QGroupBox::title { subcontrol-origin: margin;"
                          " subcontrol-position: top left; left: 8px; padding: 0 2px; }")
                          .arg(half);
      if (group->styleSheet() != sheet) group->setStyleSheet(sheet);
    }
  }

  // Tab walks the window's navigable views in the order of the view tree.
  static void OrderFocus(QWidget* window) {
    std::vector<QWidget*> chain;
    CollectFocusable(window, &chain);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  }

  static void CollectFocusable(QWidget* parent, std::vector<QWidget*>* chain) {
    for (QObject* child : parent->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget == nullptr || widget->isWindow()) continue;
      if (widget->focusPolicy() & Qt::TabFocus) chain->push_back(widget);
      CollectFocusable(widget, chain);
    }
  }

  static QWidget* FirstFocusable(QWidget* window) {
    std::vector<QWidget*> chain;
    CollectFocusable(window, &chain);
    for (QWidget* widget : chain) {
      if (widget->isEnabled()) return widget;
    }
    return nullptr;
  }

  std::map<uint64, KitWindow*> windows_;
  std::map<uint64, ViewWidgets> views_;
  std::map<uint64, KitAlert*> alerts_;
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

  // Creates the application on the calling thread; false, with the reason on standard error,
  // when Qt cannot reach a screen. The application is then deleted again on this thread.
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
      delete app_;
      app_ = nullptr;
      return false;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QAccessible::installFactory(&KitAccessibleFactory);
    // The pixmap cache is a process-wide object with a timer of this thread, destroyed at exit
    // on whatever thread ends the process; a few small windows need no cache.
    QPixmapCache::setCacheLimit(0);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Each window then takes the largest size up to kPreferredPixels at which its texts fit.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kPreferredPixels);
    QApplication::setFont(font);
    bridge_ = new Bridge;
    qt_thread_ = std::this_thread::get_id();
    return true;
  }

  // Queues fn to the Qt thread; false when the display has stopped (fn is then dropped).
  bool Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(HandoffLock());
    if (bridge_ == nullptr || stopped_) return false;
    QMetaObject::invokeMethod(
        bridge_,
        [fn = std::move(fn)]() {
          { std::lock_guard<std::mutex> handed(HandoffLock()); }
          fn();
        },
        Qt::QueuedConnection);
    return true;
  }

  // Stops the loop of a display on its own thread and waits for that thread, so that Qt is
  // not running while the process's static objects are destroyed.
  void Stop() {
    qb::kernel::SetPump(nullptr);
    {
      std::lock_guard<std::mutex> guard(HandoffLock());
      if (stopped_) return;
      if (own_thread_.joinable() && bridge_ != nullptr) {
        QMetaObject::invokeMethod(
            bridge_,
            []() {
              { std::lock_guard<std::mutex> handed(HandoffLock()); }
              QCoreApplication::quit();
            },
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

// The start-up handshake between the starting thread and a display thread of its own. Shared,
// so that neither side's return can take it away from the other.
struct Handshake {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  bool ok = false;
};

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
  } else {
    auto handshake = std::make_shared<Handshake>();
    display->own_thread_ = std::thread([display, platform, offscreen_wanted, handshake]() {
      bool started = display->Init(platform, offscreen_wanted);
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
    if (!ok) {
      display->own_thread_.join();
      delete display;
      return nullptr;
    }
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
  enum class Stage { kQueued, kRunning, kDone, kAbandoned };
  struct Call {
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Stage::kQueued;
  };
  auto call = std::make_shared<Call>();
  bool posted = display->Post([fn, call]() {
    {
      std::lock_guard<std::mutex> guard(call->lock);
      if (call->stage == Stage::kAbandoned) return;
      call->stage = Stage::kRunning;
    }
    fn();
    std::lock_guard<std::mutex> guard(call->lock);
    call->stage = Stage::kDone;
    call->changed.notify_all();
  });
  if (!posted) return B_NO_INIT;
  std::unique_lock<std::mutex> guard(call->lock);
  bigtime_t deadline = qb::kernel::DeadlineAfter(timeout);
  while (call->stage != Stage::kDone) {
    if (call->stage == Stage::kRunning || deadline == B_INFINITE_TIMEOUT) {
      call->changed.wait(guard);
      continue;
    }
    bigtime_t left = deadline - system_time();
    if (left <= 0) {
      call->stage = Stage::kAbandoned;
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
