/*
 * Makes the buttons of painted rows reachable from the keyboard and by assistive technologies.
 * setRowParts takes callbacks that tell which parts a row has and what they do, and translates
 * them into the numbered parts of PaintedRowsListView. Key presses go through the same callbacks.
 * A line without parts counts as a header, which the focus handling passes over.
 */
#include "ui/voicelibrary/MyVoicesListView.h"

#include "ui/voicelibrary/MyVoicesListModel.h"

#include <QKeyEvent>

namespace quenla {

namespace {

// Null when the model is of another type. The identity callback below uses the result directly, so
// the list needs its MyVoicesListModel before that is called.
MyVoicesListModel *rowsOf(const MyVoicesListView *list)
{
    return qobject_cast<MyVoicesListModel *>(list->model());
}

} // namespace

MyVoicesListView::MyVoicesListView(QWidget *parent)
    : PaintedRowsListView(parent)
{
    setAccessibleName(QStringLiteral("Voices"));
}

// A part number is a position in the row's current parts: with avatar and use, part 1 is use. The
// parts are asked anew on each call, so a number holds only while they stay the same. When parts
// is set, name, enabled and press must be set too.
void MyVoicesListView::setRowParts(RowParts parts)
{
    m_parts = std::move(parts);
    // Assistive technologies see each row's buttons in reading order; a header has none.
    PaintedRowsListView::RowParts painted;
    const auto partsOf = [this](int row) {
        return m_parts.parts ? m_parts.parts(row) : std::vector<Part>();
    };
    painted.count = [partsOf](int row) { return int(partsOf(row).size()); };
    painted.role = [](int, int) { return QAccessible::Button; };
    painted.name = [this, partsOf](int row, int part) {
        return m_parts.name(row, partsOf(row)[size_t(part)]);
    };
    painted.enabled = [this, partsOf](int row, int part) {
        return m_parts.enabled(row, partsOf(row)[size_t(part)]);
    };
    painted.rect = [this, partsOf](int row, int part) {
        return partRect(row, partsOf(row)[size_t(part)]);
    };
    painted.press = [this, partsOf](int row, int part) {
        m_parts.press(row, partsOf(row)[size_t(part)]);
    };
    painted.identity = [this](int row) {
        return MyVoicesListModel::identity(rowsOf(this)->item(row));
    };
    painted.rowRole = [partsOf](int row) {
        return partsOf(row).empty() ? QAccessible::Heading : QAccessible::ListItem;
    };
    setPaintedParts(std::move(painted));
}

// Passes the row's rectangle in the viewport to the delegate, which places the part. The result is
// empty for a row outside the model or another type of delegate.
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

// Return and Space are accepted even when no enabled part fits, so they go no further from a row.
// Headers and other keys get the base class's handling.
void MyVoicesListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (!isRow(current) || !m_parts.press) {
        PaintedRowsListView::keyPressEvent(event);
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
        // The keyboard gives no pointer position, so the menu opens at the middle of the row's
        // bottom edge, in screen coordinates.
        m_parts.openMenu(row, viewport()->mapToGlobal(QPoint(rect.center().x(), rect.bottom())));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // Details is the fallback when use is absent or disabled.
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
    PaintedRowsListView::keyPressEvent(event);
}

// Headers ignore the row keys, so focus needs a real row: with a header at row 0, row 1 becomes
// current. A current row is kept, and a list of headers alone is left as it is.
void MyVoicesListView::focusInEvent(QFocusEvent *event)
{
    PaintedRowsListView::focusInEvent(event);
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
    PaintedRowsListView::currentChanged(current, previous);
    // An emptied list has no valid current index to scroll to.
    if (current.isValid())
        scrollTo(current);
}

} // namespace quenla
