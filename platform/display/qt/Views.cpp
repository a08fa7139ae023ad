#include "platform/display/qt/Views.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "platform/display/qt/Accessibility.h"
#include "platform/display/qt/KitValues.h"
#include "platform/display/qt/TextView.h"
#include "platform/display/qt/Widgets.h"
#include "platform/interface/DisplayConstants.h"

namespace qb::display::qt {
namespace {

Qt::FocusPolicy FocusOf(const ViewState& state) {
  return (state.flags & B_NAVIGABLE) ? Qt::StrongFocus : Qt::NoFocus;
}

bool Fits(const QFontMetrics& metrics, const std::string& text, int room) {
  return metrics.horizontalAdvance(QString::fromStdString(text)) <= room;
}

// Where the view is in its window grown to fit (Fonts.h).
QRect Area(const ViewWidgets& widgets) {
  return ScaledGeometry(widgets.state.frame, widgets.scale_x, widgets.scale_y);
}

// The room a push button's frame and margins leave its text on either side.
int ButtonPadding(QStyle* style) {
  return style->pixelMetric(QStyle::PM_ButtonMargin) / 2 +
         style->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

// A plain view: a container and nothing more.

void MakePlain(ViewWidgets& widgets, QWidget* parent, const ViewState& /*state*/) {
  widgets.outer = new QWidget(parent);
}

void ApplyPlain(ViewWidgets& /*widgets*/, const ViewState& /*state*/) {}

bool PlainFits(const ViewWidgets& /*widgets*/, const QFontMetrics& /*metrics*/) { return true; }

// A box: a group box with its label for a fancy border, else a frame of one line or none.

void MakeBox(ViewWidgets& widgets, QWidget* parent, const ViewState& state) {
  if (state.border == B_FANCY_BORDER) {
    widgets.outer = new QGroupBox(parent);
    return;
  }
  auto* frame = new QFrame(parent);
  bool plain = state.border == B_PLAIN_BORDER;
  frame->setFrameStyle(plain ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  frame->setLineWidth(1);
  frame->setForegroundRole(QPalette::Mid);
  widgets.outer = frame;
}

void ApplyBox(ViewWidgets& widgets, const ViewState& state) {
  if (auto* group = qobject_cast<QGroupBox*>(widgets.outer)) group->setTitle(Literal(state.label));
}

bool BoxFits(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  const ViewState& state = widgets.state;
  if (state.border != B_FANCY_BORDER) return true;
  // The title starts 8 pixels in, with 2 pixels of space on either side.
  return Fits(metrics, state.label, Area(widgets).width() - 2 * 8 - 4);
}

// A string view: a line of plain text.

void MakeStringView(ViewWidgets& widgets, QWidget* parent, const ViewState& /*state*/) {
  widgets.label = new QLabel(parent);
  widgets.label->setTextFormat(Qt::PlainText);
  widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  widgets.outer = widgets.label;
}

// The text as it fits room: whole when it fits, else with its shortenable part (the bytes
// [start, start + length) of text, a name) shortened in the middle; a text with no such part is
// shortened at its end.
QString FittedText(const QFontMetrics& metrics, const std::string& text, int32 start,
                   int32 length, int room) {
  const QString whole = QString::fromStdString(text);
  if (metrics.horizontalAdvance(whole) <= room) return whole;
  if (start < 0 || length <= 0 || static_cast<size_t>(start) + length > text.size()) {
    return metrics.elidedText(whole, Qt::ElideRight, room);
  }
  const QString before = QString::fromStdString(text.substr(0, start));
  const QString part = QString::fromStdString(text.substr(start, length));
  const QString after = QString::fromStdString(text.substr(start + length));
  const int left = room - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
  return before + metrics.elidedText(part, Qt::ElideMiddle, std::max(left, 0)) + after;
}

void ApplyStringView(ViewWidgets& widgets, const ViewState& state) {
  const QString shown =
      FittedText(widgets.label->fontMetrics(), state.text, state.shorten_start,
                 state.shorten_length, Area(widgets).width());
  widgets.label->setText(shown);
  // The whole text where it had to be shortened; a screen reader reads it whole anyway.
  const QString tip = shown == QString::fromStdString(state.text)
                          ? QString()
                          : QString::fromStdString(state.text);
  if (widgets.label->toolTip() != tip) widgets.label->setToolTip(tip);
}

// The window grows for a shortenable part (a name) of up to this many characters; a longer one
// is counted as its first and last characters around "…", and shortened when it is shown.
constexpr int LONGEST_PART_FITTED = 32;

bool StringViewFits(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  const ViewState& state = widgets.state;
  if (state.shorten_start < 0 || state.shorten_length <= 0 ||
      static_cast<size_t>(state.shorten_start) + state.shorten_length > state.text.size()) {
    return Fits(metrics, state.text, Area(widgets).width());
  }
  const QString part = QString::fromStdString(
      state.text.substr(static_cast<size_t>(state.shorten_start),
                        static_cast<size_t>(state.shorten_length)));
  const int kept = LONGEST_PART_FITTED / 2;
  const QString least = part.size() <= LONGEST_PART_FITTED
                            ? part
                            : part.left(kept - 1) + QChar(0x2026) + part.right(kept);
  const QString text =
      QString::fromStdString(state.text.substr(0, static_cast<size_t>(state.shorten_start))) +
      least +
      QString::fromStdString(state.text.substr(static_cast<size_t>(state.shorten_start) +
                                               static_cast<size_t>(state.shorten_length)));
  return metrics.horizontalAdvance(text) <= Area(widgets).width();
}

// A button: a push button that tells the kit of each click. The window's default button is the
// display's to mark, not the button's own (it is no auto-default).

void MakeButton(ViewWidgets& widgets, QWidget* parent, const ViewState& state) {
  widgets.button = new KitButton(parent);
  widgets.button->setAutoDefault(false);
  widgets.button->setFocusPolicy(FocusOf(state));
  uint64 window = widgets.window;
  uint64 token = state.token;
  QObject::connect(widgets.button, &QPushButton::clicked,
                   [window, token]() { input::Click(window, token); });
  widgets.outer = widgets.button;
}

void ApplyButton(ViewWidgets& widgets, const ViewState& state) {
  widgets.button->setText(WithMnemonic(state.label, state.mnemonic));
  widgets.button->setEnabled(state.enabled);
}

bool ButtonFits(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  const ViewState& state = widgets.state;
  int room = Area(widgets).width() - 2 * ButtonPadding(widgets.outer->style());
  return Fits(metrics, state.label, room);
}

// A menu field: its label, and from the divider on a pop-up button with the menu, which shows
// what the field reads and is where a screen reader and the keyboard find the field.

void MakeMenuField(ViewWidgets& widgets, QWidget* parent, const ViewState& state) {
  widgets.outer = new QWidget(parent);
  widgets.label = new QLabel(widgets.outer);
  widgets.label->setObjectName("label");
  widgets.label->setTextFormat(Qt::PlainText);
  widgets.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* popup = new PopupButton(widgets.outer);
  popup->setObjectName("popup");
  popup->setAutoDefault(false);
  popup->setFocusPolicy(FocusOf(state));
  widgets.button = popup;
  widgets.reader = popup;
  widgets.menu = new KitMenu(popup);
  widgets.group = new QActionGroup(widgets.menu);
  widgets.group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  popup->AttachMenu(widgets.menu);
  // The label names the field for a screen reader (labelled-by) and its mnemonic focuses it.
  widgets.label->setBuddy(popup);
}

// Where a menu field's menu part begins in its grown place: at the kit's divider, or further
// right where the label needs the room (with a little space after it), never past the field.
int MenuDivider(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  const ViewState& state = widgets.state;
  const int width = Area(widgets).width();
  const int kit = static_cast<int>(std::lround(state.divider * widgets.scale_x));
  const int label = metrics.horizontalAdvance(QString::fromStdString(state.label)) + 2;
  return std::clamp(std::max(kit, label), 0, width);
}

void ApplyMenuField(ViewWidgets& widgets, const ViewState& state) {
  QRect area = Area(widgets);
  const int divider = MenuDivider(widgets, widgets.label->fontMetrics());
  widgets.label->setGeometry(0, 0, divider, area.height());
  widgets.label->setText(WithMnemonic(state.label, state.mnemonic));
  widgets.button->setGeometry(divider, 0, area.width() - divider, area.height());
  widgets.button->setText(Literal(state.text));
  widgets.button->setEnabled(state.enabled);
  widgets.label->setEnabled(state.enabled);
  // An item's note is its second column: Qt's menus show what follows a tab as one.
  std::vector<std::string> labels;
  for (const MenuItemState& item : state.items) {
    // A separator has no label; "\n" is no label's, so that it tells one apart.
    labels.push_back(item.separator ? "\n"
                     : item.note.empty() ? item.label
                                         : item.label + "\t" + item.note);
  }
  if (labels != widgets.item_labels) {
    for (QAction* action : widgets.menu->actions()) {
      widgets.menu->removeAction(action);
      delete action;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      if (state.items[i].separator) {
        widgets.menu->addSeparator();
        continue;
      }
      QAction* action = widgets.menu->addAction(Literal(labels[i]));
      action->setCheckable(true);
      widgets.group->addAction(action);
      int32 index = static_cast<int32>(i);
      QObject::connect(action, &QAction::triggered, action,
                       [picked = widgets.picked, index]() { picked(index); });
    }
    widgets.item_labels = labels;
  }
  ShowMarks(widgets);
}

bool MenuFieldFits(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  const ViewState& state = widgets.state;
  QStyle* style = widgets.outer->style();
  const int width = Area(widgets).width();
  const int divider = MenuDivider(widgets, metrics);
  // A little space between the label and the menu part.
  if (!Fits(metrics, state.label, divider - 2)) return false;
  int room = width - divider - 2 * ButtonPadding(style) -
             style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, widgets.button);
  if (!Fits(metrics, state.text, room)) return false;
  for (const MenuItemState& item : state.items) {
    if (!item.separator && !Fits(metrics, item.label, room)) return false;
  }
  return true;
}

// A text view: its lines, each cut where the view ends, marks in the palette's colours.

void MakeTextView(ViewWidgets& widgets, QWidget* parent, const ViewState& /*state*/) {
  widgets.outer = new TextLines(parent);
}

void ApplyTextView(ViewWidgets& widgets, const ViewState& state) {
  static_cast<TextLines*>(widgets.outer)->SetText(state.text, state.marks);
}

// Its lines are cut to fit, never made smaller.
bool TextViewFits(const ViewWidgets& /*widgets*/, const QFontMetrics& /*metrics*/) { return true; }

// A check box: Qt's own, which tells the kit of each click; its tick is the kit's to show, so
// that a click the kit does not take (a disabled box) changes nothing.

void MakeCheckBox(ViewWidgets& widgets, QWidget* parent, const ViewState& state) {
  auto* box = new QCheckBox(parent);
  box->setFocusPolicy(FocusOf(state));
  uint64 window = widgets.window;
  uint64 token = state.token;
  QObject::connect(box, &QCheckBox::clicked, [window, token]() { input::Click(window, token); });
  widgets.check = box;
  widgets.outer = box;
}

void ApplyCheckBox(ViewWidgets& widgets, const ViewState& state) {
  widgets.check->setText(WithMnemonic(state.label, state.mnemonic));
  widgets.check->setChecked(state.value != 0);
  widgets.check->setEnabled(state.enabled);
}

bool CheckBoxFits(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  QStyle* style = widgets.outer->style();
  const int room = Area(widgets).width() -
                   style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widgets.outer) -
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widgets.outer);
  return Fits(metrics, widgets.state.label, room);
}

// What the display does with each kind of view, in the order of ViewKind.
struct KindWidgets {
  ViewKind kind;
  // Makes the kind's widgets under parent: outer always, and the parts of ViewWidgets it has.
  void (*make)(ViewWidgets& widgets, QWidget* parent, const ViewState& state);
  // Shows what the kind shows of state, beyond its frame and what a screen reader reads.
  void (*apply)(ViewWidgets& widgets, const ViewState& state);
  // Whether the kind's texts fit their places in a font with these metrics.
  bool (*fits)(const ViewWidgets& widgets, const QFontMetrics& metrics);
  bool has_value;    // a choice, whose value a screen reader reads
};

constexpr std::array<KindWidgets, 7> KINDS = {{
    {ViewKind::PLAIN, MakePlain, ApplyPlain, PlainFits, false},
    {ViewKind::BOX, MakeBox, ApplyBox, BoxFits, false},
    {ViewKind::STRING_VIEW, MakeStringView, ApplyStringView, StringViewFits, false},
    {ViewKind::BUTTON, MakeButton, ApplyButton, ButtonFits, false},
    {ViewKind::MENU_FIELD, MakeMenuField, ApplyMenuField, MenuFieldFits, true},
    {ViewKind::TEXT_VIEW, MakeTextView, ApplyTextView, TextViewFits, true},
    {ViewKind::CHECK_BOX, MakeCheckBox, ApplyCheckBox, CheckBoxFits, false},
}};

constexpr bool InKindOrder() {
  for (size_t i = 0; i < KINDS.size(); ++i) {
    if (static_cast<size_t>(KINDS[i].kind) != i) return false;
  }
  return true;
}
static_assert(InKindOrder() && KINDS.size() == static_cast<size_t>(ViewKind::CHECK_BOX) + 1,
              "KINDS has one row for each ViewKind, in its order");

const KindWidgets& KindOf(ViewKind kind) { return KINDS[static_cast<size_t>(kind)]; }

}  // namespace

ViewWidgets MakeView(uint64 window, QWidget* parent, const ViewState& state,
                     std::function<void(int32 index)> picked) {
  ViewWidgets widgets;
  widgets.window = window;
  widgets.kind = state.kind;
  widgets.picked = std::move(picked);
  KindOf(state.kind).make(widgets, parent, state);
  if (widgets.reader == nullptr) widgets.reader = widgets.outer;
  widgets.outer->setObjectName(QString::fromStdString(state.name));
  widgets.outer->setProperty("qb_view", QVariant::fromValue<qulonglong>(state.token));
  widgets.reader->setProperty("qb_view", QVariant::fromValue<qulonglong>(state.token));
  SetRole(widgets.reader, state.accessible.role);
  ApplyView(widgets, state);
  widgets.outer->show();
  return widgets;
}

void ApplyView(ViewWidgets& widgets, const ViewState& state) {
  widgets.state = state;
  widgets.outer->setGeometry(Area(widgets));
  SetAccessibleTexts(widgets.reader, state.accessible, KindOf(widgets.kind).has_value);
  KindOf(widgets.kind).apply(widgets, state);
}

void ShowMarks(ViewWidgets& widgets) {
  if (widgets.menu == nullptr) return;
  QList<QAction*> actions = widgets.menu->actions();
  const std::vector<MenuItemState>& items = widgets.state.items;
  for (size_t i = 0; i < items.size() && i < static_cast<size_t>(actions.size()); ++i) {
    actions[static_cast<int>(i)]->setChecked(items[i].marked);
    actions[static_cast<int>(i)]->setEnabled(items[i].enabled);
  }
}

bool TextsFit(const ViewWidgets& widgets, const QFontMetrics& metrics) {
  return KindOf(widgets.kind).fits(widgets, metrics);
}

}  // namespace qb::display::qt
