#include "voices/ReferenceAudioValidator.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quenla {

namespace {

QString describe(ReferenceAudioValidationError::Case errorCase, qint64 maximumFileSize)
{
    using Case = ReferenceAudioValidationError::Case;
    switch (errorCase) {
    case Case::missing:
        return QStringLiteral("The selected voice sample is missing. Re-import it in My Voices.");
    case Case::notAFile:
        return QStringLiteral("The selected voice sample is not a local audio file.");
    case Case::empty:
        return QStringLiteral("The selected voice sample contains no audio.");
    case Case::tooLarge:
        return QStringLiteral("The selected voice sample is larger than %1MB.")
            .arg(maximumFileSize / (1024 * 1024));
    case Case::unreadable:
        break;
    }
    return QStringLiteral("The selected voice sample could not be decoded. Re-import a clean WAV, "
                          "MP3, M4A, or FLAC file.");
}

// Opens the file with FFmpeg and measures its first audio stream; decodes it to count the
// samples when the container gives no length.
ReferenceAudioInspection probe(const QString &path)
{
    using Case = ReferenceAudioValidationError::Case;
    AVFormatContext *format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
        throw ReferenceAudioValidationError(Case::unreadable, 0, QStringLiteral("open failed"));
    struct Closer {
        AVFormatContext **format;
        ~Closer() { avformat_close_input(format); }
    } closer{&format};
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw ReferenceAudioValidationError(Case::unreadable, 0, QStringLiteral("no stream info"));
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        throw ReferenceAudioValidationError(Case::unreadable, 0, QStringLiteral("no audio stream"));
    const AVStream *stream = format->streams[index];
    ReferenceAudioInspection inspection;
    inspection.sampleRate = stream->codecpar->sample_rate;
    inspection.channelCount = stream->codecpar->ch_layout.nb_channels;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        inspection.durationSeconds = stream->duration * av_q2d(stream->time_base);
    else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
        inspection.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;

    if (inspection.durationSeconds <= 0 && inspection.sampleRate > 0) {
        AVCodecContext *decoder = avcodec_alloc_context3(codec);
        struct DecoderFree {
            AVCodecContext **decoder;
            ~DecoderFree() { avcodec_free_context(decoder); }
        } freeDecoder{&decoder};
        if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
            avcodec_open2(decoder, codec, nullptr) < 0)
            throw ReferenceAudioValidationError(Case::unreadable, 0, QStringLiteral("no decoder"));
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        qint64 samples = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0)
                    samples += frame->nb_samples;
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        inspection.durationSeconds = static_cast<double>(samples) / inspection.sampleRate;
    }
    if (inspection.sampleRate <= 0 || inspection.channelCount <= 0 ||
        !(inspection.durationSeconds > 0))
        throw ReferenceAudioValidationError(Case::unreadable, 0, QStringLiteral("no audio"));
    return inspection;
}

} // namespace

ReferenceAudioValidationError::ReferenceAudioValidationError(Case errorCase, qint64 maximumFileSize,
                                                             QString detail)
    : QuenlaError(QStringLiteral("ReferenceAudioValidationError"), static_cast<int>(errorCase),
                  describe(errorCase, maximumFileSize), std::move(detail))
    , m_case(errorCase)
{
}

ReferenceAudioInspection ReferenceAudioValidator::inspectNow(const QString &path,
                                                             qint64 maximumFileSize)
{
    using Case = ReferenceAudioValidationError::Case;
    const QFileInfo info(path);
    if (!info.exists())
        throw ReferenceAudioValidationError(Case::missing);
    if (!info.isFile())
        throw ReferenceAudioValidationError(Case::notAFile);
    if (info.size() <= 0)
        throw ReferenceAudioValidationError(Case::empty);
    if (info.size() > maximumFileSize)
        throw ReferenceAudioValidationError(Case::tooLarge, maximumFileSize);
    ReferenceAudioInspection inspection = probe(info.absoluteFilePath());
    inspection.fileSizeBytes = info.size();
    return inspection;
}

QCoro::Task<ReferenceAudioInspection> ReferenceAudioValidator::inspect(QString path,
                                                                       qint64 maximumFileSize)
{
    co_return co_await QtConcurrent::run(
        [path, maximumFileSize] { return inspectNow(path, maximumFileSize); });
}

} // namespace quenla
