#include "ui/design/PaintedRowsListView.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>
#include <vector>

namespace quenla {

namespace {

// A row, or one of its controls, stands for the thing it was made for; once the list shows
// another thing at that place it is no longer valid, and a new one is made.
class RowPart : public QAccessibleInterface {
public:
    RowPart(PaintedRowsListView *list, int row)
        : m_list(list)
        , m_row(row)
        , m_identity(identityOf(list, row))
    {
    }

    bool isValid() const override
    {
        return m_list && m_list->model() && m_row < m_list->model()->rowCount() &&
               identityOf(m_list, m_row) == m_identity;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    static QString identityOf(const PaintedRowsListView *list, int row)
    {
        const auto &identity = list->paintedParts().identity;
        return identity ? identity(row) : QString::number(row);
    }
    QRect globalRect(const QRect &local) const
    {
        if (!isValid() || local.isNull())
            return {};
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State baseState(const QRect &local) const
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (!m_list->isVisible())
            state.invisible = true;
        else if (!m_list->viewport()->rect().intersects(local))
            state.offscreen = true;
        return state;
    }
    const PaintedRowsListView::RowParts &parts() const { return m_list->paintedParts(); }

    QPointer<PaintedRowsListView> m_list;
    int m_row;
    QString m_identity;
};

class RowControl : public RowPart, public QAccessibleActionInterface {
public:
    RowControl(PaintedRowsListView *list, int row, int part, QAccessibleInterface *owner)
        : RowPart(list, row)
        , m_part(part)
        , m_owner(owner)
    {
    }

    bool isValid() const override
    {
        return RowPart::isValid() && parts().count && m_part < parts().count(m_row);
    }
    QAccessibleInterface *parent() const override { return m_owner; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override
    {
        return isValid() && parts().role ? parts().role(m_row, m_part) : QAccessible::Button;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return parts().name(m_row, m_part);
        if (kind == QAccessible::Value && parts().value)
            return parts().value(m_row, m_part);
        return {};
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (!isValid())
            return state;
        if (!enabled())
            state.disabled = true;
        if (role() == QAccessible::CheckBox) {
            state.checkable = true;
            state.checked = parts().value && parts().value(m_row, m_part) == u"Selected";
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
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
        if (action == pressAction() && isValid() && enabled())
            parts().press(m_row, m_part);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool enabled() const { return !parts().enabled || parts().enabled(m_row, m_part); }
    QRect localRect() const { return isValid() ? parts().rect(m_row, m_part) : QRect(); }

    int m_part;
    QAccessibleInterface *m_owner;
};

class Row : public RowPart {
public:
    Row(PaintedRowsListView *list, int row)
        : RowPart(list, row)
    {
    }
    ~Row() override
    {
        for (const auto &[part, control] : m_controls)
            QAccessible::deleteAccessibleInterface(control.id);
    }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    int childCount() const override
    {
        return isValid() && parts().count ? parts().count(m_row) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A control is made anew when the row's set of controls changed under it.
        if (const auto found = m_controls.find(index); found != m_controls.end()) {
            QAccessibleInterface *control = QAccessible::accessibleInterface(found->second.id);
            if (control && control->isValid() && found->second.name == parts().name(m_row, index))
                return control;
            QAccessible::deleteAccessibleInterface(found->second.id);
            m_controls.erase(found);
        }
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(
            new RowControl(m_list, m_row, index, const_cast<Row *>(this)));
        m_controls.emplace(index, Control{id, parts().name(m_row, index)});
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, control] : m_controls) {
            if (QAccessible::accessibleInterface(control.id) == child)
                return index;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *control = child(i);
            if (control && control->rect().contains(x, y))
                return control;
        }
        return nullptr;
    }
    QAccessible::Role role() const override
    {
        return isValid() && parts().rowRole ? parts().rowRole(m_row) : QAccessible::ListItem;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const QModelIndex index = m_list->model()->index(m_row, 0);
        switch (kind) {
        case QAccessible::Name:
            return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (isValid() && role() == QAccessible::ListItem) {
            state.focusable = true;
            state.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row;
        }
        return state;
    }

private:
    struct Control {
        QAccessible::Id id;
        QString name;
    };
    QRect localRect() const
    {
        return isValid() ? m_list->visualRect(m_list->model()->index(m_row, 0)) : QRect();
    }

    mutable std::map<int, Control> m_controls;
};

// The list of rows; a one-column table too, as item views are to assistive technologies.
class RowList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit RowList(PaintedRowsListView *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }
    ~RowList() override
    {
        for (const auto &[row, id] : m_rows)
            QAccessible::deleteAccessibleInterface(id);
    }
    RowList(const RowList &) = delete;
    RowList &operator=(const RowList &) = delete;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_rows.find(index); found != m_rows.end()) {
            QAccessibleInterface *row = QAccessible::accessibleInterface(found->second);
            if (row && row->isValid())
                return row;
            QAccessible::deleteAccessibleInterface(found->second);
            m_rows.erase(found);
        }
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(new Row(list(), index));
        m_rows.emplace(index, id);
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[row, id] : m_rows) {
            if (QAccessible::accessibleInterface(id) == child)
                return child->isValid() ? row : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        return column == 0 ? child(row) : nullptr;
    }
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
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    PaintedRowsListView *list() const { return static_cast<PaintedRowsListView *>(widget()); }

    mutable std::map<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *listInterface(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<PaintedRowsListView *>(object))
        return new RowList(list);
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
    static const bool installed = [] {
        QAccessible::installFactory(listInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quenla
