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
// only the header, however long the mix. The position is the frames the device has played since
// playback started or last moved, plus the place it moved to; a move while sounding keeps the
// stream and moves its reader, so a seek or a loop's wrap sounds within the device's buffer. A
// quarter second of silence follows the end of the file (PulseAudio drops the last part of a stream
// that runs dry); the output reports that it is no longer sounding once the real audio has played.
//
// It can also follow a mix that a render is still writing (followRender): it reads up to the
// frames written so far, waits there when it catches up with the writer, and ends only at the end
// of the finished mix.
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
    // Throws AudioFileError for a file that cannot be followed while it is written.
    void followRender(const TimelineMixProgress &progress) override;

    // Of the finished mix, also while it is still being written.
    double duration() const;

private slots:
    void onSinkStateChanged();

private:
    bool startSink();
    void stopSink();
    // Puts the reader at m_position; false when the mix cannot be read there.
    bool seekReader();
    int64_t microsecondsFor(int64_t bytes) const;
    void pump();
    void appendConverted(const float *samples, int64_t count);
    // Lets the reader go as far as the render has written.
    void catchUpWithRender();

    AudioFileReader m_reader;
    int64_t m_frameCount = 0; // readable frames: the file's, or what the render has written
    std::optional<TimelineMixProgress> m_render;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_stream = nullptr; // owned by m_sink
    QTimer m_pumpTimer;
    QByteArray m_pending;
    std::vector<float> m_block;
    double m_position = 0;      // where playback starts next, or started from while sounding
    int64_t m_audioBytes = 0;   // bytes of real audio handed to the device since m_position
    int64_t m_writtenBytes = 0; // every byte handed to the stream, silence too
    int64_t m_startUSecs = 0;   // the stream's played time at which m_position sounds
    bool m_padded = false;
    bool m_playing = false;
};

} // namespace quenla
