#pragma once

#include <QAccessible>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

namespace quenla {

// What a widget that paints its items, and controls inside them (buttons, checkboxes), tells
// assistive technologies, which would otherwise see no children in it. Each item is an accessible
// child of the widget and its controls are the item's children, with their names, values,
// enabled states and press actions. An interface made for one item stands for what the item
// showed then: once another thing shows at its place it is no longer valid and a new one is made.
//
// Rectangles are in the coordinates of surface(), the widget the items are painted on.
class PaintedItems {
public:
    explicit PaintedItems(QWidget *widget)
        : m_widget(widget)
    {
    }
    virtual ~PaintedItems() = default;
    PaintedItems(const PaintedItems &) = delete;
    PaintedItems &operator=(const PaintedItems &) = delete;

    // Null once the widget has gone.
    QWidget *widget() const { return m_widget; }
    virtual QWidget *surface() const { return widget(); }
    // Whether a shown item or control at `local` lies outside what the surface shows.
    virtual bool isOffscreen(const QRect &local) const;

    virtual int count() const = 0;
    // What the item stands for.
    virtual QString identity(int item) const = 0;
    virtual QAccessible::Role role(int) const { return QAccessible::ListItem; }
    virtual QString text(int item, QAccessible::Text kind) const = 0;
    virtual QRect rect(int item) const = 0;
    // Adds the item's focus and selection to a valid item's state.
    virtual void addState(int item, QAccessible::State &state) const = 0;
    // The item at a point of the surface, or -1.
    virtual int itemAt(const QPoint &local) const;

    // How many controls the item shows now, in reading order.
    virtual int controlCount(int item) const = 0;
    // What the control at this place stands for: its interface is made anew when this changes.
    virtual QString controlIdentity(int item, int control) const = 0;
    virtual QAccessible::Role controlRole(int, int) const { return QAccessible::Button; }
    // A checkbox reads as checked when its value is "Selected".
    virtual QString controlText(int item, int control, QAccessible::Text kind) const = 0;
    virtual bool controlEnabled(int, int) const { return true; }
    virtual QRect controlRect(int item, int control) const = 0;
    virtual void press(int item, int control) = 0;

private:
    QPointer<QWidget> m_widget;
};

// The widget's accessible list of its items; a one-column table too when `asTable`, as item views
// are to assistive technologies. For an accessibility factory of the widget's class.
QAccessibleInterface *paintedItemsInterface(std::shared_ptr<PaintedItems> items, bool asTable);

} // namespace quenla
