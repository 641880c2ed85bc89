/*
 * Wraps items into rows with one routine, layoutItems, which both measures and places, so the
 * height reported for a width matches the rows made at that width. heightForWidth and the
 * widestRow hint run it without moving anything; setGeometry runs it to apply. The layout owns its
 * items until takeAt hands one to the caller.
 */
#include "ui/design/FlowLayout.h"

#include <QWidget>

namespace quenla {

FlowLayout::FlowLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setSizing(Sizing sizing)
{
    if (sizing == m_sizing)
        return;
    m_sizing = sizing;
    invalidate();
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return layoutItems(QRect(0, 0, width, 0), false).height();
}

QSize FlowLayout::sizeHint() const
{
    if (m_sizing == Sizing::widestRow) {
        const QMargins margins = contentsMargins();
        // The margins are added because layoutItems takes them off again, leaving kOpenWidth for
        // the rows. Its returned height already includes the margins but its width does not, so
        // only the width gets them below.
        const QSize used =
            layoutItems(QRect(0, 0, kOpenWidth + margins.left() + margins.right(), 0), false);
        return {used.width() + margins.left() + margins.right(), used.height()};
    }
    // The ideal size is one line: the width of every item side by side.
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The gap goes before each item but the first: widths 40 and 50 with a gap of 8 give 98.
        width += size.width() + (width > 0 ? m_gap : 0);
        height = std::max(height, size.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item is enough, since a line can shrink to one item.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layoutItems(rect, true);
}

void FlowLayout::clear()
{
    while (QLayoutItem *item = takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The click that clears the layout may come from one of its widgets.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QSize FlowLayout::layoutItems(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    int widest = 0;
    bool lineHasItem = false;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // QRect::right() is x + width - 1, hence the + 1. In an area 100 wide at x 0 with a gap of
        // 10, after an item of 40 the next starts at 50: a width of 50 still fits, 51 wraps.
        // Without lineHasItem, an item wider than the area would leave an empty line above it.
        if (lineHasItem && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
            lineHasItem = false;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_gap;
        // x already includes the gap after this item, which is not part of the row's width.
        widest = std::max(widest, x - m_gap - area.x());
        lineHeight = std::max(lineHeight, size.height());
        lineHasItem = true;
    }
    const QMargins margins = contentsMargins();
    return {widest, y + lineHeight - rect.y() + margins.bottom()};
}

} // namespace quenla
