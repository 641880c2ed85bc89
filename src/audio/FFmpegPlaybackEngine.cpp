#include "audio/FFmpegPlaybackEngine.h"

#include "audio/AudioDecoder.h"
#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/FFmpegSupport.h"
#include "audio/NullPlaybackEngine.h"
#include "audio/PlaybackThread.h"
#include "foundation/BackgroundPool.h"
#include "foundation/Logging.h"

#include <QAudioSink>
#include <QDataStream>
#include <QMediaDevices>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>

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
        if (!m_graph)
            throw AudioDecodeError(QStringLiteral("playback filters could not be made"));
        // Left to itself a graph starts a worker thread for every core and joins them all when it
        // goes. These filters do no slice work, and a graph is built at every Play, Seek and
        // speed change: on a busy machine starting and joining those threads delayed the sound
        // by a tenth of a second or more.
        m_graph->nb_threads = 1;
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

// Lives on the engine's thread: the sink, its source and the top-ups. The engine drives it with
// calls that wait; it reports the end of the audio or a failure back to the engine's thread,
// tagged with the start of the sink they belong to.
class SinkFeeder : public QObject {
    Q_OBJECT

public:
    SinkFeeder(QObject *engine, std::shared_ptr<const std::vector<float>> samples, int sampleRate,
               const QAudioDevice &device, const QAudioFormat &format,
               std::function<void(quint64)> ended, std::function<void(quint64)> failed)
        : m_engine(engine)
        , m_samples(std::move(samples))
        , m_sampleRate(sampleRate)
        , m_device(device)
        , m_format(format)
        , m_ended(std::move(ended))
        , m_failed(std::move(failed))
        , m_pumpTimer(new QTimer(this))
        , m_endTimer(new QTimer(this))
    {
        // The sink holds 100 ms; topping it up every 25 ms keeps it full with few wake-ups.
        m_pumpTimer->setInterval(25);
        m_endTimer->setSingleShot(true);
        connect(m_pumpTimer, &QTimer::timeout, this, &SinkFeeder::pump);
        connect(m_endTimer, &QTimer::timeout, this, [this] {
            m_endPending = false;
            report(m_ended);
        });
    }

    ~SinkFeeder() override { stop(); }

    // Microseconds of audio the sink has played since its start; read from any thread.
    qint64 processedUSecs() const { return m_processed.load(std::memory_order_relaxed); }

    void start(quint64 generation, double seconds, float rate, float volume)
    {
        stop();
        m_generation = generation;
        m_stream = std::make_unique<TempoStream>(m_samples, m_sampleRate, m_format, rate,
                                                 size_t(std::max(0.0, seconds) * m_sampleRate));
        m_stream->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(m_device, m_format);
        m_sink->setBufferSize(m_format.bytesForDuration(100000));
        m_sink->setVolume(volume);
        // By name: the program loads Qt Multimedia on first use, and so names none of its data,
        // such as the sink's meta-object that a typed connection reads.
        connect(m_sink.get(), SIGNAL(stateChanged(QAudio::State)), this, SLOT(onStateChanged()));
        m_processed.store(0, std::memory_order_relaxed);
        m_bytesWritten = 0;
        m_audioBytes = 0;
        m_padded = false;
        m_carry.clear();
        m_endPending = false;
        m_pumpTimer->setInterval(25);
        // Push mode: the sink's whole buffer is filled at once, so that playback starts without
        // waiting for the server's prebuffering to time out.
        m_output = m_sink->start();
        pump();
        m_pumpTimer->start();
        if (m_sink->error() != QAudio::NoError)
            qCWarning(lcAudio) << "audio output could not start:" << m_sink->error();
    }

    void suspend()
    {
        if (!m_sink)
            return;
        m_sink->suspend();
        publishPosition();
        // The end is timed again from where the audio resumes.
        m_endTimer->stop();
        m_endPending = false;
    }

    // False when there was no suspended sink to resume.
    bool resume()
    {
        if (!m_sink || m_sink->state() != QAudio::SuspendedState)
            return false;
        m_sink->resume();
        onStateChanged();
        return true;
    }

    void stop()
    {
        m_pumpTimer->stop();
        m_endTimer->stop();
        m_endPending = false;
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
        }
    }

    void setVolume(float volume)
    {
        if (m_sink)
            m_sink->setVolume(volume);
    }

private:
    void publishPosition()
    {
        if (m_sink)
            m_processed.store(m_sink->processedUSecs(), std::memory_order_relaxed);
    }

    void report(const std::function<void(quint64)> &to)
    {
        QMetaObject::invokeMethod(
            m_engine, [to, generation = m_generation] { to(generation); }, Qt::QueuedConnection);
    }

    void pump()
    {
        publishPosition();
        if (!m_sink || !m_output || !m_stream)
            return;
        for (;;) {
            if (m_carry.isEmpty()) {
                const qint64 room = std::min<qint64>(m_sink->bytesFree(), 16384);
                if (room <= 0)
                    break;
                m_carry = m_stream->read(room);
                if (m_carry.isEmpty() && m_stream->atEnd() && !m_padded) {
                    // The server drops the last part of a stream that runs dry; a short silent
                    // tail is what gets dropped instead of the end of the speech.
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
        // Once the tail is written only the position is left to follow, less often.
        if (m_padded && m_carry.isEmpty())
            m_pumpTimer->setInterval(50);
    }

private slots:
    void onStateChanged()
    {
        if (!m_sink || !m_stream)
            return;
        publishPosition();
        const QAudio::State state = m_sink->state();
        if (state == QAudio::IdleState && m_padded && m_carry.isEmpty() && !m_endPending) {
            // Idle means Qt's buffer is empty; the server still plays what it holds, so the end
            // is reported once the written audio's duration has passed.
            const qint64 written =
                m_format.durationForBytes(qint32(std::min<qint64>(m_audioBytes, INT32_MAX)));
            const qint64 left = std::max<qint64>(0, written - m_sink->processedUSecs());
            m_endPending = true;
            m_endTimer->start(int(left / 1000) + 1);
        } else if (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
            m_pumpTimer->stop();
            report(m_failed);
        }
    }

private:
    QObject *m_engine;
    std::shared_ptr<const std::vector<float>> m_samples;
    int m_sampleRate = 0;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::function<void(quint64)> m_ended;
    std::function<void(quint64)> m_failed;
    QTimer *m_pumpTimer;
    QTimer *m_endTimer;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<TempoStream> m_stream;
    QIODevice *m_output = nullptr; // owned by m_sink
    std::atomic<qint64> m_processed{0};
    quint64 m_generation = 0;
    qint64 m_bytesWritten = 0;
    qint64 m_audioBytes = 0;
    bool m_padded = false;
    QByteArray m_carry;
    bool m_endPending = false;
};

FFmpegPlaybackEngine::FFmpegPlaybackEngine(std::vector<float> samples, int sampleRate,
                                           const QAudioDevice &device, QObject *parent)
    : PlaybackEngine(parent)
    , m_samples(std::make_shared<const std::vector<float>>(std::move(samples)))
    , m_sampleRate(sampleRate)
    , m_device(device)
{
    if (m_sampleRate < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate"));
    QAudioFormat wanted;
    wanted.setSampleRate(m_sampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    m_format = m_device.isFormatSupported(wanted) ? wanted : m_device.preferredFormat();
    // Build the filters once now, so that a format the device cannot take fails the open.
    TempoStream probe(m_samples, m_sampleRate, m_format, 1.0f, 0);

    m_feeder = new SinkFeeder(
        this, m_samples, m_sampleRate, m_device, m_format,
        [this](quint64 generation) { onSinkEnded(generation); },
        [this](quint64 generation) { onSinkFailed(generation); });
    m_feeder->moveToThread(playbackThread());
}

FFmpegPlaybackEngine::~FFmpegPlaybackEngine()
{
    // The sink is made and ended on the feeder's thread.
    SinkFeeder *feeder = m_feeder;
    onFeeder([feeder] { delete feeder; });
    m_feeder = nullptr;
}

template <class Work> void FFmpegPlaybackEngine::onFeeder(Work work)
{
    runOnPlaybackThread(m_feeder, work);
}

double FFmpegPlaybackEngine::duration() const
{
    return double(m_samples->size()) / m_sampleRate;
}

double FFmpegPlaybackEngine::currentTime() const
{
    if (!m_sinkStarted)
        return m_pausedPosition;
    const double played = double(m_feeder->processedUSecs()) / 1e6 * double(m_rate);
    return std::clamp(m_startPosition + played, 0.0, duration());
}

void FFmpegPlaybackEngine::startSinkAt(double seconds)
{
    const quint64 generation = ++m_generation;
    const float rate = m_rate;
    const float volume = m_volume;
    SinkFeeder *feeder = m_feeder;
    m_sinkStarted = false;
    onFeeder([=] { feeder->start(generation, seconds, rate, volume); });
    m_startPosition = seconds;
    m_sinkStarted = true;
}

void FFmpegPlaybackEngine::stopSink()
{
    ++m_generation;
    SinkFeeder *feeder = m_feeder;
    onFeeder([feeder] { feeder->stop(); });
    m_sinkStarted = false;
}

void FFmpegPlaybackEngine::onSinkEnded(quint64 generation)
{
    if (generation != m_generation || !m_playing)
        return;
    m_playing = false;
    m_pausedPosition = duration();
    // The sink is left to play out what the server still holds; the next start or seek, or the
    // engine's end, stops it.
    ++m_generation;
    m_sinkStarted = false;
    emit finished(true);
}

void FFmpegPlaybackEngine::onSinkFailed(quint64 generation)
{
    if (generation != m_generation || !m_playing)
        return;
    m_pausedPosition = currentTime();
    m_playing = false;
    m_sinkStarted = false;
    emit finished(false);
}

void FFmpegPlaybackEngine::setCurrentTime(double seconds)
{
    seconds = std::clamp(seconds, 0.0, duration());
    if (m_playing) {
        startSinkAt(seconds);
    } else {
        stopSink();
        m_pausedPosition = seconds;
    }
}

void FFmpegPlaybackEngine::play()
{
    if (m_playing)
        return;
    m_playing = true;
    bool resumed = false;
    if (m_sinkStarted) {
        SinkFeeder *feeder = m_feeder;
        onFeeder([feeder, &resumed] { resumed = feeder->resume(); });
    }
    if (!resumed)
        startSinkAt(m_pausedPosition);
}

void FFmpegPlaybackEngine::pause()
{
    if (!m_playing)
        return;
    SinkFeeder *feeder = m_feeder;
    onFeeder([feeder] { feeder->suspend(); });
    m_pausedPosition = currentTime();
    m_playing = false;
}

void FFmpegPlaybackEngine::stop()
{
    m_pausedPosition = currentTime();
    m_playing = false;
    stopSink();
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
    // Not waited for: a dragged slider sends many; they reach the sink in order.
    SinkFeeder *feeder = m_feeder;
    QMetaObject::invokeMethod(
        feeder, [feeder, volume] { feeder->setVolume(volume); }, Qt::QueuedConnection);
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
        audio.samples.resize(
            size_t(reader.readMono(int64_t(audio.samples.size()), audio.samples.data())));
        return makeEngine(std::move(audio));
    }
    return makeEngine(decodeAudioFile(path));
}

std::unique_ptr<PlaybackEngine> DefaultPlaybackEngineFactory::openData(const QByteArray &data)
{
    return makeEngine(decodeAudioData(data));
}

std::unique_ptr<PlaybackEngine>
DefaultPlaybackEngineFactory::openSamples(std::vector<float> samples, int sampleRate)
{
    DecodedAudio audio;
    audio.samples = std::move(samples);
    audio.sampleRate = sampleRate;
    return makeEngine(std::move(audio));
}

void DefaultPlaybackEngineFactory::prepare()
{
    // The sound server's connection is made on this thread, where the players use it; the
    // filters' first set-up (and loading the libraries behind them) goes to the pool.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    const QAudioFormat format = device.preferredFormat();
    (void)QtConcurrent::run(&backgroundPool(), [format] {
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

#include "FFmpegPlaybackEngine.moc"
