/*
 * Keeps the position as an anchor pair, a track position and the clock reading it belongs to, and
 * works out the current time from them on demand. Seeking, pausing and rate changes move the
 * anchor. Nothing here watches the clock, so the end is noticed only when checkForEnd() is called.
 */
#include "audio/ClockedPlaybackEngine.h"

#include <algorithm>

namespace quenla {

ClockedPlaybackEngine::ClockedPlaybackEngine(double duration, QObject *parent)
    : PlaybackEngine(parent)
    , m_duration(std::max(0.0, duration))
{
}

double ClockedPlaybackEngine::currentTime() const
{
    if (!m_playing)
        return m_anchorPosition;
    // From anchor 10 at rate 2, 5 clock seconds later gives 20.
    const double moved = (clockSeconds() - m_anchorClock) * double(m_rate);
    return std::clamp(m_anchorPosition + moved, 0.0, m_duration);
}

void ClockedPlaybackEngine::rebase()
{
    // Must come before the clock anchor moves, or the time played since then is lost.
    m_anchorPosition = currentTime();
    m_anchorClock = clockSeconds();
    if (m_playing)
        endExpectedIn((m_duration - m_anchorPosition) / double(m_rate));
}

void ClockedPlaybackEngine::setCurrentTime(double seconds)
{
    m_anchorPosition = std::clamp(seconds, 0.0, m_duration);
    m_anchorClock = clockSeconds();
    if (m_playing)
        endExpectedIn((m_duration - m_anchorPosition) / double(m_rate));
}

void ClockedPlaybackEngine::play()
{
    if (m_playing)
        return;
    m_anchorClock = clockSeconds();
    m_playing = true;
    endExpectedIn((m_duration - m_anchorPosition) / double(m_rate));
    // Started at the very end, playback finishes within this call.
    checkForEnd();
}

void ClockedPlaybackEngine::pause()
{
    if (!m_playing)
        return;
    rebase();
    m_playing = false;
}

void ClockedPlaybackEngine::stop()
{
    pause();
}

void ClockedPlaybackEngine::setRate(float rate)
{
    // Banks the time played at the old rate; the second call announces the end at the new one.
    rebase();
    m_rate = rate > 0 ? rate : 1.0f;
    rebase();
}

void ClockedPlaybackEngine::checkForEnd()
{
    if (!m_playing || currentTime() < m_duration)
        return;
    m_anchorPosition = m_duration;
    // Cleared before the signal, so a directly connected slot can seek and play again.
    m_playing = false;
    emit finished(true);
}

} // namespace quenla
