#pragma once

#include "audio/PlaybackEngine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QTimer>

#include <memory>
#include <vector>

namespace quenla {

class SinkFeeder;

// Plays decoded samples through QAudioSink. Speed goes through libavfilter's atempo, which keeps
// the pitch; the filter chain also converts to whatever rate and sample format the device takes.
// The track is decoded whole when it is opened, so opening is synchronous and fails early. The
// sink, its top-ups and the conversion run on the program's playback thread, so that a busy
// window never starves the sound and playing costs the window's thread nothing between actions.
class FFmpegPlaybackEngine : public PlaybackEngine {
    Q_OBJECT

public:
    FFmpegPlaybackEngine(std::vector<float> samples, int sampleRate, const QAudioDevice &device,
                         QObject *parent = nullptr);
    ~FFmpegPlaybackEngine() override;

    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isPlaying() const override { return m_playing; }
    void play() override;
    void pause() override;
    void stop() override;
    void setRate(float rate) override;
    void setVolume(float volume) override;

private:
    void startSinkAt(double seconds);
    // Stops the sink and forgets it; its late reports are ignored.
    void stopSink();
    void onSinkEnded(quint64 generation);
    void onSinkFailed(quint64 generation);
    // Runs `work` on the feeder's thread and waits for it.
    template <class Work> void onFeeder(Work work);

    std::shared_ptr<const std::vector<float>> m_samples;
    int m_sampleRate = 0;
    QAudioDevice m_device;
    QAudioFormat m_format;
    SinkFeeder *m_feeder = nullptr; // lives on the playback thread
    // Which start of the sink the feeder's reports belong to.
    quint64 m_generation = 0;
    double m_startPosition = 0;
    double m_pausedPosition = 0;
    bool m_playing = false;
    bool m_sinkStarted = false;
    float m_rate = 1.0f;
    float m_volume = 1.0f;
};

// Chooses the engine for each open: the FFmpeg engine on the default output device, or the null
// engine when the machine has no output device.
class DefaultPlaybackEngineFactory : public PlaybackEngineFactory {
public:
    std::unique_ptr<PlaybackEngine> openFile(const QString &path) override;
    std::unique_ptr<PlaybackEngine> openData(const QByteArray &data) override;
    std::unique_ptr<PlaybackEngine> openSamples(std::vector<float> samples,
                                                int sampleRate) override;
    void prepare() override;
};

} // namespace quenla
