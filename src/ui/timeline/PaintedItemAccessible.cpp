/*
 * Gives screen readers an interface for things a widget paints itself, and keeps those interfaces
 * by item id. Nothing about an item is cached: each query asks the subclass again for its texts,
 * area or selection, so answers follow the widget's present state. Both widgets are held by
 * guarded pointers, because an interface can be queried after its widget has gone. The registry
 * stores only Qt's ids for the interfaces, and must delete them through Qt.
 */
#include "ui/timeline/PaintedItemAccessible.h"

#include <QCoreApplication>

namespace quenla {

namespace {

// The same translated text is offered by actionNames() and compared in doAction(), so both must
// take it from here.
QString selectAction()
{
    return QCoreApplication::translate("PaintedItemAccessible", "Select");
}

} // namespace

PaintedItemAccessible::PaintedItemAccessible(QWidget *owner, QWidget *coordinates)
    : m_owner(owner)
    , m_coordinates(coordinates)
{
}

bool PaintedItemAccessible::isValid() const
{
    // The pointers are tested first, so that texts() is not asked once a widget has gone.
    return m_owner && m_coordinates && texts().has_value();
}

QWindow *PaintedItemAccessible::window() const
{
    return m_owner ? m_owner->window()->windowHandle() : nullptr;
}

QAccessibleInterface *PaintedItemAccessible::parent() const
{
    return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
}

QAccessible::State PaintedItemAccessible::state() const
{
    QAccessible::State state;
    if (!m_owner || !m_owner->isVisible())
        state.invisible = true;
    // An item without an area, or whose area lies wholly outside the coordinate widget, counts as
    // off screen.
    const std::optional<QRectF> shown = m_coordinates ? area() : std::nullopt;
    if (!shown || !shown->intersects(QRectF(m_coordinates->rect())))
        state.offscreen = true;
    state.selectable = true;
    state.selected = m_owner && isSelected();
    return state;
}

QRect PaintedItemAccessible::rect() const
{
    const std::optional<QRectF> shown = m_coordinates ? area() : std::nullopt;
    if (!shown)
        return {};
    // Rounded outwards to whole pixels: x from 10.4 to 20.2 becomes 10 to 21.
    const QRect local = shown->toAlignedRect();
    return QRect(m_coordinates->mapToGlobal(local.topLeft()), local.size());
}

QString PaintedItemAccessible::text(QAccessible::Text kind) const
{
    const std::optional<Texts> item = m_owner ? texts() : std::nullopt;
    if (!item)
        return {};
    switch (kind) {
    case QAccessible::Name:
        return item->name;
    case QAccessible::Value:
        return item->value;
    case QAccessible::Description:
        return item->hint;
    default:
        return {};
    }
}

void *PaintedItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast is needed because the action interface is a second base class, at another address
    // than the object's first base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                : nullptr;
}

QStringList PaintedItemAccessible::actionNames() const
{
    return {selectAction()};
}

QString PaintedItemAccessible::localizedActionDescription(const QString &) const
{
    return text(QAccessible::Description);
}

void PaintedItemAccessible::doAction(const QString &name)
{
    if (name == selectAction() && m_owner)
        select();
}

PaintedItemRegistry::~PaintedItemRegistry()
{
    for (const QAccessible::Id id : std::as_const(m_ids))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *
PaintedItemRegistry::interfaceFor(const QUuid &id,
                                  const std::function<QAccessibleInterface *()> &make)
{
    // `make` runs only when the id is not yet known; later calls return the interface registered
    // then.
    auto found = m_ids.constFind(id);
    if (found == m_ids.cend())
        found = m_ids.insert(id, QAccessible::registerAccessibleInterface(make()));
    return QAccessible::accessibleInterface(*found);
}

void PaintedItemRegistry::retain(const std::function<bool(const QUuid &)> &keep)
{
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        if (!keep(it.key())) {
            QAccessible::deleteAccessibleInterface(*it);
            // erase() returns the next entry, so the iterator advances only in the other branch.
            it = m_ids.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quenla
