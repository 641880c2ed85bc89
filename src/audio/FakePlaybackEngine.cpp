/*
 * Simulates playback on a clock moved by hand: engines read the factory's m_now, so the factory
 * must outlive them. An open checks the failure flag, works out a duration and ends in make, which
 * hands the engine to the caller and keeps only a weak pointer. advance moves the clock first and
 * then asks the surviving engines to check for their end.
 */
#include "audio/FakePlaybackEngine.h"

#include "audio/AudioDecoder.h"
#include "audio/AudioErrors.h"

namespace quenla {

FakePlaybackEngine::FakePlaybackEngine(double duration, const FakePlaybackEngineFactory *factory,
                                       QString source)
    : ClockedPlaybackEngine(duration)
    , m_factory(factory)
    , m_source(std::move(source))
{
}

double FakePlaybackEngine::clockSeconds() const
{
    return m_factory->now();
}

std::unique_ptr<PlaybackEngine> FakePlaybackEngineFactory::openFile(const QString &path)
{
    if (m_failNextOpen) {
        // Cleared before the throw, so that one request fails one open.
        m_failNextOpen = false;
        throw AudioDecodeError(QStringLiteral("refused by the test"));
    }
    const DecodedAudio audio = decodeAudioFile(path);
    return make(double(audio.samples.size()) / audio.sampleRate, path);
}

std::unique_ptr<PlaybackEngine> FakePlaybackEngineFactory::openData(const QByteArray &data)
{
    if (m_failNextOpen) {
        m_failNextOpen = false;
        throw AudioDecodeError(QStringLiteral("refused by the test"));
    }
    // Kept before decoding, so lastData shows these bytes even when decoding throws.
    m_lastData = data;
    const DecodedAudio audio = decodeAudioData(data);
    return make(double(audio.samples.size()) / audio.sampleRate, QStringLiteral("memory"));
}

std::unique_ptr<PlaybackEngine> FakePlaybackEngineFactory::openSamples(std::vector<float> samples,
                                                                       int sampleRate)
{
    if (m_failNextOpen) {
        m_failNextOpen = false;
        throw AudioDecodeError(QStringLiteral("refused by the test"));
    }
    // Refused before the division below and before the last-samples fields change.
    if (sampleRate < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate"));
    m_lastSampleRate = sampleRate;
    m_lastSampleCount = samples.size();
    return make(double(samples.size()) / sampleRate, QStringLiteral("samples"));
}

std::unique_ptr<PlaybackEngine> FakePlaybackEngineFactory::make(double duration, QString source)
{
    ++m_openCount;
    auto engine = std::make_unique<FakePlaybackEngine>(duration, this, std::move(source));
    m_engines.emplace_back(engine.get());
    return engine;
}

void FakePlaybackEngineFactory::advance(double seconds)
{
    m_now += seconds;
    std::erase_if(m_engines, [](const QPointer<FakePlaybackEngine> &engine) { return !engine; });
    // Iterates a copy, since an engine opened during checkForEnd would grow m_engines under the
    // loop; the null test covers one destroyed meanwhile.
    for (const auto &engine : std::vector(m_engines)) {
        if (engine)
            engine->checkForEnd();
    }
}

} // namespace quenla
