/*
 * Presents a widget to assistive tools as a slider, taking the spoken value and the stepping from
 * a subclass's valueText() and step().
 */
#include "ui/design/SliderAccessible.h"

namespace quenla {

SliderAccessible::SliderAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Slider)
{
}

QString SliderAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return valueText();
    return QAccessibleWidget::text(kind);
}

void *SliderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast selects the second base class, whose address within the object differs from that of
    // `this`.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList SliderAccessible::actionNames() const
{
    return {increaseAction(), decreaseAction()};
}

void SliderAccessible::doAction(const QString &name)
{
    if (name == increaseAction())
        step(+1);
    else if (name == decreaseAction())
        step(-1);
}

} // namespace quenla
