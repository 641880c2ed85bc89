/*
 * Presents a CardGridView to assistive technologies as a list with one item per model row. Qt asks
 * the installed factory for a GridList, which makes CardItem objects as they are requested and
 * remembers their ids by row. A card stores no text or geometry: it reads them from the grid and
 * model at each query, and sends its actions back to the grid. The installation has to come before
 * Qt first asks about a grid, because Qt keeps the interface it gets.
 */
#include "ui/projects/home/CardGridAccessibility.h"

#include "ui/projects/home/CardGridView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <map>

namespace quenla {

namespace {

// One card, valid while its model row lives (a reset of the cards makes new ones).
class CardItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardItem(CardGridView *grid, const QModelIndex &index)
        : m_grid(grid)
        , m_index(index)
    {
    }

    // Needs both the grid and the row. The other queries check this first, since assistive
    // technologies can hold a card after its row is gone.
    bool isValid() const override { return m_grid && m_index.isValid(); }
    // A card is no QObject, so Qt cannot find it through one; GridList registers it and keeps its
    // id instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return m_index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_grid->visualRect(m_index);
        // visualRect() is in viewport coordinates and screen readers expect global ones. Only the
        // corner needs mapping, as the size stays the same.
        return QRect(m_grid->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        // The grid's current card counts as the selected one. It is also focused, but only while
        // the grid has the keyboard focus.
        const bool current = m_grid->currentIndex() == QModelIndex(m_index);
        state.selected = current;
        state.focused = current && m_grid->hasFocus();
        // A hidden grid makes its cards invisible; in a shown grid, a card with no part inside the
        // visible viewport is offscreen. A card that ends at y -20 after scrolling is such a case.
        if (!m_grid->isVisible())
            state.invisible = true;
        else if (m_grid->viewport()
                     ->visibleRegion()
                     .intersected(m_grid->visualRect(m_index))
                     .isEmpty())
            state.offscreen = true;
        return state;
    }

    // Qt finds the actions through this cast; without it the card would offer none.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        QStringList names{pressAction()};
        if (m_grid->offersMenu())
            names << showMenuAction();
        return names;
    }
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        // The row is read at the moment of the action, so a card that has moved since it was
        // handed out acts on its present row.
        if (action == pressAction())
            m_grid->activateCard(m_index.row());
        else if (action == showMenuAction())
            m_grid->requestMenu(m_index.row());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<CardGridView> m_grid;
    // Follows its row through insertions and moves, and turns invalid when the row is removed or
    // the model is reset.
    QPersistentModelIndex m_index;
};

class GridList : public QAccessibleWidget {
public:
    explicit GridList(CardGridView *grid)
        : QAccessibleWidget(grid, QAccessible::List)
    {
    }
    ~GridList() override
    {
        // Qt holds registered interfaces until told to delete them. With no QObject behind the
        // cards, nothing else would release them along with the list.
        for (const auto &[row, id] : m_cards)
            QAccessible::deleteAccessibleInterface(id);
    }
    GridList(const GridList &) = delete;
    GridList &operator=(const GridList &) = delete;

    int childCount() const override { return grid()->model() ? grid()->model()->rowCount() : 0; }
    // Makes a card at its first request and returns the same one while it is valid. After a reset
    // the remembered card is invalid, so it is deleted and forgotten before a new one is
    // registered. A row out of range gives null.
    QAccessibleInterface *child(int row) const override
    {
        if (row < 0 || row >= childCount())
            return nullptr;
        if (const auto found = m_cards.find(row); found != m_cards.end()) {
            QAccessibleInterface *card = QAccessible::accessibleInterface(found->second);
            if (card && card->isValid())
                return card;
            QAccessible::deleteAccessibleInterface(found->second);
            m_cards.erase(found);
        }
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(
            new CardItem(grid(), grid()->model()->index(row, 0)));
        m_cards.emplace(row, id);
        return QAccessible::accessibleInterface(id);
    }
    // Compares identities among the cards made so far. An invalid card, or one this list did not
    // make, gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[row, id] : m_cards) {
            if (QAccessible::accessibleInterface(id) == child)
                return child->isValid() ? row : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates. One in a gap between cards has no index and gives
        // null.
        const QModelIndex index = grid()->indexAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    CardGridView *grid() const { return static_cast<CardGridView *>(widget()); }
    // Mutable because child() is const in Qt's interface yet fills this map.
    mutable std::map<int, QAccessible::Id> m_cards;
};

QAccessibleInterface *gridInterface(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<CardGridView *>(object))
        return new GridList(grid);
    return nullptr;
}

} // namespace

void installCardGridAccessibility()
{
    // Later calls do nothing, so the factory is installed only once.
    static const bool installed = [] {
        QAccessible::installFactory(gridInterface);
        return true;
    }();
    (void)installed;
}

} // namespace quenla
