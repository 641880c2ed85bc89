#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace quenla {

class PlaybackEngine;
class PlaybackEngineFactory;

// Plays a line generated during the first-run flow once, from memory. Each playback has its own
// number, renewed before every teardown, so that the end of a replaced playback (stopping an
// engine may report its end late) never ends a newer one. An empty line, a rate below 1 or an
// engine that cannot be made leaves it idle, silently.
class OnboardingSamplePlayer : public QObject {
    Q_OBJECT

public:
    explicit OnboardingSamplePlayer(PlaybackEngineFactory &engines, QObject *parent = nullptr);
    ~OnboardingSamplePlayer() override;

    bool isPlaying() const { return m_playing; }

    // Replaces whatever plays with `samples` (mono) at `sampleRate`; the samples are handed to
    // the engine without another copy.
    void play(std::vector<float> samples, int sampleRate);
    void stop();

signals:
    void isPlayingChanged();

private:
    void teardown();
    void releaseEngine();

    PlaybackEngineFactory &m_engines;
    std::unique_ptr<PlaybackEngine> m_engine;
    quint64 m_token = 0;
    bool m_playing = false;
};

} // namespace quenla
