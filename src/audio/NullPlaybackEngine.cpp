#include "audio/NullPlaybackEngine.h"

#include <cmath>

namespace quenla {

NullPlaybackEngine::NullPlaybackEngine(double duration, QObject *parent)
    : ClockedPlaybackEngine(duration, parent)
{
    m_clock.start();
    m_endTimer.setSingleShot(true);
    m_endTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        checkForEnd();
        // A timer that fired a hair early tries again shortly.
        if (isPlaying())
            m_endTimer.start(5);
    });
}

void NullPlaybackEngine::endExpectedIn(double clockSeconds)
{
    m_endTimer.start(int(std::ceil(std::max(0.0, clockSeconds) * 1000.0)));
}

} // namespace quenla
