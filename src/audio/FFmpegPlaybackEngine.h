#pragma once

#include "audio/PlaybackEngine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QTimer>

#include <memory>
#include <vector>

class QAudioSink;

namespace quenla {

class TempoStream;

// Plays decoded samples through QAudioSink. Speed goes through libavfilter's atempo, which keeps
// the pitch; the filter chain also converts to whatever rate and sample format the device takes.
// The track is decoded whole when it is opened, so opening is synchronous and fails early.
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
    void onSinkStateChanged();
    void pump();
    void finishPlayback();

    std::shared_ptr<const std::vector<float>> m_samples;
    int m_sampleRate = 0;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<TempoStream> m_stream;
    QIODevice *m_output = nullptr; // owned by m_sink
    QTimer m_pumpTimer;
    QTimer m_endTimer;
    qint64 m_bytesWritten = 0;
    qint64 m_audioBytes = 0;
    bool m_padded = false;
    QByteArray m_carry;
    bool m_endPending = false;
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
    void prepare() override;
};

} // namespace quenla
