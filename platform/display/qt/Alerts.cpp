#include "platform/display/qt/Alerts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QVariant>

#include <map>

#include "platform/display/qt/Accessibility.h"
#include "platform/display/qt/Icon.h"
#include "platform/display/qt/KitValues.h"
#include "platform/display/qt/Widgets.h"
#include "platform/interface/DisplayConstants.h"

namespace qb::display::qt {
namespace {

// The message box's icon for each type of alert that has one (B_EMPTY_ALERT has none).
struct IconRow {
  int32 type;
  QMessageBox::Icon icon;
};
constexpr IconRow ICONS[] = {
    {B_INFO_ALERT, QMessageBox::Information},
    {B_IDEA_ALERT, QMessageBox::Information},
    {B_WARNING_ALERT, QMessageBox::Warning},
    {B_STOP_ALERT, QMessageBox::Critical},
};

QMessageBox::Icon IconOfType(int32 type) {
  for (const IconRow& row : ICONS) {
    if (row.type == type) return row.icon;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

KitAlert* OpenAlertBox(const AlertState& state, ProcessIcon& icon, QWidget* owner) {
  auto* box = new KitAlert(state.token, IconOfType(state.type),
                           QString::fromStdString(state.title), QString::fromStdString(state.text),
                           owner);
  box->setTextFormat(Qt::PlainText);
  // Modal to its window only: the window is blocked (and a screen reader told so) while other
  // windows of the process go on.
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
  box->setProperty("qb_token", QVariant::fromValue<qulonglong>(state.token));
  SetRole(box, state.accessible_role);
  // The text is read from the box's label, once; no description repeats it.
  icon.ShowOn(box);
  std::map<QAbstractButton*, int32> indices;
  QPushButton* last = nullptr;
  for (size_t i = 0; i < state.buttons.size(); ++i) {
    const int mnemonic = i < state.mnemonics.size() ? state.mnemonics[i] : -1;
    last = box->addButton(WithMnemonic(state.buttons[i], mnemonic), QMessageBox::AcceptRole);
    indices[last] = static_cast<int32>(i);
  }
  if (last != nullptr) {
    box->set_last(static_cast<int32>(state.buttons.size()) - 1);
    box->setDefaultButton(last);
    box->setEscapeButton(last);
  }
  uint64 token = state.token;
  QObject::connect(box, &QMessageBox::buttonClicked,
                   [token, indices](QAbstractButton* pressed) {
                     auto it = indices.find(pressed);
                     if (it != indices.end()) input::PressAlertButton(token, it->second);
                   });
  box->show();
  box->raise();
  box->activateWindow();
  return box;
}

}  // namespace qb::display::qt
