#pragma once

#include <QString>

class QWidget;

namespace quenla {

// A screen reader finds the program's windows among the application's children, where Qt lists
// no popup window: a menu is read under its menu bar, but a popover that holds controls of its
// own would be read by nobody. This makes `popup`, a popup window, one of those children while
// it shows: a dialog named `name`.
void exposePopupWindow(QWidget *popup, const QString &name);

} // namespace quenla
