/*
 * Moves one horizontal scroll bar to follow zoom, playback and requests to show a span, with the
 * anchor and playhead targets worked out by TimelineScrollMath. The bar itself holds the offset,
 * so a scroll by hand counts at the next call. setScrollArea has to come first, and updateRange
 * has to keep up with the content width, since the bar clamps values to its range.
 */
#include "ui/timeline/TimelineScrollCoordinator.h"

#include "ui/design/DesignAnimation.h"
#include "workspace/timeline/TimelineScrollMath.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quenla {

TimelineScrollCoordinator::TimelineScrollCoordinator(QObject *parent)
    : QObject(parent)
{
}

void TimelineScrollCoordinator::setScrollArea(QAbstractScrollArea *area,
                                              std::function<double()> documentWidth)
{
    m_area = area;
    m_documentWidth = std::move(documentWidth);
}

double TimelineScrollCoordinator::offset() const
{
    return m_area ? m_area->horizontalScrollBar()->value() : 0;
}

double TimelineScrollCoordinator::viewportWidth() const
{
    return m_area ? m_area->viewport()->width() : 0;
}

void TimelineScrollCoordinator::scrollTo(double target)
{
    if (!m_area)
        return;
    m_area->horizontalScrollBar()->setValue(int(std::lround(target)));
}

void TimelineScrollCoordinator::anchorTime(double time, double oldPPS, double newPPS)
{
    if (!m_area)
        return;
    const std::optional<TimelineScrollMath::AnchorPlan> plan =
        TimelineScrollMath::planAnchor(time, oldPPS, newPPS, offset(), viewportWidth());
    if (!plan)
        return;
    // The plan uses the offset as it stands before the new layout, while the content width is read
    // inside the lambda. With `this` as context, the call is dropped if the coordinator is gone by
    // then.
    QTimer::singleShot(0, this, [this, plan = *plan, newPPS] {
        if (!m_area || !m_documentWidth)
            return;
        scrollTo(
            TimelineScrollMath::anchoredOffset(plan, newPPS, m_documentWidth(), viewportWidth()));
    });
}

void TimelineScrollCoordinator::follow(double playheadTime, double pixelsPerSecond, bool isPlaying)
{
    if (!isPlaying || !m_area || !m_documentWidth)
        return;
    const std::optional<double> target = TimelineScrollMath::followOffset(
        playheadTime, pixelsPerSecond, offset(), viewportWidth(), m_documentWidth());
    // The bar holds whole pixels: a target of 400.3 at offset 400 rounds to the same value and
    // causes no scroll.
    if (target && std::lround(*target) != std::lround(offset()))
        scrollTo(*target);
}

void TimelineScrollCoordinator::reveal(double left, double width)
{
    if (!m_area)
        return;
    static const AnimationSpec motion = AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 0.12);
    constexpr double anchor = 0.45;
    QScrollBar *bar = m_area->horizontalScrollBar();
    const double target = left + anchor * width - anchor * viewportWidth();
    // For left 1000, width 200 and a viewport of 800 the target is 1000 + 90 - 360 = 730. Clamping
    // first lets a target past either end count as reached when the bar already stands there.
    const int value = std::clamp(int(std::lround(target)), bar->minimum(), bar->maximum());
    if (value == bar->value())
        return;
    if (!m_area->isVisible()) {
        bar->setValue(value);
        return;
    }
    // The script's caret asks again after every key it types: a scroll already on its way there
    // goes on rather than starting over, which would keep it from ever arriving.
    if (m_revealScroll && m_revealScroll->state() == QAbstractAnimation::Running &&
        m_revealTarget == value)
        return;
    m_revealTarget = value;
    m_revealScroll = DesignAnimation::animate(bar, "value", value, motion);
}

void TimelineScrollCoordinator::updateRange(double contentWidth)
{
    if (!m_area)
        return;
    QScrollBar *bar = m_area->horizontalScrollBar();
    const int visible = m_area->viewport()->width();
    // Content of 1000.2 in a viewport of 800 gives a maximum of 201; content that fits gives 0
    // rather than a negative maximum.
    bar->setRange(0, std::max(0, int(std::ceil(contentWidth)) - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(16);
}

} // namespace quenla
