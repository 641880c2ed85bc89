/*
 * Owns at most one playback engine and keeps the playing flag in line with it. Both stop and an
 * engine's finished signal end in teardown, while play swaps engines itself and reports only the
 * net change.
 */
#include "onboarding/OnboardingSamplePlayer.h"

#include "audio/PlaybackEngine.h"

#include <QScopeGuard>

#include <exception>

namespace quenla {

OnboardingSamplePlayer::OnboardingSamplePlayer(PlaybackEngineFactory &engines, QObject *parent)
    : QObject(parent)
    , m_engines(engines)
{
}

OnboardingSamplePlayer::~OnboardingSamplePlayer()
{
    // Renewed before stopping, so a finished signal raised by stop() is ignored and no teardown
    // starts during destruction.
    ++m_token;
    if (m_engine)
        m_engine->stop();
}

void OnboardingSamplePlayer::play(std::vector<float> samples, int sampleRate)
{
    ++m_token;
    // The state is published once the new playback has started or failed, so that a
    // replacement does not flicker through idle.
    const bool wasPlaying = m_playing;
    releaseEngine();
    m_playing = false;
    // Runs on every return below. Replacing a playing line emits nothing, while a replacement that
    // fails emits one change to idle.
    const auto settle = qScopeGuard([this, wasPlaying] {
        if (m_playing != wasPlaying)
            emit isPlayingChanged();
    });
    if (samples.empty() || sampleRate < 1)
        return;
    std::unique_ptr<PlaybackEngine> engine;
    try {
        engine = m_engines.openSamples(std::move(samples), sampleRate);
    } catch (const std::exception &) {
        return;
    }
    if (!engine)
        return;
    const quint64 token = ++m_token;
    connect(engine.get(), &PlaybackEngine::finished, this, [this, token] {
        if (token == m_token)
            teardown();
    });
    engine->play();
    m_engine = std::move(engine);
    m_playing = true;
}

void OnboardingSamplePlayer::stop()
{
    ++m_token;
    teardown();
}

void OnboardingSamplePlayer::releaseEngine()
{
    if (m_engine) {
        // Moved out first, so m_engine is already null if stop() leads back into this object.
        std::unique_ptr<PlaybackEngine> engine = std::move(m_engine);
        engine->stop();
    }
}

void OnboardingSamplePlayer::teardown()
{
    releaseEngine();
    if (m_playing) {
        m_playing = false;
        emit isPlayingChanged();
    }
}

} // namespace quenla
