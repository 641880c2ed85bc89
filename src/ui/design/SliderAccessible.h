#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace quenla {

// A painted control a screen reader reads as a slider: its value is spoken as `valueText()`, and
// its increase and decrease actions step it as the arrow keys do. The value's range and setting
// are the control's own.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(QWidget *widget);

    QString text(QAccessible::Text kind) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;
    QStringList actionNames() const override;
    void doAction(const QString &name) override;

protected:
    virtual QString valueText() const = 0;
    // One step up (+1) or down (-1).
    virtual void step(int direction) = 0;
};

} // namespace quenla
