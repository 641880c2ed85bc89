/*
 * Turns J, K and L presses into a signed speed kept in the editing controller, then into playback
 * or timed seeks. A press sets the speed first and then starts the transport, which reads it back
 * and copies it for the timer's steps. A speed of 0, from whatever source, ends the stepping.
 */
#include "workspace/timeline/TimelineShuttle.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/timeline/TimelineDocument.h"

#include <algorithm>

namespace quenla {

namespace {

constexpr double kShuttleTopSpeed = 4;

} // namespace

TimelineShuttle::TimelineShuttle(const TimelineDocument &document, TimelinePlayer &player,
                                 const QUuid &projectID)
    : m_document(document)
    , m_player(player)
    , m_projectID(projectID)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / kShuttleStepsPerSecond);
    // The shuttle is no QObject, so its own timer serves as context: both connections end when the
    // timer is destroyed with it.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { step(); });
    TimelineEditingController &controller = m_document.controller();
    QObject::connect(&controller, &TimelineEditingController::jklSpeedChanged, &m_timer,
                     [this, &controller] {
                         if (controller.jklSpeed() == 0)
                             m_timer.stop();
                     });
}

void TimelineShuttle::jklRewind()
{
    TimelineEditingController &controller = m_document.controller();
    const double speed = controller.jklSpeed();
    // From rest or any forward speed this starts at -1, then goes -2, -4 and stays at -4.
    controller.setJklSpeed(speed >= 0 ? -1 : std::max(2 * speed, -kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineShuttle::jklForward()
{
    TimelineEditingController &controller = m_document.controller();
    const double speed = controller.jklSpeed();
    controller.setJklSpeed(speed <= 0 ? 1 : std::min(2 * speed, kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineShuttle::jklStop()
{
    m_document.controller().setJklSpeed(0);
    m_timer.stop();
    m_player.pause();
}

void TimelineShuttle::halt()
{
    m_document.controller().setJklSpeed(0);
    m_timer.stop();
}

void TimelineShuttle::startJKLTransport()
{
    m_timer.stop();
    const double speed = m_document.controller().jklSpeed();
    if (speed == 0)
        return;
    // Only normal forward speed uses real playback; -1 is stepped like the faster speeds.
    if (speed == 1) {
        m_player.play(m_document.script(), m_projectID);
        return;
    }
    m_player.pause();
    m_speed = speed;
    m_timer.start();
}

void TimelineShuttle::step()
{
    const double total = m_player.totalDuration();
    // At speed 4 each step moves 4/30, about 0.133 seconds.
    const double target = m_player.playheadTime() + m_speed / kShuttleStepsPerSecond;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    m_player.seek(std::clamp(target, 0.0, std::max(total, 0.0)));
    // With a total of 10, a target of 10.03 seeks to 10 and ends the shuttle.
    if (target <= 0 || target >= total) {
        m_timer.stop();
        m_document.controller().setJklSpeed(0);
    }
}

} // namespace quenla
