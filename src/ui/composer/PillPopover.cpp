/*
 * Wraps a widget in a frameless popup, sizes and places it next to its pill, and disposes of
 * itself once hidden. Presenting measures the content, picks a side by comparing the room above
 * and below, fits the result to the screen and only then shows it. Hiding while a mouse button is
 * down starts a timer shared by all popovers, which a pill can query before reopening.
 */
#include "ui/composer/PillPopover.h"

#include "ui/design/QuenlaDesign.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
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

PillPopover::PillPopover(QWidget *content, QWidget *anchor, Placement placement)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
    , m_anchor(anchor)
    , m_placement(placement)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->setParent(this);
    layout->addWidget(content);
}

void PillPopover::present()
{
    adjustSize();
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    // A scrolling content asks only for a small default height: give it its whole column, up to
    // its own maximum, and let it scroll only beyond that.
    if (const auto *scroll = qobject_cast<const QScrollArea *>(m_content);
        scroll && scroll->widget()) {
        // With no frame, a 400-pixel column in a scroll area limited to 320 gives min(400, 320) +
        // 2 = 322 pixels, the 2 being the popover's own margins.
        const int wanted = scroll->widget()->sizeHint().height() + 2 * scroll->frameWidth();
        size.setHeight(
            std::max(size.height(), std::min(wanted, scroll->maximumHeight()) + 2 * kMargin));
    }
    const QRect pill = m_anchor ? QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size())
                                : QRect(QCursor::pos(), QSize(1, 1));
    const QScreen *screen =
        m_anchor && m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    size = size.boundedTo(area.size());
    const int roomAbove = pill.top() - area.top() - kGap;
    const int roomBelow = area.bottom() - pill.bottom() - kGap;
    // The asked side gives way only when the popover does not fit there. With 494 pixels above and
    // 544 below, a 520-pixel popover asked to go above goes below instead.
    const bool above = m_placement == Placement::above
                           ? size.height() <= roomAbove || roomAbove > roomBelow
                           : size.height() > roomBelow && roomAbove > roomBelow;
    const int available = std::max(above ? roomAbove : roomBelow, 120);
    size.setHeight(std::min(size.height(), available));
    int x = pill.center().x() - size.width() / 2;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. QRect's right edge is inclusive, hence the 1: in an area from 0 to 1919, a
    // 420-pixel popover stops at x 1500.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
    const int y = above ? pill.top() - kGap - size.height() : pill.bottom() + kGap + 1;
    setGeometry(QRect(QPoint(x, y), size));
    show();
    m_content->setFocus(Qt::PopupFocusReason);
}

bool PillPopover::closedByPressMomentsAgo()
{
    return lastClosedByPress().isValid() && lastClosedByPress().elapsed() < kPressMomentMs;
}

void PillPopover::hideEvent(QHideEvent *event)
{
    // Closing by a key leaves no button held, so the timer is not restarted and that closing does
    // not block the pill.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        lastClosedByPress().start();
    QFrame::hideEvent(event);
    emit closed();
    // WA_DeleteOnClose acts only on close, so this covers a popover that is merely hidden.
    // Deletion waits for the event loop, after directly connected receivers of closed have run.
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
