/*
 * Carries loop points from the editing controller to the player. The setters write at the playhead
 * under a guard flag, then call onPointsChanged, which goes on to synchronize only when the
 * controller's pair differs from the one remembered. synchronize normalizes first and remembers
 * the result, so m_lastPair is what the player was last given.
 */
#include "workspace/timeline/TimelineLoopPoints.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"

#include <QScopedValueRollback>

namespace quenla {

// The remembered pair starts as the controller's present one, so points that already exist reach
// the player only through a later change or a direct synchronize call.
TimelineLoopPoints::TimelineLoopPoints(TimelineEditingController &controller,
                                       TimelinePlayer &player, Duration duration)
    : m_controller(controller)
    , m_player(player)
    , m_duration(std::move(duration))
    , m_lastPair(std::pair(controller.loopInPoint(), controller.loopOutPoint()))
{
}

void TimelineLoopPoints::onPointsChanged()
{
    if (m_synchronizing)
        return;
    const auto pair = std::pair(m_controller.loopInPoint(), m_controller.loopOutPoint());
    if (m_lastPair == pair)
        return;
    synchronize();
}

void TimelineLoopPoints::synchronize()
{
    {
        const QScopedValueRollback synchronizing(m_synchronizing, true);
        m_controller.normalizeLoopRegion(m_duration());
    }
    // Read again because normalizing may have moved the points; the earlier pair would make the
    // next notification look like a change.
    m_lastPair = std::pair(m_controller.loopInPoint(), m_controller.loopOutPoint());
    m_player.setLoopRegion(m_controller.loopInPoint(), m_controller.loopOutPoint());
}

void TimelineLoopPoints::setLoopInPoint()
{
    setPointAtPlayhead(true);
}

void TimelineLoopPoints::setLoopOutPoint()
{
    setPointAtPlayhead(false);
}

void TimelineLoopPoints::setPointAtPlayhead(bool in)
{
    const double playhead = m_player.playheadTime();
    {
        // Both points settle before the loop is validated once.
        const QScopedValueRollback synchronizing(m_synchronizing, true);
        if (in) {
            m_controller.setLoopInPoint(playhead);
            // With the out point at 8 s, an in point set at 12 s clears it; one set at exactly 8 s
            // keeps it.
            if (const auto out = m_controller.loopOutPoint(); out && *out < playhead)
                m_controller.setLoopOutPoint(std::nullopt);
        } else {
            m_controller.setLoopOutPoint(playhead);
            if (const auto start = m_controller.loopInPoint(); start && *start > playhead)
                m_controller.setLoopInPoint(std::nullopt);
        }
    }
    onPointsChanged();
}

} // namespace quenla
