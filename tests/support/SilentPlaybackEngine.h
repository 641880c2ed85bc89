#pragma once

// Header-only: for the test programs that link the audio module.

#include "audio/PlaybackEngine.h"

namespace quenla::test {

// An output that plays nothing and never ends on its own: it says it plays from its first moment.
class SilentPlaybackEngine : public PlaybackEngine {
public:
    explicit SilentPlaybackEngine(double seconds = 1)
        : m_seconds(seconds)
    {
    }
    double duration() const override { return m_seconds; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool isPlaying() const override { return true; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setRate(float) override {}
    void setVolume(float) override {}

private:
    double m_seconds;
};

} // namespace quenla::test
