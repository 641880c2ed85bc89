#include "ui/projects/home/CardGridView.h"

#include "ui/projects/home/CardGridAccessibility.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace quenla {

CardGridView::CardGridView(int cardHeight, QWidget *parent)
    : QListView(parent)
    , m_cardHeight(cardHeight)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QListView::activated, this, &CardGridView::cardActivated);
    installCardGridAccessibility();
    relayout();
}

QRect CardGridView::cardRect(int row) const
{
    return visualRect(model() ? model()->index(row, 0) : QModelIndex());
}

void CardGridView::relayout()
{
    // The view wraps a row once a cell would reach its width exactly: one pixel stays spare.
    const int width = std::max(1, contentsRect().width() - 1);
    // Each card sits centred in a cell one spacing wider and taller than itself, so neighbours
    // stand one spacing apart and the outer cards half a spacing in from the cells' edge.
    const int columns = std::max(1, width / (kMinimumCardWidth + kSpacing));
    const int cardWidth = std::clamp(width / columns - kSpacing, 1, kMaximumCardWidth);
    const int used = columns * (cardWidth + kSpacing);
    const int side = std::max(0, (width - used) / 2);
    const bool changed = columns != m_columns || cardWidth != m_cardWidth;
    m_columns = columns;
    m_cardWidth = cardWidth;
    setViewportMargins(side, 0, std::max(0, width - used - side), 0);

    setGridSize(QSize(cardWidth + kSpacing, m_cardHeight + kSpacing));
    const int count = model() ? model()->rowCount() : 0;
    const int rows = count == 0 ? 0 : (count + columns - 1) / columns;
    setFixedHeight(rows * (m_cardHeight + kSpacing));
    if (changed)
        scheduleDelayedItemsLayout();
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void CardGridView::wheelEvent(QWheelEvent *event)
{
    // The grid never scrolls itself: the page does.
    event->ignore();
}

void CardGridView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Mouse) {
        requestMenuForCurrent();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        emit cardMenuRequested(index, event->globalPos());
}

void CardGridView::keyPressEvent(QKeyEvent *event)
{
    // The menu key and Shift+F10 open the current card's menu, as a right click would.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        requestMenuForCurrent();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardGridView::requestMenuForCurrent()
{
    if (currentIndex().isValid())
        requestMenu(currentIndex().row());
}

void CardGridView::activateCard(int row)
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (index.isValid())
        emit cardActivated(index);
}

void CardGridView::requestMenu(int row)
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (m_offersMenu && index.isValid())
        emit cardMenuRequested(index, viewport()->mapToGlobal(visualRect(index).center()));
}

void CardGridView::focusInEvent(QFocusEvent *event)
{
    // Arriving by keyboard, the first card is the one Return opens, and it shows the ring.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
    QListView::focusInEvent(event);
}

void CardGridView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    relayout();
}

void CardGridView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    QTimer::singleShot(0, this, &CardGridView::relayout);
}

void CardGridView::reset()
{
    QListView::reset();
    relayout();
}

} // namespace quenla
