/*
 * Shows the queue as painted rows and makes the controls drawn in them work without child widgets.
 * The delegate says which controls a row has and where, and carries out their presses;
 * controlsOf() passes that on to the accessibility callbacks, to partRect() and to the keyboard
 * handling. Changes announced by the model arrive in dataChanged(), which decides how much must be
 * laid out and drawn again. A timer redraws the visible spinners and runs only while some block is
 * generating. The state and the model are held by reference and must outlive the view.
 */
#include "ui/queue/QueueListView.h"

#include "queue/BatchQueue.h"
#include "queue/BatchQueueRunner.h"
#include "ui/queue/QueueListModel.h"
#include "workspace/queue/QueueViewState.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

namespace quenla {

namespace {

using Part = QueueRowDelegate::Part;

// Set as a viewport margin, so the space stays in place while the rows scroll.
constexpr int kVerticalMargin = 16;
// Twenty frames a second.
constexpr int kSpinnerFrameMs = 50;
// How long a redraw of the scroll bar waits, so that changes in the meantime share it.
constexpr int kScrollBarRedrawMs = 100;

} // namespace

QueueListView::QueueListView(QueueViewState &state, QueueListModel &rows, QWidget *parent)
    : PaintedRowsListView(parent)
    , m_state(state)
    , m_rows(rows)
    , m_delegate(new QueueRowDelegate(state, this))
{
    setObjectName(QStringLiteral("queueList"));
    setAccessibleName(QStringLiteral("Queue items"));
    setItemDelegate(m_delegate);
    setModel(&rows);
    // Selected items are kept in QueueViewState and toggled by the painted checkboxes, so Qt's own
    // selection is off. The current index still works and tells the keyboard handling which row is
    // meant.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A bar that came and went with the number of rows could change the viewport's width, and with
    // it the height of every card.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, kVerticalMargin, 0, kVerticalMargin);
    m_scrollBarRedraw.setSingleShot(true);
    m_scrollBarRedraw.setInterval(kScrollBarRedrawMs);
    connect(&m_scrollBarRedraw, &QTimer::timeout, this, [this] { verticalScrollBar()->update(); });
    m_spinner.setInterval(kSpinnerFrameMs);
    connect(&m_spinner, &QTimer::timeout, this, &QueueListView::spin);
    connect(&state.runner(), &BatchQueueRunner::currentBlockIdChanged, this,
            &QueueListView::followGenerating);
    connect(&state.queue(), &BatchQueue::blocksChanged, this, &QueueListView::followGenerating);
    // A block may already be generating when the view is made, and no signal would come for that.
    followGenerating();

    // A part is an index into what controlsOf() gives for the row and must be below count. Each
    // callback asks for the controls again, so it answers for the row as it is now, not as it was
    // when the parts were set.
    RowParts parts;
    parts.count = [this](int row) { return int(controlsOf(row).size()); };
    parts.role = [this](int row, int part) {
        return controlsOf(row)[size_t(part)].part == Part::checkbox ? QAccessible::CheckBox
                                                                    : QAccessible::Button;
    };
    parts.name = [this](int row, int part) {
        return m_delegate->accessibleName(model()->index(row, 0),
                                          controlsOf(row)[size_t(part)].part);
    };
    parts.value = [this](int row, int part) {
        if (controlsOf(row)[size_t(part)].part != Part::checkbox)
            return QString();
        return m_state.isSelected(m_rows.block(row).id) ? QStringLiteral("Selected")
                                                        : QStringLiteral("Not selected");
    };
    parts.enabled = [this](int row, int part) { return controlsOf(row)[size_t(part)].enabled; };
    parts.rect = [this](int row, int part) { return controlsOf(row)[size_t(part)].rect; };
    parts.press = [this](int row, int part) {
        m_delegate->press(model()->index(row, 0), controlsOf(row)[size_t(part)].part);
    };
    // The block's id stays the same when rows before it come or go, which a row number does not.
    parts.identity = [this](int row) { return m_rows.block(row).id.toString(); };
    setPaintedParts(std::move(parts));
}

// A row outside the model has no controls. The rectangles are worked out from the row's place in
// the viewport, so they are out of date after scrolling or a new layout and should not be kept.
std::vector<QueueRowDelegate::Control> QueueListView::controlsOf(int row) const
{
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return {};
    return m_delegate->controls(visualRect(index), index, true);
}

QRect QueueListView::partRect(int row, Part part) const
{
    for (const QueueRowDelegate::Control &control : controlsOf(row)) {
        if (control.part == part)
            return control.rect;
    }
    // An empty rectangle tells the caller that the row lacks this part now.
    return {};
}

int QueueListView::laidOutHeight(int row) const
{
    // The last row's rectangle takes its height from the delegate, not from the layout, so its
    // laid-out height is what it adds to the contents.
    const int top = rectForIndex(model()->index(row, 0)).top();
    // With tops at 0, 80 and 200 and contents 290 high, row 1 has 200 - 80 = 120 and the last row
    // 290 - 200 = 90.
    if (row + 1 < model()->rowCount())
        return rectForIndex(model()->index(row + 1, 0)).top() - top;
    return contentsSize().height() - top;
}

void QueueListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                const QList<int> &roles)
{
    // QListView lays every row out again on any change of its data, and draws them all. During a
    // run that is one change after another in a long queue, so a change lays the list out again
    // only when a row's height changed, and draws the rows on screen only when they moved.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int visibleBottom = viewport()->rect().bottom();
    bool resized = false;
    bool onScreenMoves = false;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        const QRect rect = visualRect(index);
        // The height the delegate wants now is compared with the one the layout gave; where they
        // agree the row needs no new layout.
        if (m_delegate->sizeHint(option, index).height() == laidOutHeight(row))
            continue;
        resized = true;
        // A row above the viewport's end moves every row after it.
        if (rect.top() <= visibleBottom) {
            // Rows scrolled off above count too. With the viewport's bottom at 599, a changed row
            // at -300 shifts what is on screen, while one at 640 only sets resized. One such row
            // settles the matter, so the loop ends.
            onScreenMoves = true;
            break;
        }
    }
    if (onScreenMoves) {
        PaintedRowsListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Calls the base of QListView directly, which redraws the changed rows without laying out the
    // list.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (!resized)
        return;
    // Only rows below the viewport grew or shrank: the scroll range follows them at once, what is
    // on screen stays as it was drawn, and the scroll bar is drawn again a moment later, once for
    // all the rows that finish meanwhile.
    QScrollBar *bar = verticalScrollBar();
    // The attribute is set directly because setUpdatesEnabled(true) would schedule a full redraw
    // of the widget, the very thing to avoid here.
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    bar->setAttribute(Qt::WA_UpdatesDisabled, true);
    // Done now rather than later, so the next dataChanged() measures against heights that already
    // include this change.
    doItemsLayout();
    bar->setAttribute(Qt::WA_UpdatesDisabled, false);
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    // A running timer is left alone; restarting it for each change would put the redraw off for as
    // long as changes keep coming.
    if (!m_scrollBarRedraw.isActive())
        m_scrollBarRedraw.start();
}

void QueueListView::resizeEvent(QResizeEvent *event)
{
    // Comes before the base class so that any height the delegate gives from here on is for the
    // new width.
    m_delegate->setRowWidth(viewport()->width());
    PaintedRowsListView::resizeEvent(event);
    // The cards' heights follow their width.
    scheduleDelayedItemsLayout();
}

// Reads the queue's own blocks, not the model's copy, so it doesn't matter whether the model or
// this view hears blocksChanged first.
void QueueListView::followGenerating()
{
    bool generating = false;
    for (const TextBlock &block : m_state.queue().blocks())
        generating = generating || block.status == TextBlock::Status::generating;
    // start() on a running timer begins its interval anew, and signals closer together than 50 ms
    // would then keep the spinner from moving.
    if (generating && !m_spinner.isActive())
        m_spinner.start();
    else if (!generating)
        m_spinner.stop();
}

void QueueListView::spin()
{
    // Only the visible spinners are drawn again.
    const QRect visible = viewport()->rect();
    for (int row = 0; row < m_rows.rowCount(); ++row) {
        if (m_rows.block(row).status != TextBlock::Status::generating)
            continue;
        const QRect rect = visualRect(model()->index(row, 0));
        if (rect.intersects(visible))
            viewport()->update(rect);
    }
}

void QueueListView::copyText(int row) const
{
    // The context menu runs an event loop of its own, so the queue may have become shorter by the
    // time Copy is chosen.
    if (row >= 0 && row < m_rows.rowCount())
        QGuiApplication::clipboard()->setText(m_rows.block(row).text);
}

void QueueListView::contextMenuEvent(QContextMenuEvent *event)
{
    // indexAt() expects viewport coordinates, which the margins set apart from the view's own.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) {
        PaintedRowsListView::contextMenuEvent(event);
        return;
    }
    const int row = index.row();
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this, row] { copyText(row); });
    menu.exec(event->globalPos());
    event->accept();
}

void QueueListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // The painted text cannot be selected, so the row's whole text is what a copy takes.
    if (current.isValid() && event->matches(QKeySequence::Copy)) {
        copyText(current.row());
        event->accept();
        return;
    }
    if (!current.isValid() || event->modifiers() != Qt::NoModifier) {
        PaintedRowsListView::keyPressEvent(event);
        return;
    }
    // Presses at most one control: the first wanted part that the row has and that is enabled. For
    // edit, then playPause, a row whose edit is disabled gets playPause pressed. If none fits,
    // nothing happens, but the key still counts as handled.
    const auto pressFirst = [&](std::initializer_list<Part> wanted) {
        const std::vector<QueueRowDelegate::Control> controls = controlsOf(current.row());
        for (Part part : wanted) {
            for (const QueueRowDelegate::Control &control : controls) {
                if (control.part == part && control.enabled) {
                    m_delegate->press(current, part);
                    return;
                }
            }
        }
    };
    switch (event->key()) {
    case Qt::Key_Space:
        pressFirst({Part::checkbox});
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressFirst({Part::edit, Part::playPause});
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        pressFirst({Part::remove});
        break;
    default:
        PaintedRowsListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void QueueListView::focusInEvent(QFocusEvent *event)
{
    PaintedRowsListView::focusInEvent(event);
    // Keys act on the current row, so the first row becomes current when there is none yet; an
    // existing one is kept when the focus returns.
    if (!currentIndex().isValid() && m_rows.rowCount() > 0)
        setCurrentIndex(model()->index(0, 0));
}

} // namespace quenla
