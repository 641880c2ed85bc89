/*
 * Turns elapsed time into the looks of moving blocks. A pulse or a release stores its clip and the
 * clock's time and makes sure a 16 ms timer runs; scale, opacity and offset are worked out from
 * that stored time when asked for, so a late frame loses no progress. The timer's step clears what
 * has run its course, lets the layout settle its glides, signals a frame and stops the timer once
 * nothing moves. Glides live in the layout, so starting one needs a call to keepRunning.
 */
#include "ui/timeline/TimelineLanesMotion.h"

#include "ui/design/DesignAnimation.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

constexpr double kPulseSeconds = 0.1;
constexpr double kDragScale = 1.02;
constexpr double kScaleReleaseSeconds = 0.12;

const AnimationSpec &placementSpring()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.15, 1);
    return spec;
}

// The physical constants become a period and a damping ratio: 2π/√260 is about 0.39 s and
// 24/(2·√260) about 0.74. A ratio under 1 overshoots, so a released block swings slightly past its
// lane before resting.
const AnimationSpec &liftSpring()
{
    // Mass 1, stiffness 260, damping 24.
    static const AnimationSpec spec =
        AnimationSpec::spring(2 * M_PI / std::sqrt(260.0), 24 / (2 * std::sqrt(260.0)));
    return spec;
}

// Fast at first, then slowing: half the time gives 0.75 of the way. The clamp holds the end value
// when a frame comes late.
double easeOut(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    return 1 - (1 - progress) * (1 - progress);
}

} // namespace

double TimelineLanesMotion::placement(double seconds)
{
    return placementSpring().valueAt(seconds);
}

double TimelineLanesMotion::placementSettleSeconds()
{
    return placementSpring().settleDuration();
}

TimelineLanesMotion::TimelineLanesMotion(TimelineLaneLayout &layout, QObject *parent)
    : QObject(parent)
    , m_layout(layout)
{
    m_clock.start();
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, &TimelineLanesMotion::step);
}

void TimelineLanesMotion::keepRunning()
{
    // Starting an active QTimer begins its interval anew, so frequent calls would keep putting the
    // next frame off.
    if (animating() && !m_frame.isActive())
        m_frame.start();
}

void TimelineLanesMotion::pulse(const QUuid &clipID)
{
    m_pulse = std::pair(clipID, now());
    keepRunning();
}

std::optional<std::pair<double, double>> TimelineLanesMotion::pulseLook(const QUuid &clipID) const
{
    if (!m_pulse || m_pulse->first != clipID)
        return std::nullopt;
    // At 50 ms progress is 0.75, which gives scale 1.02 and opacity of about 0.19.
    const double progress = easeOut(double(now() - m_pulse->second) / 1000 / kPulseSeconds);
    return std::pair(0.96 + (1.04 - 0.96) * progress, 0.75 * (1 - progress));
}

void TimelineLanesMotion::releaseScale(const QUuid &clipID)
{
    m_scaleRelease = std::pair(clipID, now());
    keepRunning();
}

double TimelineLanesMotion::dragScaleOf(const QUuid &clipID, bool dragged) const
{
    if (dragged)
        return kDragScale;
    if (!m_scaleRelease || m_scaleRelease->first != clipID)
        return 1;
    // Back to rest with the block's placement spring when it moves too, else in 0.12 s.
    double progress = 0;
    if (const std::optional<qint64> glide = m_layout.glideStartedAt(clipID))
        progress = placementSpring().valueAt(double(now() - *glide) / 1000);
    else
        progress = easeOut(double(now() - m_scaleRelease->second) / 1000 / kScaleReleaseSeconds);
    // The clamp keeps the scale between 1.02 and 1 even if the curve passes its end.
    return kDragScale + (1 - kDragScale) * std::clamp(progress, 0.0, 1.0);
}

bool TimelineLanesMotion::isLifted(const QUuid &clipID, double offset) const
{
    return m_lift && m_lift->clipID == clipID && !m_lift->releasedAt && m_lift->offset == offset;
}

void TimelineLanesMotion::lift(const QUuid &clipID, double offset)
{
    m_lift = Lift{clipID, offset, std::nullopt};
}

void TimelineLanesMotion::releaseLift(const std::function<void(const QUuid &)> &putBack)
{
    if (!m_lift || m_lift->releasedAt)
        return;
    if (m_lift->offset == 0 || !DesignAnimation::motionEnabled()) {
        // The lift is cleared after the callback, which can thus still ask for the lifted clip and
        // its offset.
        putBack(m_lift->clipID);
        m_lift.reset();
        return;
    }
    m_lift->releasedAt = now();
    if (!m_frame.isActive())
        m_frame.start();
}

double TimelineLanesMotion::liftOffset(const QUuid &clipID) const
{
    if (!m_lift || m_lift->clipID != clipID)
        return 0;
    if (!m_lift->releasedAt)
        return m_lift->offset;
    const double seconds = double(now() - *m_lift->releasedAt) / 1000;
    return m_lift->offset * (1 - liftSpring().valueAt(seconds));
}

bool TimelineLanesMotion::animating() const
{
    return m_layout.isGliding() || m_pulse.has_value() || (m_lift && m_lift->releasedAt) ||
           m_scaleRelease.has_value();
}

void TimelineLanesMotion::step()
{
    const qint64 at = now();
    const double settle = placementSpring().settleDuration() * 1000;
    // Whatever moves besides the pulse moves on the last frame it settles in too.
    const bool moreMoves = m_layout.isGliding() || m_scaleRelease || (m_lift && m_lift->releasedAt);
    m_frameChangedOnly = moreMoves ? std::nullopt : pulsingClip();
    m_layout.settle(at);
    if (m_pulse && at - m_pulse->second >= kPulseSeconds * 1000)
        m_pulse.reset();
    // A gliding block shrinks along the placement spring, so the release is kept until that spring
    // settles if this takes longer than 0.12 s.
    if (m_scaleRelease &&
        at - m_scaleRelease->second >= std::max(kScaleReleaseSeconds * 1000, settle))
        m_scaleRelease.reset();
    if (m_lift && m_lift->releasedAt &&
        at - *m_lift->releasedAt >= liftSpring().settleDuration() * 1000)
        m_lift.reset();
    emit frame();
    // Asked after the signal, so motion started by a listener keeps the timer going.
    if (!animating())
        m_frame.stop();
}

} // namespace quenla
