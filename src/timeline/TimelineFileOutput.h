#pragma once

#include "timeline/TimelineAudioPlayback.h"

#include <QAudioDevice>
#include <QObject>

#include <memory>

namespace quenla {

class TimelineOutputFeeder;
struct TimelineOutputState;

// Sounds a mix file on the sound device, streamed from the file in small blocks: opening reads
// only the header, however long the mix. The position is the frames the device has played since
// playback started or last moved, plus the place it moved to; a move while sounding keeps the
// stream and moves its reader, so a seek or a loop's wrap sounds within the device's buffer. A
// quarter second of silence follows the end of the file (PulseAudio drops the last part of a stream
// that runs dry); the output reports that it is no longer sounding once the real audio has played.
//
// The device, its reader and its top-ups live on the program's playback thread: the device holds
// only a short buffer (it is also what a seek still sounds of the old place), and a window busy
// for longer than that must not leave it to run dry. The calls here wait for the playback thread;
// the position and the sounding state are read from what it last published.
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
    bool isPlaying() const override;
    // False when there is no output device or the device refuses the stream.
    bool play() override;
    void pause() override;
    void stop() override;
    // Throws AudioFileError for a file that cannot be followed while it is written.
    void followRender(const TimelineMixProgress &progress) override;

    // Of the finished mix, also while it is still being written.
    double duration() const;

private:
    // What the feeder last published: read here, written there.
    std::shared_ptr<TimelineOutputState> m_state;
    TimelineOutputFeeder *m_feeder = nullptr; // lives on the playback thread
};

} // namespace quenla
