/*
 * Presents a self-painted widget to assistive technologies as a tree: a list at the top, an item
 * for each painted item, and a control for each button or checkbox inside an item. All three
 * levels share one PaintedItems object and ask it afresh for texts, rectangles and states.
 * Interfaces are made on demand in child(), registered with Qt and cached by index; a later
 * child() call replaces one that no longer matches what is painted there. Each parent deletes the
 * children it registered. Nearly every answer from an item or control depends on isValid(), which
 * must pass before its index is used.
 */
#include "ui/design/PaintedItemsAccessibility.h"

#include <QAccessibleWidget>
#include <QWindow>

#include <map>

namespace quenla {

bool PaintedItems::isOffscreen(const QRect &local) const
{
    // visibleRegion() leaves out what is clipped or covered, so one visible pixel is enough for
    // the rectangle to count as on screen.
    return surface()->visibleRegion().intersected(local).isEmpty();
}

int PaintedItems::itemAt(const QPoint &local) const
{
    // Where rectangles overlap, the item with the lowest index wins.
    for (int item = 0; item < count(); ++item) {
        if (rect(item).contains(local))
            return item;
    }
    return -1;
}

namespace {

// An item, or one of its controls.
class ItemPart : public QAccessibleInterface {
public:
    // The identity is read once, here, so `item` must be in range at this point; isValid()
    // compares later readings with it.
    ItemPart(std::shared_ptr<PaintedItems> items, int item)
        : m_items(std::move(items))
        , m_item(item)
        , m_identity(m_items->identity(item))
    {
    }

    bool isValid() const override
    {
        // The order matters: the widget must still exist before count() is asked, and the index
        // must be in range before identity() is. If row 2 showed "a" when this was made and shows
        // "b" now, the part is invalid although the index still exists.
        return m_items->widget() && m_item < m_items->count() &&
               m_items->identity(m_item) == m_identity;
    }
    // Parts have no QObject behind them, so Qt can find them only by the id they get when
    // registered.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QWidget *widget = m_items->widget();
        return widget ? widget->window()->windowHandle() : nullptr;
    }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    // Moves only the corner and keeps the size: with the surface at (100, 200) on screen, a local
    // rectangle at (0, 40) comes out at (100, 240). An invalid part or a null rectangle gives an
    // empty result.
    QRect globalRect(const QRect &local) const
    {
        if (!isValid() || local.isNull())
            return {};
        return QRect(m_items->surface()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State baseState(const QRect &local) const
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Invisible and offscreen exclude each other: a hidden widget is reported as invisible
        // without asking where the part lies.
        if (!m_items->widget()->isVisible())
            state.invisible = true;
        else if (m_items->isOffscreen(local))
            state.offscreen = true;
        return state;
    }

    // Members are initialised in this order, and the identity is read through m_items, so m_items
    // has to stay declared before m_identity.
    std::shared_ptr<PaintedItems> m_items;
    int m_item;
    QString m_identity;
};

// A button or checkbox inside an item. It has no children, and its press action leads to
// PaintedItems::press().
class ItemControl : public ItemPart, public QAccessibleActionInterface {
public:
    ItemControl(std::shared_ptr<PaintedItems> items, int item, int control,
                QAccessibleInterface *owner)
        : ItemPart(std::move(items), item)
        , m_control(control)
        , m_owner(owner)
    {
    }

    bool isValid() const override
    {
        // Checks the item first, then that the control's place still exists. A different control
        // at the same place is noticed by Item::child(), which compares identities.
        return ItemPart::isValid() && m_control < m_items->controlCount(m_item);
    }
    QAccessibleInterface *parent() const override { return m_owner; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override
    {
        return isValid() ? m_items->controlRole(m_item, m_control) : QAccessible::Button;
    }
    QString text(QAccessible::Text kind) const override
    {
        return isValid() ? m_items->controlText(m_item, m_control, kind) : QString();
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        // The calls below use the control's index, so an invalid control returns before them.
        if (!isValid())
            return state;
        if (!enabled())
            state.disabled = true;
        if (role() == QAccessible::CheckBox) {
            state.checkable = true;
            // The comparison is exact: any value text other than "Selected" reads as unchecked.
            state.checked = m_items->controlText(m_item, m_control, QAccessible::Value) ==
                            QLatin1String("Selected");
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is the second base class, so the cast has to adjust the pointer;
        // returning `this` as a void pointer directly would give the wrong address.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || !enabled())
            return {};
        return {pressAction()};
    }
    void doAction(const QString &action) override
    {
        // Checked again here because the control may have gone or been disabled since the caller
        // read actionNames().
        if (action == pressAction() && isValid() && enabled())
            m_items->press(m_item, m_control);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Does not check validity itself; callers test isValid() first.
    bool enabled() const { return m_items->controlEnabled(m_item, m_control); }
    QRect localRect() const
    {
        return isValid() ? m_items->controlRect(m_item, m_control) : QRect();
    }

    int m_control;
    // Not owned. The owning item deletes its controls in its destructor, so this pointer does not
    // outlive its target.
    QAccessibleInterface *m_owner;
};

// One painted item, and the owner of the control interfaces made for it.
class Item : public ItemPart {
public:
    Item(std::shared_ptr<PaintedItems> items, int item)
        : ItemPart(std::move(items), item)
    {
    }
    ~Item() override
    {
        // The controls hold a plain pointer to this item, so they must go with it.
        for (const auto &[index, control] : m_controls)
            QAccessible::deleteAccessibleInterface(control.id);
    }
    // A copy would hold the same ids and delete the same controls a second time.
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

    QAccessibleInterface *parent() const override
    {
        QWidget *widget = m_items->widget();
        return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
    // An invalid item reports no children, which also makes child() return null for any index.
    int childCount() const override { return isValid() ? m_items->controlCount(m_item) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // If "Open" and "Delete" are at 0 and 1 and "Open" goes away, "Delete" moves to 0. The
        // identity stored for 0 no longer matches, so the old interface is deleted and a new one
        // is made.
        const QString identity = m_items->controlIdentity(m_item, index);
        // A control is made anew when the item's set of controls changed under it.
        if (const auto found = m_controls.find(index); found != m_controls.end()) {
            QAccessibleInterface *control = QAccessible::accessibleInterface(found->second.id);
            if (control && control->isValid() && found->second.identity == identity)
                return control;
            QAccessible::deleteAccessibleInterface(found->second.id);
            m_controls.erase(found);
        }
        // Registering gives the control an id and hands it to Qt's cache, from which it is later
        // deleted by that id. The cast is needed because child() is const while parent() returns a
        // non-const pointer.
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(
            new ItemControl(m_items, m_item, index, const_cast<Item *>(this)));
        m_controls.emplace(index, Control{id, identity});
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Finds only controls that child() has already made.
        for (const auto &[index, control] : m_controls) {
            if (QAccessible::accessibleInterface(control.id) == child)
                return index;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as are the controls' rectangles. Going through
        // child() makes controls that do not exist yet.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *control = child(i);
            if (control && control->rect().contains(x, y))
                return control;
        }
        return nullptr;
    }
    QAccessible::Role role() const override
    {
        return isValid() ? m_items->role(m_item) : QAccessible::ListItem;
    }
    QString text(QAccessible::Text kind) const override
    {
        return isValid() ? m_items->text(m_item, kind) : QString();
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (isValid())
            m_items->addState(m_item, state);
        return state;
    }

private:
    struct Control {
        QAccessible::Id id;
        QString identity;
    };
    QRect localRect() const { return isValid() ? m_items->rect(m_item) : QRect(); }

    // Mutable because child() is const in Qt's interface but fills this cache.
    mutable std::map<int, Control> m_controls;
};

// The widget as a list of its items, and a one-column table of them when asked for.
class ItemList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // The base class is initialised before m_items, so items->widget() is read before the pointer
    // is moved from.
    ItemList(std::shared_ptr<PaintedItems> items, bool asTable)
        : QAccessibleWidget(items->widget(), QAccessible::List)
        , m_items(std::move(items))
        , m_asTable(asTable)
    {
    }
    ~ItemList() override
    {
        // Deleting an item also deletes its controls, through the item's destructor.
        for (const auto &[index, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }
    ItemList(const ItemList &) = delete;
    ItemList &operator=(const ItemList &) = delete;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (m_asTable && type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return m_items->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_children.find(index); found != m_children.end()) {
            QAccessibleInterface *item = QAccessible::accessibleInterface(found->second);
            // The item compares its own identity in isValid(), so only its id is stored here,
            // unlike the controls in Item.
            if (item && item->isValid())
                return item;
            QAccessible::deleteAccessibleInterface(found->second);
            m_children.erase(found);
        }
        const QAccessible::Id id =
            QAccessible::registerAccessibleInterface(new Item(m_items, index));
        m_children.emplace(index, id);
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, id] : m_children) {
            // An item whose place now shows something else is still cached until child() replaces
            // it, and has no index meanwhile.
            if (QAccessible::accessibleInterface(id) == child)
                return child->isValid() ? index : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const int item = m_items->itemAt(m_items->surface()->mapFromGlobal(QPoint(x, y)));
        return item >= 0 ? child(item) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // A cell is the same interface as the list's child at that row, so both views share one
        // cache.
        return column == 0 ? child(row) : nullptr;
    }
    // The table side reports no selection and refuses to change it; an item's own selection is
    // told in its state, through addState().
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to update: child() checks a cached item each time it is asked for.
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    std::shared_ptr<PaintedItems> m_items;
    bool m_asTable;
    mutable std::map<int, QAccessible::Id> m_children;
};

} // namespace

// The interface is allocated here and passes to the caller; returned from an accessibility
// factory, it is owned by Qt's cache.
QAccessibleInterface *paintedItemsInterface(std::shared_ptr<PaintedItems> items, bool asTable)
{
    return new ItemList(std::move(items), asTable);
}

} // namespace quenla
