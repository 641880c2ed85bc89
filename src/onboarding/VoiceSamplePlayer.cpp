/*
 * Finds the shipped mp3 of a voice by its id, opens it through the engine factory and keeps at
 * most one engine in m_engine. A clip ends through stop(), whether the engine reports its end,
 * m_limit runs out, the caller asks or the next play() begins. m_clip moves on at each of these
 * steps, so a late report from an earlier clip matches no current number.
 */
#include "onboarding/VoiceSamplePlayer.h"

#include "audio/PlaybackEngine.h"
#include "onboarding/OnboardingAssets.h"

#include <cmath>
#include <exception>

namespace quenla {

VoiceSamplePlayer::VoiceSamplePlayer(PlaybackEngineFactory &engines, QObject *parent)
    : QObject(parent)
    , m_engines(engines)
{
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, &VoiceSamplePlayer::stop);
}

VoiceSamplePlayer::~VoiceSamplePlayer()
{
    // The flow may end while a clip plays: the sound ends with the player.
    if (m_engine)
        m_engine->stop();
}

void VoiceSamplePlayer::play(const OnboardingVoice &voice, double limit)
{
    // Runs before the clip is looked up, so a voice without a usable clip still silences the one
    // before it.
    stop();
    const std::optional<QString> clip =
        OnboardingAssets::url(QStringLiteral("voice-") + voice.id, QStringLiteral("mp3"));
    if (!clip)
        return;
    std::unique_ptr<PlaybackEngine> engine;
    try {
        engine = m_engines.openFile(*clip);
    } catch (const std::exception &) {
        // A clip that cannot be opened plays nothing; the flow shows no message for it.
        return;
    }
    if (!engine)
        return;
    const quint64 clipNumber = ++m_clip;
    connect(engine.get(), &PlaybackEngine::finished, this, [this, clipNumber] {
        if (clipNumber == m_clip && m_engine)
            stop();
    });
    engine->play();
    m_engine = std::move(engine);
    setPlayingID(voice.id);
    // A limit of 2.5 arms 2500 ms and a negative one 0 ms; the cap of 1e6 seconds gives 1e9 ms,
    // which still fits an int. An infinite or NaN limit arms no timer, and the clip runs to its
    // own end.
    if (std::isfinite(limit))
        m_limit.start(int(std::clamp(limit, 0.0, 1e6) * 1000.0));
}

void VoiceSamplePlayer::stop()
{
    m_limit.stop();
    ++m_clip;
    if (m_engine) {
        // Emptying m_engine first means that a finished signal raised inside the engine's stop()
        // finds no engine and does not enter stop() again.
        std::unique_ptr<PlaybackEngine> engine = std::move(m_engine);
        engine->stop();
    }
    setPlayingID(std::nullopt);
}

void VoiceSamplePlayer::setPlayingID(std::optional<QString> id)
{
    if (id == m_playingID)
        return;
    m_playingID = std::move(id);
    emit playingIDChanged();
}

} // namespace quenla
