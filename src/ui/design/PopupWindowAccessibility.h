#pragma once

#include <QString>

class QWidget;

namespace quenla {

// A screen reader finds the program's windows among the application's children, where Qt lists
// no popup window: a menu of the menu bar is read under it, but a popover that holds controls of
// its own, or a menu a button or a right click opens, would be read by nobody. This makes
// `popup`, a popup window, one of those children while it shows: a dialog named `name`. A popup
// exposed with no name is read by the name of the one widget its layout holds. Such menus are
// listed there while they show with no call: as menus, read by Qt's own interface.
void exposePopupWindow(QWidget *popup, const QString &name = QString());

// Puts the application's interface that lists the exposed popups in place (once). Called before
// anything asks a screen reader's questions, so that the first answer already lists them.
void installPopupWindowAccessibility();

} // namespace quenla
