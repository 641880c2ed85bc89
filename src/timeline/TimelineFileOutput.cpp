#include "timeline/TimelineFileOutput.h"

#include "audio/AudioErrors.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"

#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenla {

namespace {

constexpr qint64 kTailMicroseconds = 250000;
constexpr int64_t kBlockFrames = 4096;
// What the device holds ahead of the ear: also the most of the old place a seek still sounds,
// since a seek keeps the stream and only moves the reader.
constexpr qint64 kDeviceBufferMicroseconds = 80000;

} // namespace

TimelineFileOutput::TimelineFileOutput(const QString &path, QAudioDevice device, QObject *parent)
    : QObject(parent)
    , m_reader(path)
    , m_device(device.isNull() ? QMediaDevices::defaultAudioOutput() : std::move(device))
{
    m_frameCount = m_reader.frameCount();
    m_pumpTimer.setInterval(20);
    connect(&m_pumpTimer, &QTimer::timeout, this, &TimelineFileOutput::pump);
    m_block.resize(size_t(kBlockFrames));
}

TimelineFileOutput::~TimelineFileOutput()
{
    stopSink();
}

double TimelineFileOutput::duration() const
{
    const int64_t frames =
        m_render ? std::max(m_render->totalFrames(), m_frameCount) : m_frameCount;
    return double(frames) / m_reader.sampleRate();
}

void TimelineFileOutput::followRender(const TimelineMixProgress &progress)
{
    if (!m_reader.setWrittenFrameCount(progress.writtenFrames()))
        throw AudioFileError(m_reader.path(),
                             QStringLiteral("The mix cannot be read while it is written."),
                             AudioFileError::Read);
    m_render = progress;
    m_frameCount = progress.writtenFrames();
}

void TimelineFileOutput::catchUpWithRender()
{
    if (!m_render)
        return;
    const int64_t written = m_render->writtenFrames();
    if (written <= m_frameCount)
        return;
    m_reader.setWrittenFrameCount(written);
    m_frameCount = written;
}

int64_t TimelineFileOutput::microsecondsFor(int64_t bytes) const
{
    const int64_t frameBytes = std::max(1, m_format.bytesPerFrame());
    const int64_t rate = std::max(1, m_format.sampleRate());
    return bytes / frameBytes * 1000000 / rate;
}

double TimelineFileOutput::currentTime() const
{
    if (!m_sink)
        return m_position;
    const int64_t played = std::max<int64_t>(0, m_sink->processedUSecs() - m_startUSecs);
    const int64_t audio = microsecondsFor(m_audioBytes);
    return std::min(m_position + double(std::min(played, audio)) / 1e6, duration());
}

void TimelineFileOutput::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_position = std::clamp(seconds, 0.0, duration());
    if (!m_playing || !m_sink)
        return;
    // The stream stays: building a new one costs the sound server a second or more. What is
    // waiting to be written is dropped; what the device already holds plays out first.
    if (!seekReader()) {
        stopSink();
        m_playing = false;
        return;
    }
    m_pending.clear();
    m_startUSecs = microsecondsFor(m_writtenBytes);
    m_audioBytes = 0;
    m_padded = false;
    if (!m_pumpTimer.isActive())
        m_pumpTimer.start();
    pump();
}

bool TimelineFileOutput::seekReader()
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

bool TimelineFileOutput::play()
{
    if (m_playing)
        return true;
    m_playing = startSink();
    return m_playing;
}

void TimelineFileOutput::pause()
{
    const double at = currentTime();
    stopSink();
    m_position = at;
    m_playing = false;
}

void TimelineFileOutput::stop()
{
    pause();
}

bool TimelineFileOutput::startSink()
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
    connect(m_sink.get(), SIGNAL(stateChanged(QAudio::State)), this, SLOT(onSinkStateChanged()));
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
    m_pumpTimer.start();
    return true;
}

void TimelineFileOutput::stopSink()
{
    m_pumpTimer.stop();
    if (m_sink) {
        disconnect(m_sink.get(), nullptr, this, nullptr);
        m_sink->stop();
        m_sink.reset();
    }
    m_stream = nullptr;
    m_pending.clear();
}

void TimelineFileOutput::appendConverted(const float *samples, int64_t count)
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

void TimelineFileOutput::pump()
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
}

void TimelineFileOutput::onSinkStateChanged()
{
    if (m_sink && m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        qCWarning(lcTimelinePlayer, "The audio output stopped with error %d", int(m_sink->error()));
        const double at = currentTime();
        stopSink();
        m_position = at;
        m_playing = false;
    }
}

} // namespace quenla
