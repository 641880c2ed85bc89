/*
 * Makes the rows of a list view, and the controls painted in them, readable and pressable for
 * assistive technologies. Constructing a list installs a factory, which Qt calls when an interface
 * for an object is wanted; for this kind of list it wraps a PaintedRows in the shared accessible
 * tree. PaintedRows then answers from two sources: the view and its model for row texts, geometry,
 * focus and selection, and the owner's RowParts callbacks for the controls.
 */
#include "ui/design/PaintedRowsListView.h"

#include "ui/design/PaintedItemsAccessibility.h"

#include <memory>

namespace quenla {

namespace {

// The rows as the owner describes them in RowParts; a row's own name and description are the
// model's.
class PaintedRows : public PaintedItems {
public:
    explicit PaintedRows(PaintedRowsListView *list)
        : PaintedItems(list)
        , m_list(list)
    {
    }

    QWidget *surface() const override { return m_list->viewport(); }
    bool isOffscreen(const QRect &local) const override
    {
        // Compares with the viewport's rectangle alone, so a row covered by another widget still
        // counts as on screen, which the base class would deny.
        return !m_list->viewport()->rect().intersects(local);
    }

    int count() const override { return m_list->model() ? m_list->model()->rowCount() : 0; }
    QString identity(int row) const override
    {
        // Without an identity callback the row number stands in, so an interface then belongs to
        // the place and stays valid when other content moves there.
        return parts().identity ? parts().identity(row) : QString::number(row);
    }
    QAccessible::Role role(int row) const override
    {
        return parts().rowRole ? parts().rowRole(row) : QAccessible::ListItem;
    }
    QString text(int row, QAccessible::Text kind) const override
    {
        const QModelIndex index = m_list->model()->index(row, 0);
        switch (kind) {
        case QAccessible::Name:
            return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    QRect rect(int row) const override
    {
        return m_list->visualRect(m_list->model()->index(row, 0));
    }
    // Only list items take focus: the current row has it while the list has.
    void addState(int row, QAccessible::State &state) const override
    {
        if (role(row) != QAccessible::ListItem)
            return;
        // Focus is reported for the row although the list widget holds it: with the list focused
        // and row 3 current, only row 3 reads as focused.
        state.focusable = true;
        state.focused = m_list->hasFocus() && m_list->currentIndex().row() == row;
        if (m_list->selectionMode() == QAbstractItemView::NoSelection)
            return;
        state.selectable = true;
        state.selected = m_list->selectionModel() &&
                         m_list->selectionModel()->isSelected(m_list->model()->index(row, 0));
    }
    int itemAt(const QPoint &local) const override
    {
        const QModelIndex index = m_list->indexAt(local);
        return index.isValid() ? index.row() : -1;
    }

    // Without a count callback a row has no controls. The name, rect and press callbacks are
    // called without a check, so an owner that supplies count must supply those three too; role,
    // value and enabled are optional.
    int controlCount(int row) const override { return parts().count ? parts().count(row) : 0; }
    // A control whose name changed is another control now (the row's set of controls changed).
    QString controlIdentity(int row, int part) const override { return parts().name(row, part); }
    QAccessible::Role controlRole(int row, int part) const override
    {
        return parts().role ? parts().role(row, part) : QAccessible::Button;
    }
    QString controlText(int row, int part, QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return parts().name(row, part);
        if (kind == QAccessible::Value && parts().value)
            return parts().value(row, part);
        return {};
    }
    bool controlEnabled(int row, int part) const override
    {
        // Controls count as enabled when the owner gives no enabled callback.
        return !parts().enabled || parts().enabled(row, part);
    }
    QRect controlRect(int row, int part) const override { return parts().rect(row, part); }
    void press(int row, int part) override { parts().press(row, part); }

private:
    const PaintedRowsListView::RowParts &parts() const { return m_list->paintedParts(); }

    // Valid while widget() is: every call comes from an interface that checked that first.
    PaintedRowsListView *m_list;
};

// The class name is ignored because the cast decides, which takes in subclasses too. Null leaves
// other objects to the other factories.
QAccessibleInterface *listInterface(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<PaintedRowsListView *>(object))
        return paintedItemsInterface(std::make_shared<PaintedRows>(list), true);
    return nullptr;
}

} // namespace

PaintedRowsListView::PaintedRowsListView(QWidget *parent)
    : QListView(parent)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
}

void PaintedRowsListView::installAccessibility()
{
    // The static's initialiser runs on the first call only, so later lists reuse the factory
    // already installed.
    static const bool installed = [] {
        QAccessible::installFactory(listInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quenla
