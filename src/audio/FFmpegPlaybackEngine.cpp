#include "audio/FFmpegPlaybackEngine.h"

#include "audio/AudioDecoder.h"
#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/FFmpegSupport.h"
#include "audio/NullPlaybackEngine.h"
#include "foundation/Logging.h"

#include <QAudioSink>
#include <QDataStream>
#include <QMediaDevices>
#include <QtConcurrent/QtConcurrentRun>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace quenla {

namespace {

constexpr qint64 kTailMicroseconds = 250000;

AVSampleFormat toAVFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    default:
        return AV_SAMPLE_FMT_FLT;
    }
}

struct GraphDeleter {
    void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};

} // namespace

// The pull source of the sink: source samples from a start position, through atempo (when the
// speed is not 1) and a conversion to the device's format, handed out as interleaved bytes.
class TempoStream : public QIODevice {
public:
    TempoStream(std::shared_ptr<const std::vector<float>> samples, int sampleRate,
                const QAudioFormat &format, float rate, size_t startFrame)
        : m_samples(std::move(samples))
        , m_position(std::min(startFrame, m_samples->size()))
        , m_sampleRate(sampleRate)
    {
        buildGraph(sampleRate, format, rate);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_drained && m_pending.isEmpty(); }
    qint64 bytesAvailable() const override
    {
        return m_pending.size() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        while (m_pending.size() < maxSize && !m_drained)
            produce();
        const qint64 count = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), size_t(count));
        m_pending.remove(0, count);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void buildGraph(int sampleRate, const QAudioFormat &format, float rate)
    {
        m_graph.reset(avfilter_graph_alloc());
        char layout[64] = {};
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_describe(&mono, layout, sizeof layout);
        const QByteArray sourceArgs =
            QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=flt:channel_layout=%2")
                .arg(sampleRate)
                .arg(QString::fromLatin1(layout))
                .toLatin1();
        AVFilterContext *sink = nullptr;
        if (avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in",
                                         sourceArgs.constData(), nullptr, m_graph.get()) < 0 ||
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                         nullptr, m_graph.get()) < 0)
            throw AudioDecodeError(QStringLiteral("playback filters could not be made"));
        m_sink = sink;

        AVChannelLayout deviceLayout;
        av_channel_layout_default(&deviceLayout, std::max(1, format.channelCount()));
        char deviceLayoutName[64] = {};
        av_channel_layout_describe(&deviceLayout, deviceLayoutName, sizeof deviceLayoutName);
        QString chain;
        if (rate != 1.0f)
            chain = QStringLiteral("atempo=%1,").arg(double(rate), 0, 'g', 6);
        chain +=
            QStringLiteral("aresample=%1,aformat=sample_fmts=%2:sample_rates=%1:channel_layouts=%3")
                .arg(format.sampleRate())
                .arg(QString::fromLatin1(av_get_sample_fmt_name(toAVFormat(format.sampleFormat()))))
                .arg(QString::fromLatin1(deviceLayoutName));

        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        const QByteArray chainText = chain.toLatin1();
        const int parsed = avfilter_graph_parse_ptr(m_graph.get(), chainText.constData(), &inputs,
                                                    &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(m_graph.get(), nullptr) < 0)
            throw AudioDecodeError(QStringLiteral("playback filters could not be configured"));
        m_frame.reset(av_frame_alloc());
    }

    void produce()
    {
        constexpr size_t kBlock = 2048;
        if (!m_flushed) {
            if (m_position < m_samples->size()) {
                const size_t count = std::min(kBlock, m_samples->size() - m_position);
                AVFrame *frame = av_frame_alloc();
                frame->format = AV_SAMPLE_FMT_FLT;
                av_channel_layout_default(&frame->ch_layout, 1);
                frame->sample_rate = m_sampleRate;
                frame->nb_samples = int(count);
                frame->pts = int64_t(m_position);
                bool fed = av_frame_get_buffer(frame, 0) >= 0;
                if (fed) {
                    std::memcpy(frame->data[0], m_samples->data() + m_position,
                                count * sizeof(float));
                    m_position += count;
                    fed = av_buffersrc_add_frame_flags(m_source, frame,
                                                       AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
                }
                av_frame_free(&frame);
                if (!fed) {
                    // The filters cannot take more (out of memory): end the track with what has
                    // been produced rather than play on with a gap or never reach the end.
                    m_flushed = true;
                    m_drained = true;
                    return;
                }
            } else {
                if (av_buffersrc_add_frame(m_source, nullptr) < 0)
                    m_drained = true;
                m_flushed = true;
            }
        }
        for (;;) {
            const int received = av_buffersink_get_frame(m_sink, m_frame.get());
            if (received == AVERROR(EAGAIN))
                return;
            if (received < 0) {
                m_drained = true;
                return;
            }
            const int bytes =
                av_samples_get_buffer_size(nullptr, m_frame->ch_layout.nb_channels,
                                           m_frame->nb_samples, AVSampleFormat(m_frame->format), 1);
            m_pending.append(reinterpret_cast<const char *>(m_frame->data[0]), bytes);
            av_frame_unref(m_frame.get());
        }
    }

    std::shared_ptr<const std::vector<float>> m_samples;
    size_t m_position = 0;
    int m_sampleRate = 0;
    std::unique_ptr<AVFilterGraph, GraphDeleter> m_graph;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    ffmpeg::Frame m_frame;
    QByteArray m_pending;
    bool m_flushed = false;
    bool m_drained = false;
};

FFmpegPlaybackEngine::FFmpegPlaybackEngine(std::vector<float> samples, int sampleRate,
                                           const QAudioDevice &device, QObject *parent)
    : PlaybackEngine(parent)
    , m_samples(std::make_shared<const std::vector<float>>(std::move(samples)))
    , m_sampleRate(sampleRate)
    , m_device(device)
{
    // The sink holds 100 ms; topping it up every 25 ms keeps it full with a quarter of the
    // wake-ups of the GUI thread that a 10 ms turn costs while playing.
    m_pumpTimer.setInterval(25);
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &FFmpegPlaybackEngine::finishPlayback);
    connect(&m_pumpTimer, &QTimer::timeout, this, &FFmpegPlaybackEngine::pump);
    if (m_sampleRate < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate"));
    QAudioFormat wanted;
    wanted.setSampleRate(m_sampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    m_format = m_device.isFormatSupported(wanted) ? wanted : m_device.preferredFormat();
    // Build the filters once now, so that a format the device cannot take fails the open.
    TempoStream probe(m_samples, m_sampleRate, m_format, 1.0f, 0);
}

FFmpegPlaybackEngine::~FFmpegPlaybackEngine()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
}

double FFmpegPlaybackEngine::duration() const
{
    return double(m_samples->size()) / m_sampleRate;
}

double FFmpegPlaybackEngine::currentTime() const
{
    if (!m_sinkStarted || !m_sink)
        return m_pausedPosition;
    const double played = double(m_sink->processedUSecs()) / 1e6 * double(m_rate);
    return std::clamp(m_startPosition + played, 0.0, duration());
}

void FFmpegPlaybackEngine::startSinkAt(double seconds)
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
    m_stream = std::make_unique<TempoStream>(m_samples, m_sampleRate, m_format, m_rate,
                                             size_t(std::max(0.0, seconds) * m_sampleRate));
    m_stream->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    m_sink->setBufferSize(m_format.bytesForDuration(100000));
    m_sink->setVolume(m_volume);
    connect(m_sink.get(), &QAudioSink::stateChanged, this,
            &FFmpegPlaybackEngine::onSinkStateChanged);
    m_startPosition = seconds;
    m_sinkStarted = true;
    m_bytesWritten = 0;
    m_audioBytes = 0;
    m_padded = false;
    m_carry.clear();
    m_endPending = false;
    m_endTimer.stop();
    // Push mode: the sink's whole buffer is filled at once, so that playback starts without
    // waiting for the server's prebuffering to time out.
    m_output = m_sink->start();
    pump();
    m_pumpTimer.start();
    if (m_sink->error() != QAudio::NoError)
        qCWarning(lcAudio) << "audio output could not start:" << m_sink->error();
}

void FFmpegPlaybackEngine::pump()
{
    if (!m_sink || !m_output || !m_stream)
        return;
    for (;;) {
        if (m_carry.isEmpty()) {
            const qint64 room = std::min<qint64>(m_sink->bytesFree(), 16384);
            if (room <= 0)
                break;
            m_carry = m_stream->read(room);
            if (m_carry.isEmpty() && m_stream->atEnd() && !m_padded) {
                // The server drops the last part of a stream that runs dry; a short silent tail
                // is what gets dropped instead of the end of the speech.
                m_padded = true;
                m_audioBytes = m_bytesWritten;
                m_carry = QByteArray(m_format.bytesForDuration(kTailMicroseconds), '\0');
            }
            if (m_carry.isEmpty())
                break;
        }
        // The sink may take less than offered; the rest waits for the next turn.
        const qint64 taken = m_output->write(m_carry);
        if (taken <= 0)
            break;
        m_bytesWritten += taken;
        m_carry.remove(0, taken);
    }
    if (m_padded && m_carry.isEmpty())
        m_pumpTimer.stop();
}

void FFmpegPlaybackEngine::finishPlayback()
{
    m_endPending = false;
    if (!m_playing)
        return;
    m_playing = false;
    m_pausedPosition = duration();
    // The sink is left to play out what the server still holds; the next start or seek, or the
    // engine's end, stops it.
    if (m_sink)
        m_sink->disconnect(this);
    m_sinkStarted = false;
    emit finished(true);
}

void FFmpegPlaybackEngine::onSinkStateChanged()
{
    if (!m_sink || !m_stream)
        return;
    const QAudio::State state = m_sink->state();
    if (state == QAudio::IdleState && m_padded && m_carry.isEmpty() && m_playing && !m_endPending) {
        // Idle means Qt's buffer is empty; the server still plays what it holds, so the end is
        // reported once the written audio's duration has passed.
        const qint64 written =
            m_format.durationForBytes(qint32(std::min<qint64>(m_audioBytes, INT32_MAX)));
        const qint64 left = std::max<qint64>(0, written - m_sink->processedUSecs());
        m_endPending = true;
        m_endTimer.start(int(left / 1000) + 1);
    } else if (state == QAudio::StoppedState && m_playing && m_sink->error() != QAudio::NoError) {
        m_pausedPosition = currentTime();
        m_playing = false;
        m_sinkStarted = false;
        emit finished(false);
    }
}

void FFmpegPlaybackEngine::setCurrentTime(double seconds)
{
    seconds = std::clamp(seconds, 0.0, duration());
    if (m_playing) {
        startSinkAt(seconds);
    } else {
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
        }
        m_sinkStarted = false;
        m_pausedPosition = seconds;
    }
}

void FFmpegPlaybackEngine::play()
{
    if (m_playing)
        return;
    m_playing = true;
    if (m_sinkStarted && m_sink && m_sink->state() == QAudio::SuspendedState)
        m_sink->resume();
    else
        startSinkAt(m_pausedPosition);
}

void FFmpegPlaybackEngine::pause()
{
    if (!m_playing)
        return;
    m_pausedPosition = currentTime();
    m_playing = false;
    if (m_sink)
        m_sink->suspend();
}

void FFmpegPlaybackEngine::stop()
{
    m_pausedPosition = currentTime();
    m_playing = false;
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
    m_sinkStarted = false;
}

void FFmpegPlaybackEngine::setRate(float rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    const double position = currentTime();
    m_rate = rate;
    // Audio already queued in the sink was made at the old speed: start over from the position.
    if (m_playing)
        startSinkAt(position);
    else
        m_pausedPosition = position;
}

void FFmpegPlaybackEngine::setVolume(float volume)
{
    m_volume = volume;
    if (m_sink)
        m_sink->setVolume(volume);
}

namespace {

std::unique_ptr<PlaybackEngine> makeEngine(DecodedAudio audio)
{
    if (audio.sampleRate < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate"));
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        const double duration = double(audio.samples.size()) / audio.sampleRate;
        return std::make_unique<NullPlaybackEngine>(duration);
    }
    return std::make_unique<FFmpegPlaybackEngine>(std::move(audio.samples), audio.sampleRate,
                                                  device);
}

} // namespace

std::unique_ptr<PlaybackEngine> DefaultPlaybackEngineFactory::openFile(const QString &path)
{
    // Recordings are WAV files: read straight from the file, which is many times quicker than
    // decoding and keeps a long recording's Play prompt.
    if (path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) {
        AudioFileReader reader(path);
        DecodedAudio audio;
        audio.sampleRate = reader.sampleRate();
        audio.samples.resize(size_t(std::max<int64_t>(0, reader.frameCount())));
        audio.samples.resize(size_t(reader.readMono(int64_t(audio.samples.size()),
                                                    audio.samples.data())));
        return makeEngine(std::move(audio));
    }
    return makeEngine(decodeAudioFile(path));
}

std::unique_ptr<PlaybackEngine> DefaultPlaybackEngineFactory::openData(const QByteArray &data)
{
    return makeEngine(decodeAudioData(data));
}

void DefaultPlaybackEngineFactory::prepare()
{
    // The sound server's connection is made on this thread, where the players use it; the
    // filters' first set-up (and loading the libraries behind them) goes to the pool.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    const QAudioFormat format = device.preferredFormat();
    (void)QtConcurrent::run([format] {
        try {
            // A few samples of WAV through the decoder, then the filters.
            QByteArray wav;
            QDataStream out(&wav, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            const quint32 rate = 24000;
            const quint32 bytes = 2 * 16;
            out.writeRawData("RIFF", 4);
            out << quint32(36 + bytes);
            out.writeRawData("WAVEfmt ", 8);
            out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(2 * rate)
                << quint16(2) << quint16(16);
            out.writeRawData("data", 4);
            out << bytes;
            wav.append(QByteArray(int(bytes), '\0'));
            (void)decodeAudioData(wav);
            TempoStream probe(std::make_shared<const std::vector<float>>(size_t(1), 0.0f), 24000,
                              format, 1.0f, 0);
        } catch (const std::exception &error) {
            qCWarning(lcAudio) << "playback filters could not be prepared:" << error.what();
        }
    });
}

} // namespace quenla
