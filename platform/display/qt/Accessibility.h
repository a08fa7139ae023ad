// What assistive technology (a screen reader, over the desktop's accessibility bus) is told of
// the Qt display's widgets: the role the kit gives a window, view or alert, the name it is read
// by, and a choice's value, which opens its menu as a click does.
#pragma once

#include <string>

#include "platform/interface/Display.h"

class QWidget;

namespace qb::display::qt {

// Makes Qt ask the functions below for the widgets they were given a role by. Once, after the
// application object is made.
void InstallAccessibility();

// Gives the widget the kit's role, before anything asks Qt for its accessible interface. Where
// the widget's own role is right (a button, a group box, a plain container) it keeps that.
void SetRole(QWidget* widget, AccessibleRole role);

// The name a screen reader reads the widget by and, for a choice (has_value), its value; each
// change is told to the screen reader.
void SetAccessibleTexts(QWidget* widget, const Accessible& accessible, bool has_value);

}  // namespace qb::display::qt
