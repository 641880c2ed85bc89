/*
 * Turns zoom requests into one clamped scale and tells listeners when scale, width or scroll
 * position has changed. Fit, selection zoom and pinch all go through setPixelsPerSecond, which
 * stores the scale, calls the scroll anchor and then emits changed. Width and scroll offset are
 * taken as reported, and a repeated or non-finite value is dropped without a signal.
 */
#include "workspace/timeline/TimelineViewport.h"

#include "timeline/TimelinePlayer.h"
#include "workspace/timeline/TimelineDocument.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

constexpr double kZoomTolerance = 0.0001;
constexpr double kShortestZoomSpan = 0.1;

} // namespace

TimelineViewport::TimelineViewport(const TimelineDocument &document, const TimelinePlayer &player,
                                   LaidOutLength laidOutLength, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_player(player)
    , m_laidOutLength(std::move(laidOutLength))
    , m_pixelsPerSecond(TimelineGeometry::defaultPixelsPerSecond)
{
}

void TimelineViewport::setPixelsPerSecond(double value)
{
    // std::clamp would let NaN through, while an infinity is simply clamped to a limit.
    if (std::isnan(value))
        return;
    value = std::clamp(value, TimelineGeometry::minimumPixelsPerSecond,
                       TimelineGeometry::maximumPixelsPerSecond);
    if (std::abs(value - m_pixelsPerSecond) <= kZoomTolerance)
        return;
    // Listeners hear of the change after the anchor has run, when the new scale is already stored.
    const double playhead = m_player.playheadTime();
    const double old = m_pixelsPerSecond;
    m_pixelsPerSecond = value;
    anchor(playhead, old, value);
    emit changed();
}

void TimelineViewport::setViewportWidth(double width)
{
    if (!std::isfinite(width) || width == m_viewportWidth)
        return;
    m_viewportWidth = width;
    emit changed();
}

void TimelineViewport::setScrollOffset(double offset)
{
    if (!std::isfinite(offset) || offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    emit changed();
}

double TimelineViewport::usableWidth() const
{
    return std::max(TimelineGeometry::minimumFitWidth,
                    m_viewportWidth - TimelineGeometry::fitChrome);
}

void TimelineViewport::zoomToFit()
{
    setPixelsPerSecond(usableWidth() / m_laidOutLength());
    // Equal scales make this a plain request to bring time 0 into place. It also runs when the
    // scale did not change and setPixelsPerSecond returned early.
    anchor(0, m_pixelsPerSecond, m_pixelsPerSecond);
}

void TimelineViewport::zoomToSelection()
{
    const std::vector<TimelineClip> clips = m_document.selectedClips();
    if (clips.empty())
        return;
    double lo = clips.front().startTime;
    double hi = clips.front().endTime();
    for (const TimelineClip &clip : clips) {
        lo = std::min(lo, clip.startTime);
        hi = std::max(hi, clip.endTime());
    }
    // With 600 usable and clips at 2 to 5 and 4 to 12, the scale is 600 / 10 * 0.9 = 54.
    setPixelsPerSecond(usableWidth() / std::max(hi - lo, kShortestZoomSpan) * 0.9);
}

void TimelineViewport::applyInitialFitIfNeeded()
{
    if (m_hasAppliedInitialFit || m_document.timeline().clips.empty() || !(m_viewportWidth > 210))
        return;
    // Set before the timer fires, so further calls in the same turn queue no second fit.
    m_hasAppliedInitialFit = true;
    QTimer::singleShot(0, this, [this] { zoomToFit(); });
}

void TimelineViewport::pinchChanged(double magnification)
{
    if (!m_pinchBaseline)
        m_pinchBaseline = m_pixelsPerSecond;
    // Magnification counts from the start of the pinch: from 50, values 1.2 and 1.5 give 60 and
    // 75, not 90.
    setPixelsPerSecond(magnification * *m_pinchBaseline);
}

void TimelineViewport::pinchEnded()
{
    m_pinchBaseline.reset();
}

void TimelineViewport::anchor(double time, double oldPPS, double newPPS)
{
    if (m_scrollAnchor)
        m_scrollAnchor(time, oldPPS, newPPS);
}

} // namespace quenla
