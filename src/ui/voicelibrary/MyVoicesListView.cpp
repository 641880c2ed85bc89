#include "ui/voicelibrary/MyVoicesListView.h"

#include "ui/voicelibrary/MyVoicesListModel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <map>

namespace quenla {

namespace {

using Part = MyVoicesListView::Part;

MyVoicesListModel *rowsOf(const MyVoicesListView *list)
{
    return qobject_cast<MyVoicesListModel *>(list->model());
}

// A row, or one of its buttons, stands for the line it was made for; once the list shows
// another line at that place it is no longer valid, and a new one is made.
class RowPart : public QAccessibleInterface {
public:
    RowPart(MyVoicesListView *list, int row)
        : m_list(list)
        , m_row(row)
        , m_identity(MyVoicesListModel::identity(rowsOf(list)->item(row)))
    {
    }

    bool isValid() const override
    {
        MyVoicesListModel *model = m_list ? rowsOf(m_list) : nullptr;
        return model && m_row < model->rowCount() &&
               MyVoicesListModel::identity(model->item(m_row)) == m_identity;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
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

    QPointer<MyVoicesListView> m_list;
    int m_row;
    QString m_identity;
};

class RowButton : public RowPart, public QAccessibleActionInterface {
public:
    RowButton(MyVoicesListView *list, int row, Part part, QAccessibleInterface *owner)
        : RowPart(list, row)
        , m_part(part)
        , m_owner(owner)
    {
    }

    QAccessibleInterface *parent() const override { return m_owner; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_list->rowParts().name(m_row, m_part);
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (isValid() && !m_list->rowParts().enabled(m_row, m_part))
            state.disabled = true;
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
        if (!isValid() || !m_list->rowParts().enabled(m_row, m_part))
            return {};
        return {pressAction()};
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid() && m_list->rowParts().enabled(m_row, m_part))
            m_list->rowParts().press(m_row, m_part);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QRect localRect() const { return isValid() ? m_list->partRect(m_row, m_part) : QRect(); }

    Part m_part;
    QAccessibleInterface *m_owner;
};

class Row : public RowPart {
public:
    Row(MyVoicesListView *list, int row)
        : RowPart(list, row)
        , m_parts(list->rowParts().parts ? list->rowParts().parts(row) : std::vector<Part>())
        , m_buttons(m_parts.size())
    {
    }
    ~Row() override
    {
        for (const QAccessible::Id id : m_buttons) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    int childCount() const override { return isValid() ? int(m_parts.size()) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        QAccessible::Id &id = m_buttons[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new RowButton(m_list, m_row, m_parts[size_t(index)], const_cast<Row *>(this)));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons[i] && QAccessible::accessibleInterface(m_buttons[i]) == child)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *button = child(i);
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QAccessible::Role role() const override
    {
        return m_parts.empty() ? QAccessible::Heading : QAccessible::ListItem;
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
        if (isValid() && !m_parts.empty()) {
            state.focusable = true;
            state.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row;
        }
        return state;
    }

private:
    QRect localRect() const
    {
        return isValid() ? m_list->visualRect(m_list->model()->index(m_row, 0)) : QRect();
    }

    std::vector<Part> m_parts;
    mutable std::vector<QAccessible::Id> m_buttons;
};

// The list of rows; a one-column table too, as item views are to assistive technologies.
class RowList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit RowList(MyVoicesListView *list)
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
    MyVoicesListView *list() const { return static_cast<MyVoicesListView *>(widget()); }

    mutable std::map<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *listInterface(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<MyVoicesListView *>(object))
        return new RowList(list);
    return nullptr;
}

} // namespace

MyVoicesListView::MyVoicesListView(QWidget *parent)
    : QListView(parent)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Voices"));
}

void MyVoicesListView::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(listInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

QRect MyVoicesListView::partRect(int row, Part part) const
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    auto *delegate = qobject_cast<MyVoicesRowDelegate *>(itemDelegate());
    if (!index.isValid() || !delegate)
        return {};
    return delegate->partRect(visualRect(index), index, part);
}

bool MyVoicesListView::isRow(const QModelIndex &index) const
{
    return index.isValid() && m_parts.parts && !m_parts.parts(index.row()).empty();
}

void MyVoicesListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (!isRow(current) || !m_parts.press) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = current.row();
    const std::vector<Part> parts = m_parts.parts(row);
    const auto has = [&](Part part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end() &&
               m_parts.enabled(row, part);
    };
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && m_parts.openMenu) {
        const QRect rect = visualRect(current);
        m_parts.openMenu(row, viewport()->mapToGlobal(QPoint(rect.center().x(), rect.bottom())));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (has(Part::use))
            m_parts.press(row, Part::use);
        else if (has(Part::details))
            m_parts.press(row, Part::details);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (has(Part::avatar))
            m_parts.press(row, Part::avatar);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MyVoicesListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    if (isRow(currentIndex()) || !model())
        return;
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (isRow(model()->index(row, 0))) {
            setCurrentIndex(model()->index(row, 0));
            return;
        }
    }
}

void MyVoicesListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (current.isValid())
        scrollTo(current);
}

} // namespace quenla
