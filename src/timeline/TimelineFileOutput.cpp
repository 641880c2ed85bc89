#include "timeline/TimelineFileOutput.h"

#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/PlaybackThread.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace quenla {

namespace {

constexpr qint64 kTailMicroseconds = 250000;
constexpr int64_t kBlockFrames = 4096;
// What the device holds ahead of the ear: also the most of the old place a seek still sounds,
// since a seek keeps the stream and only moves the reader.
constexpr qint64 kDeviceBufferMicroseconds = 80000;
constexpr int kPumpMilliseconds = 20;

using Clock = std::chrono::steady_clock;

} // namespace

// The feeder's account of where playback stands, as of its last top-up or call. The window's
// thread reads it for the position and whether the output sounds; the feeder writes it.
struct TimelineOutputState {
    mutable std::mutex mutex;
    double position = 0; // where playback starts next, or started from while sounding
    bool playing = false;
    bool hasSink = false;
    // The device plays on between top-ups: its played time grows from `processedUSecs` at `stamp`.
    bool advancing = false;
    int64_t processedUSecs = 0; // the stream's played time at `stamp`
    int64_t startUSecs = 0;     // the stream's played time at which `position` sounds
    int64_t audioUSecs = 0;     // real audio handed to the device since `position`
    Clock::time_point stamp;
    double duration = 0;

    double currentTime() const
    {
        std::lock_guard lock(mutex);
        if (!hasSink)
            return position;
        int64_t processed = processedUSecs;
        if (advancing) {
            // Between top-ups the device goes on playing; a stalled feeder does not make the
            // position run on by more than a top-up's interval.
            const auto since =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - stamp);
            processed += std::clamp<int64_t>(since.count(), 0, kPumpMilliseconds * 1000);
        }
        const int64_t played = std::max<int64_t>(0, processed - startUSecs);
        return std::min(position + double(std::min(played, audioUSecs)) / 1e6, duration);
    }
};

// The device and its reader, on the playback thread. Every call comes from the output, which waits
// for it; the pump tops the device up on the thread's own timer.
class TimelineOutputFeeder : public QObject {
    Q_OBJECT

public:
    TimelineOutputFeeder(const QString &path, QAudioDevice device,
                         std::shared_ptr<TimelineOutputState> state)
        : m_reader(path)
        , m_device(device.isNull() ? QMediaDevices::defaultAudioOutput() : std::move(device))
        , m_state(std::move(state))
        , m_pumpTimer(new QTimer(this))
    {
        m_frameCount = m_reader.frameCount();
        m_pumpTimer->setInterval(kPumpMilliseconds);
        connect(m_pumpTimer, &QTimer::timeout, this, &TimelineOutputFeeder::pump);
        m_block.resize(size_t(kBlockFrames));
        publish();
    }

    ~TimelineOutputFeeder() override { stopSink(); }

    void followRender(const TimelineMixProgress &progress)
    {
        if (!m_reader.setWrittenFrameCount(progress.writtenFrames()))
            throw AudioFileError(m_reader.path(),
                                 QStringLiteral("The mix cannot be read while it is written."),
                                 AudioFileError::Read);
        m_render = progress;
        m_frameCount = progress.writtenFrames();
        publish();
    }

    void setCurrentTime(double seconds)
    {
        m_position = std::clamp(seconds, 0.0, duration());
        if (m_playing && m_sink) {
            // The stream stays: building a new one costs the sound server a second or more.
            // What is waiting to be written is dropped; what the device already holds plays out
            // first.
            if (!seekReader()) {
                stopSink();
                m_playing = false;
            } else {
                m_pending.clear();
                m_startUSecs = microsecondsFor(m_writtenBytes);
                m_audioBytes = 0;
                m_padded = false;
                if (!m_pumpTimer->isActive())
                    m_pumpTimer->start();
                pump();
            }
        }
        publish();
    }

    bool play()
    {
        if (!m_playing)
            m_playing = startSink();
        publish();
        return m_playing;
    }

    void pause()
    {
        const double at = currentTime();
        stopSink();
        m_position = at;
        m_playing = false;
        publish();
    }

private slots:
    void onSinkStateChanged()
    {
        if (m_sink && m_sink->state() == QAudio::StoppedState &&
            m_sink->error() != QAudio::NoError) {
            qCWarning(lcTimelinePlayer, "The audio output stopped with error %d",
                      int(m_sink->error()));
            const double at = currentTime();
            stopSink();
            m_position = at;
            m_playing = false;
        }
        publish();
    }

private:
    double duration() const
    {
        const int64_t frames =
            m_render ? std::max(m_render->totalFrames(), m_frameCount) : m_frameCount;
        return double(frames) / m_reader.sampleRate();
    }

    int64_t microsecondsFor(int64_t bytes) const
    {
        const int64_t frameBytes = std::max(1, m_format.bytesPerFrame());
        const int64_t rate = std::max(1, m_format.sampleRate());
        return bytes / frameBytes * 1000000 / rate;
    }

    double currentTime() const
    {
        if (!m_sink)
            return m_position;
        const int64_t played = std::max<int64_t>(0, m_sink->processedUSecs() - m_startUSecs);
        const int64_t audio = microsecondsFor(m_audioBytes);
        return std::min(m_position + double(std::min(played, audio)) / 1e6, duration());
    }

    void publish()
    {
        const int64_t processed = m_sink ? m_sink->processedUSecs() : 0;
        const bool advancing = m_sink && m_sink->state() == QAudio::ActiveState;
        std::lock_guard lock(m_state->mutex);
        m_state->position = m_position;
        m_state->playing = m_playing;
        m_state->hasSink = bool(m_sink);
        m_state->advancing = advancing;
        m_state->processedUSecs = processed;
        m_state->startUSecs = m_startUSecs;
        m_state->audioUSecs = microsecondsFor(m_audioBytes);
        m_state->stamp = Clock::now();
        m_state->duration = duration();
    }

    // Lets the reader go as far as the render has written.
    void catchUpWithRender()
    {
        if (!m_render)
            return;
        const int64_t written = m_render->writtenFrames();
        if (written <= m_frameCount)
            return;
        m_reader.setWrittenFrameCount(written);
        m_frameCount = written;
    }

    // Puts the reader at m_position; false when the mix cannot be read there.
    bool seekReader()
    {
        try {
            m_reader.seek(int64_t(std::llround(m_position * m_reader.sampleRate())));
        } catch (const QuenlaError &error) {
            qCWarning(lcTimelinePlayer, "The mix cannot be read: %s",
                      qUtf8Printable(error.description()));
            return false;
        }
        return true;
    }

    bool startSink()
    {
        if (m_device.isNull())
            return false;
        QAudioFormat wanted;
        wanted.setSampleRate(m_reader.sampleRate());
        wanted.setChannelCount(1);
        wanted.setSampleFormat(QAudioFormat::Float);
        if (!m_device.isFormatSupported(wanted)) {
            wanted.setChannelCount(2);
            if (!m_device.isFormatSupported(wanted))
                wanted.setSampleFormat(QAudioFormat::Int16);
            if (!m_device.isFormatSupported(wanted)) {
                qCWarning(lcTimelinePlayer, "The output device takes no format for %d Hz",
                          m_reader.sampleRate());
                return false;
            }
        }
        m_format = wanted;
        if (!seekReader())
            return false;
        m_sink = std::make_unique<QAudioSink>(m_device, m_format);
        m_sink->setBufferSize(m_format.bytesForDuration(kDeviceBufferMicroseconds));
        // By name: the program loads Qt Multimedia on first use, and so names none of its data,
        // such as the sink's meta-object that a typed connection reads.
        connect(m_sink.get(), SIGNAL(stateChanged(QAudio::State)), this,
                SLOT(onSinkStateChanged()));
        m_pending.clear();
        m_audioBytes = 0;
        m_writtenBytes = 0;
        m_startUSecs = 0;
        m_padded = false;
        m_stream = m_sink->start();
        if (!m_stream || m_sink->error() != QAudio::NoError ||
            m_sink->state() == QAudio::StoppedState) {
            stopSink();
            return false;
        }
        pump();
        m_pumpTimer->start();
        return true;
    }

    void stopSink()
    {
        m_pumpTimer->stop();
        if (m_sink) {
            disconnect(m_sink.get(), nullptr, this, nullptr);
            m_sink->stop();
            m_sink.reset();
        }
        m_stream = nullptr;
        m_pending.clear();
    }

    void appendConverted(const float *samples, int64_t count)
    {
        const int channels = m_format.channelCount();
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            if (channels == 1) {
                m_pending.append(reinterpret_cast<const char *>(samples), qsizetype(count * 4));
                return;
            }
            for (int64_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c)
                    m_pending.append(reinterpret_cast<const char *>(samples + i), 4);
            }
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            const float value = std::clamp(samples[i], -1.0f, 1.0f);
            const auto sample = int16_t(std::isnan(value) ? 0 : value * 32767.0f);
            for (int c = 0; c < channels; ++c)
                m_pending.append(reinterpret_cast<const char *>(&sample), 2);
        }
    }

    void pump()
    {
        if (!m_sink || !m_stream)
            return;
        catchUpWithRender();
        // Short of the finished mix's end, running out of frames means waiting for the render.
        const bool followingWriter = m_render && m_frameCount < m_render->totalFrames();
        qint64 room = m_sink->bytesFree();
        while (room > 0) {
            if (m_pending.isEmpty()) {
                if (m_padded)
                    break;
                int64_t got = 0;
                try {
                    got = m_reader.readMono(kBlockFrames, m_block.data());
                } catch (const QuenlaError &error) {
                    qCWarning(lcTimelinePlayer, "The mix cannot be read: %s",
                              qUtf8Printable(error.description()));
                }
                if (got > 0) {
                    appendConverted(m_block.data(), got);
                    m_audioBytes += m_pending.size();
                } else if (followingWriter) {
                    break;
                } else {
                    m_pending = QByteArray(m_format.bytesForDuration(kTailMicroseconds), '\0');
                    m_padded = true;
                }
            }
            const qint64 written =
                m_stream->write(m_pending.constData(), std::min<qint64>(room, m_pending.size()));
            if (written <= 0)
                break;
            m_pending.remove(0, qsizetype(written));
            m_writtenBytes += written;
            room -= written;
        }
        // The end: every byte of real audio has been played.
        if (m_padded && m_sink->processedUSecs() >= m_startUSecs + microsecondsFor(m_audioBytes)) {
            stopSink();
            m_position = duration();
            m_playing = false;
        }
        publish();
    }

    AudioFileReader m_reader;
    int64_t m_frameCount = 0; // readable frames: the file's, or what the render has written
    std::optional<TimelineMixProgress> m_render;
    QAudioDevice m_device;
    std::shared_ptr<TimelineOutputState> m_state;
    QTimer *m_pumpTimer;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_stream = nullptr; // owned by m_sink
    QByteArray m_pending;
    std::vector<float> m_block;
    double m_position = 0;      // where playback starts next, or started from while sounding
    int64_t m_audioBytes = 0;   // bytes of real audio handed to the device since m_position
    int64_t m_writtenBytes = 0; // every byte handed to the stream, silence too
    int64_t m_startUSecs = 0;   // the stream's played time at which m_position sounds
    bool m_padded = false;
    bool m_playing = false;
};

TimelineFileOutput::TimelineFileOutput(const QString &path, QAudioDevice device, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<TimelineOutputState>())
    // Opened here, so that a file that cannot be read fails the construction.
    , m_feeder(new TimelineOutputFeeder(path, std::move(device), m_state))
{
    m_feeder->moveToThread(playbackThread());
}

TimelineFileOutput::~TimelineFileOutput()
{
    // The device is made and ended on the feeder's thread.
    TimelineOutputFeeder *feeder = m_feeder;
    runOnPlaybackThread(feeder, [feeder] { delete feeder; });
}

double TimelineFileOutput::duration() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->duration;
}

double TimelineFileOutput::currentTime() const
{
    return m_state->currentTime();
}

bool TimelineFileOutput::isPlaying() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->playing;
}

void TimelineFileOutput::followRender(const TimelineMixProgress &progress)
{
    TimelineOutputFeeder *feeder = m_feeder;
    runOnPlaybackThread(feeder, [feeder, &progress] { feeder->followRender(progress); });
}

void TimelineFileOutput::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    TimelineOutputFeeder *feeder = m_feeder;
    runOnPlaybackThread(feeder, [feeder, seconds] { feeder->setCurrentTime(seconds); });
}

bool TimelineFileOutput::play()
{
    TimelineOutputFeeder *feeder = m_feeder;
    bool started = false;
    runOnPlaybackThread(feeder, [feeder, &started] { started = feeder->play(); });
    return started;
}

void TimelineFileOutput::pause()
{
    TimelineOutputFeeder *feeder = m_feeder;
    runOnPlaybackThread(feeder, [feeder] { feeder->pause(); });
}

void TimelineFileOutput::stop()
{
    pause();
}

} // namespace quenla

#include "TimelineFileOutput.moc"
