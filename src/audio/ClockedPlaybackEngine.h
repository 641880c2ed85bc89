#pragma once

#include "audio/PlaybackEngine.h"

namespace quenla {

// An engine that plays nothing audible and tells the time from a clock: the position moves at the
// speed factor while playing and playback ends when it reaches the duration. The null engine
// (machines without a sound device) runs it on the wall clock, the fake engine of the tests on a
// clock the test moves by hand.
class ClockedPlaybackEngine : public PlaybackEngine {
    Q_OBJECT

public:
    explicit ClockedPlaybackEngine(double duration, QObject *parent = nullptr);

    double duration() const override { return m_duration; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isPlaying() const override { return m_playing; }
    void play() override;
    void pause() override;
    void stop() override;
    void setRate(float rate) override;
    void setVolume(float volume) override { m_volume = volume; }

    float rate() const { return m_rate; }
    float volume() const { return m_volume; }

    // Ends playback when the clock has passed the end of the track.
    void checkForEnd();

protected:
    virtual double clockSeconds() const = 0;
    // Seconds of clock time until the end, while playing; the null engine arms its timer with it.
    virtual void endExpectedIn(double clockSeconds) { Q_UNUSED(clockSeconds) }

private:
    void rebase();

    double m_duration = 0;
    double m_anchorPosition = 0;
    double m_anchorClock = 0;
    bool m_playing = false;
    float m_rate = 1.0f;
    float m_volume = 1.0f;
};

} // namespace quenla
