/*
 * Moves the keyboard focus between a control and its holder, and remembers the move in a dynamic
 * property on the control itself.
 */
#include "ui/design/BusyFocus.h"

#include <QVariant>
#include <QWidget>

namespace quenla::QuenlaDesign {

namespace {

// Set on a control whose focus waits on its holder.
constexpr auto kParkedProperty = "quenlaFocusParked";

} // namespace

void setEnabledKeepingFocus(QWidget &control, bool enabled, QWidget &holder)
{
    const bool parked = control.property(kParkedProperty).toBool();
    if (!enabled) {
        if (control.hasFocus() && control.isEnabled()) {
            holder.setFocus(Qt::OtherFocusReason);
            control.setProperty(kParkedProperty, true);
        }
        control.setEnabled(false);
        return;
    }
    // A disabled widget cannot take the focus, so enabling has to come before the focus is handed
    // back.
    control.setEnabled(true);
    if (!parked)
        return;
    control.setProperty(kParkedProperty, false);
    if (holder.hasFocus() && control.isVisibleTo(control.window()))
        control.setFocus(Qt::OtherFocusReason);
}

} // namespace quenla::QuenlaDesign
