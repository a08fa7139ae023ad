// The process's icon (qb::display::SetApplicationIcon) as the window icon of the Qt display's
// windows and alerts. Qt thread only.
#pragma once

#include <QIcon>

#include "platform/support/SupportDefs.h"

class QWidget;

namespace qb::display::qt {

class ProcessIcon {
 public:
  // Gives the widget the icon last given to the process, made again only when it has changed;
  // leaves the widget's own before any is given.
  void ShowOn(QWidget* widget);

 private:
  QIcon icon_;
  uint64 generation_ = 0;
};

}  // namespace qb::display::qt
