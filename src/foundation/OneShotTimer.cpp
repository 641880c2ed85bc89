/*
 * Holds one pending callback beside a single-shot timer; starting again replaces the callback and
 * restarts the wait.
 */
#include "foundation/OneShotTimer.h"

namespace quenla {

PreciseOneShotTimer::PreciseOneShotTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        // Taken first: the call may start the timer again.
        std::function<void()> due = std::move(m_due);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        m_due = nullptr;
        if (due)
            due();
    });
}

void PreciseOneShotTimer::start(int milliseconds, std::function<void()> due)
{
    m_due = std::move(due);
    m_timer.start(milliseconds);
}

void PreciseOneShotTimer::stop()
{
    m_timer.stop();
    // Dropping the callback also releases whatever it captured.
    m_due = nullptr;
}

std::optional<int> PreciseOneShotTimer::remaining() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return m_timer.remainingTime();
}

} // namespace quenla
