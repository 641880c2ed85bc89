#pragma once

#include "onboarding/OnboardingVoice.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace quenla {

class PlaybackEngine;
class PlaybackEngineFactory;

// Plays one onboarding voice's shipped clip for at most a given time. A missing or undecodable
// clip leaves it idle, silently. Inside the first-run flow the flow itself keeps one sound at a
// time, so this player takes no part in the program's stop-all-audio requests.
class VoiceSamplePlayer : public QObject {
    Q_OBJECT

public:
    explicit VoiceSamplePlayer(PlaybackEngineFactory &engines, QObject *parent = nullptr);
    ~VoiceSamplePlayer() override;

    // The voice whose clip plays; none while idle.
    const std::optional<QString> &playingID() const { return m_playingID; }

    // Stops what plays, then starts `voice`'s clip and ends it after `limit` seconds at most.
    void play(const OnboardingVoice &voice, double limit);
    void stop();

signals:
    void playingIDChanged();

private:
    void setPlayingID(std::optional<QString> id);

    PlaybackEngineFactory &m_engines;
    std::unique_ptr<PlaybackEngine> m_engine;
    // Which clip a natural end belongs to: an end that reaches us after its clip was replaced
    // (the report may be queued) carries an older number and is dropped.
    quint64 m_clip = 0;
    // On the monotonic clock, so that a change of the wall clock cannot stretch or cut a clip.
    QTimer m_limit;
    std::optional<QString> m_playingID;
};

} // namespace quenla
