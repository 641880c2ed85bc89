#include "ui/design/PillPopover.h"

#include "ui/design/FocusRing.h"
#include "ui/design/PopupWindowAccessibility.h"
#include "ui/design/QuenlaDesign.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quenla {

namespace {

constexpr int kGap = 6;
constexpr int kMargin = 1;
constexpr qint64 kPressMomentMs = 300;
constexpr qreal kCornerRadius = 12;

QElapsedTimer &lastClosedByPress()
{
    static QElapsedTimer timer;
    return timer;
}

} // namespace

PillPopover::PillPopover(QWidget *content, QWidget *anchor, Placement placement, QWidget *bounds)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
    , m_anchor(anchor)
    , m_bounds(bounds)
    , m_placement(placement)
{
    exposePopupWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own: the main window's ring does not reach into it.
    FocusRing::install(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->setParent(this);
    layout->addWidget(content);
}

void PillPopover::present()
{
    place();
    show();
    m_content->setFocus(Qt::PopupFocusReason);
    // Rows measure their final height once they are shown: fit again when the loop comes back.
    QTimer::singleShot(0, this, &PillPopover::place);
}

void PillPopover::place()
{
    adjustSize();
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    const QRect local = m_anchorRect.value_or(m_anchor ? m_anchor->rect() : QRect());
    const QRect pill = m_anchor ? QRect(m_anchor->mapToGlobal(local.topLeft()), local.size())
                                : QRect(QCursor::pos(), QSize(1, 1));
    const QScreen *screen =
        m_anchor && m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Only the part of the bounds that shows: a column inside a scrolling page reaches below the
    // page's end, where the floating player bar lies over the window.
    if (m_bounds && m_bounds->isVisible()) {
        QRect shown = m_bounds->visibleRegion().boundingRect();
        if (shown.isEmpty())
            shown = m_bounds->rect();
        area &= QRect(m_bounds->mapToGlobal(shown.topLeft()), shown.size());
    }
    // A scrolling content asks only for a small default height: it may have its whole column,
    // and scrolls only when the room it is given is shorter than that.
    auto *scroll = qobject_cast<QScrollArea *>(m_content);
    int wanted = size.height();
    if (scroll && scroll->widget()) {
        // Wrapped text makes the column's height follow the width it gets; its rows are measured
        // in the fonts they show with.
        QWidget *column = scroll->widget();
        column->ensurePolished();
        if (column->layout())
            column->layout()->activate();
        const int width = scroll->width() - 2 * scroll->frameWidth();
        const int height = column->hasHeightForWidth() ? std::max(column->heightForWidth(width),
                                                                  column->sizeHint().height())
                                                       : column->sizeHint().height();
        wanted = std::max(wanted, height + 2 * scroll->frameWidth() + 2 * kMargin);
    }
    if (m_placement == Placement::trailing) {
        size.setHeight(std::min(wanted, std::max(area.height(), 120)));
        size.setWidth(std::min(size.width(), std::max(area.width(), 120)));
        if (scroll)
            scroll->setMaximumHeight(
                std::max(scroll->maximumHeight(), size.height() - 2 * kMargin));
        const bool after = area.right() - pill.right() - kGap >= size.width() ||
                           area.right() - pill.right() >= pill.left() - area.left();
        int x = after ? pill.right() + kGap + 1 : pill.left() - kGap - size.width();
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
        const int y = std::clamp(pill.top() - 12, area.top(),
                                 std::max(area.top(), area.bottom() - size.height() + 1));
        setGeometry(QRect(QPoint(x, y), size));
        return;
    }
    const int roomAbove = pill.top() - area.top() - kGap;
    const int roomBelow = area.bottom() - pill.bottom() - kGap;
    const bool above = m_placement == Placement::above
                           ? wanted <= roomAbove || roomAbove > roomBelow
                           : wanted > roomBelow && roomAbove > roomBelow;
    const int available = std::max(above ? roomAbove : roomBelow, 120);
    size.setHeight(std::min(wanted, available));
    size.setWidth(std::min(size.width(), std::max(area.width(), 120)));
    if (scroll)
        scroll->setMaximumHeight(std::max(scroll->maximumHeight(), size.height() - 2 * kMargin));
    int x = pill.center().x() - size.width() / 2;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
    const int y = above ? pill.top() - kGap - size.height() : pill.bottom() + kGap + 1;
    setGeometry(QRect(QPoint(x, y), size));
}

bool PillPopover::closedByPressMomentsAgo()
{
    return lastClosedByPress().isValid() && lastClosedByPress().elapsed() < kPressMomentMs;
}

void PillPopover::hideEvent(QHideEvent *event)
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        lastClosedByPress().start();
    QFrame::hideEvent(event);
    emit closed();
    deleteLater();
}

void PillPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                        kCornerRadius);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(
        QPen(QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette()), 1));
    painter.drawPath(path);
}

} // namespace quenla
