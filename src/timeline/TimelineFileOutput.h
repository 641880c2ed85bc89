#pragma once

#include "audio/AudioFileReader.h"
#include "timeline/TimelineAudioPlayback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QAudioSink;
class QIODevice;

namespace quenla {

// Sounds a mix file on the sound device, streamed from the file in small blocks: opening reads
// only the header, however long the mix. The position is the frames the device has played plus
// the offset playback started from. A quarter second of silence follows the end of the file
// (PulseAudio drops the last part of a stream that runs dry); the output reports that it is no
// longer sounding once the real audio has played.
class TimelineFileOutput : public QObject, public TimelineAudioPlayback {
    Q_OBJECT

public:
    // Throws AudioFileError or AudioDecodeError when the file cannot be read.
    explicit TimelineFileOutput(const QString &path, QAudioDevice device = {},
                                QObject *parent = nullptr);
    ~TimelineFileOutput() override;

    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isPlaying() const override { return m_playing; }
    // False when there is no output device or the device refuses the stream.
    bool play() override;
    void pause() override;
    void stop() override;

    double duration() const;

private slots:
    void onSinkStateChanged();

private:
    bool startSink();
    void stopSink();
    void pump();
    void appendConverted(const float *samples, int64_t count);

    AudioFileReader m_reader;
    int64_t m_frameCount = 0;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_stream = nullptr; // owned by m_sink
    QTimer m_pumpTimer;
    QByteArray m_pending;
    std::vector<float> m_block;
    double m_position = 0;    // where playback starts next, or started from while sounding
    int64_t m_audioBytes = 0; // bytes of real audio handed to the device since the start
    bool m_padded = false;
    bool m_playing = false;
};

} // namespace quenla
