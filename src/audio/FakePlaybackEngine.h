#pragma once

#include "audio/ClockedPlaybackEngine.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class FakePlaybackEngineFactory;

// The engine of the tests: time moves only when the test advances the factory's clock.
class FakePlaybackEngine : public ClockedPlaybackEngine {
    Q_OBJECT

public:
    FakePlaybackEngine(double duration, const FakePlaybackEngineFactory *factory, QString source);
    const QString &source() const { return m_source; }

protected:
    double clockSeconds() const override;

private:
    const FakePlaybackEngineFactory *m_factory;
    QString m_source;
};

// Opens fake engines. A file is decoded for its real duration (so a missing or broken file fails
// as it would for the real engine); `failNextOpen` makes the next open throw.
class FakePlaybackEngineFactory : public PlaybackEngineFactory {
public:
    std::unique_ptr<PlaybackEngine> openFile(const QString &path) override;
    std::unique_ptr<PlaybackEngine> openData(const QByteArray &data) override;
    std::unique_ptr<PlaybackEngine> openSamples(std::vector<float> samples,
                                                int sampleRate) override;

    // Moves the clock and lets every live engine notice the end of its track.
    void advance(double seconds);
    double now() const { return m_now; }

    void failNextOpen() { m_failNextOpen = true; }
    int openCount() const { return m_openCount; }
    // The most recently opened engine, while it lives.
    FakePlaybackEngine *lastEngine() const
    {
        return m_engines.empty() ? nullptr : m_engines.back().data();
    }
    QByteArray lastData() const { return m_lastData; }
    // The rate and length of the last samples opened.
    int lastSampleRate() const { return m_lastSampleRate; }
    size_t lastSampleCount() const { return m_lastSampleCount; }

private:
    std::unique_ptr<PlaybackEngine> make(double duration, QString source);

    double m_now = 0;
    bool m_failNextOpen = false;
    int m_openCount = 0;
    QByteArray m_lastData;
    int m_lastSampleRate = 0;
    size_t m_lastSampleCount = 0;
    std::vector<QPointer<FakePlaybackEngine>> m_engines;
};

} // namespace quenla
