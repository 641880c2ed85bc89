/*
 * Decodes audio through FFmpeg into float samples of the first channel, at the sample rate the
 * decoder reports. A path or an in-memory byte array is opened as an FFmpeg input, and both routes
 * then meet in one loop that picks a stream, opens its decoder, feeds it packets and collects
 * frames. Nothing is mixed down: the other channels are dropped. Failures leave as exceptions,
 * with missing or unreadable files kept apart from data that cannot be decoded.
 */
#include "audio/AudioDecoder.h"

#include "audio/AudioErrors.h"
#include "audio/FFmpegSupport.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace quenla {

namespace {

// The read position over borrowed bytes, shared by the two callbacks below; the byte array must
// outlive the decoding.
struct MemorySource {
    const QByteArray *data = nullptr;
    int64_t position = 0;
};

int readMemory(void *opaque, uint8_t *buffer, int size)
{
    auto *source = static_cast<MemorySource *>(opaque);
    const int64_t left = source->data->size() - source->position;
    // FFmpeg expects the end as AVERROR_EOF, not as a count of 0. With 100000 bytes and requests
    // of 65536, the calls return 65536, then 34464, then the end.
    if (left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, source->data->constData() + source->position, size_t(count));
    source->position += count;
    return count;
}

int64_t seekMemory(void *opaque, int64_t offset, int whence)
{
    auto *source = static_cast<MemorySource *>(opaque);
    const int64_t size = source->data->size();
    // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked off before the
    // comparison. AVSEEK_SIZE asks for the total length and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        source->position = offset;
        break;
    case SEEK_CUR:
        source->position += offset;
        break;
    case SEEK_END:
        source->position = size + offset;
        break;
    default:
        return -1;
    }
    // Keeps the position within the data, so that the read's subtraction and pointer stay in
    // range. In 1000 bytes, SEEK_END with -128 lands on 872, and with +10 on 1000, where the next
    // read reports the end.
    source->position = std::clamp<int64_t>(source->position, 0, size);
    return source->position;
}

struct IOContextDeleter {
    void operator()(AVIOContext *context) const
    {
        // avio_context_free leaves the buffer alone, so it goes first. It is taken from the
        // context because libavformat may have replaced the one allocated at the start.
        if (context)
            av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

// Expects an input that is already open and leaves closing it to the caller; the name serves only
// the error message.
DecodedAudio decodeOpened(AVFormatContext *format, const QString &name)
{
    ffmpeg::quietLogs();
    if (int error = avformat_find_stream_info(format, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A negative index also covers an audio stream for which FFmpeg has no decoder, so that case
    // gets the same message.
    if (streamIndex < 0 || !codec)
        throw AudioDecodeError(QStringLiteral("%1 holds no audio stream").arg(name));
    AVStream *stream = format->streams[streamIndex];

    ffmpeg::CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        throw AudioDecodeError(QStringLiteral("decoder set-up failed"));
    decoder->pkt_timebase = stream->time_base;
    if (int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    if (decoder->sample_rate < 1 || decoder->ch_layout.nb_channels < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate or channels"));

    DecodedAudio result;
    result.sampleRate = decoder->sample_rate;
    // Only a reservation, since a container's duration can be missing or inexact. 441000 ticks of
    // 1/44100 s are 10 s, which at 44100 Hz reserves 441000 + 4096 samples.
    if (stream->duration > 0 && stream->time_base.den > 0) {
        const double seconds = double(stream->duration) * av_q2d(stream->time_base);
        result.samples.reserve(size_t(std::max(0.0, seconds * result.sampleRate)) + 4096);
    }

    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame frame(av_frame_alloc());
    ffmpeg::Resampler converter;
    std::vector<float> planeBuffer;

    auto takeFrame = [&]() {
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
            // The first channel, read in place: planar holds it alone, packed interleaves it.
            const auto *data = reinterpret_cast<const float *>(frame->extended_data[0]);
            const int channels =
                frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
            // nb_samples counts per channel, so packed stereo steps by 2: sample 3 of the first
            // channel is data[6].
            for (int i = 0; i < frame->nb_samples; ++i)
                result.samples.push_back(data[size_t(i) * channels]);
            return;
        }
        // Made at the first frame that is not float and kept for later ones. Rate and layout are
        // the same on both sides, so only the sample format changes and an output of nb_samples
        // per channel is enough.
        if (!converter) {
            SwrContext *context = nullptr;
            if (swr_alloc_set_opts2(&context, &frame->ch_layout, AV_SAMPLE_FMT_FLTP,
                                    frame->sample_rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(context) < 0) {
                swr_free(&context);
                throw AudioDecodeError(QStringLiteral("sample conversion set-up failed"));
            }
            converter.reset(context);
        }
        const int channels = frame->ch_layout.nb_channels;
        // The converter writes a plane for each channel, so all of them need room although only
        // the first is kept.
        std::vector<std::vector<float>> planes(size_t(channels),
                                               std::vector<float>(size_t(frame->nb_samples)));
        std::vector<uint8_t *> outputs;
        for (auto &plane : planes)
            outputs.push_back(reinterpret_cast<uint8_t *>(plane.data()));
        const int converted =
            swr_convert(converter.get(), outputs.data(), frame->nb_samples,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            throw AudioDecodeError(ffmpeg::errorText(converted));
        result.samples.insert(result.samples.end(), planes[0].begin(),
                              planes[0].begin() + converted);
    };

    auto drain = [&]() {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            // EAGAIN means the decoder wants another packet; AVERROR_EOF comes once it has been
            // flushed.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                throw AudioDecodeError(ffmpeg::errorText(received));
            takeFrame();
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        const int read = av_read_frame(format, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            throw AudioDecodeError(ffmpeg::errorText(read));
        if (packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // The decoder holds its own reference to what it accepted, so the packet is released
            // here, ahead of the throw below.
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                throw AudioDecodeError(ffmpeg::errorText(sent));
            drain();
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet tells the decoder that the input is over, and it gives up the frames it was
    // holding back. Without this the end of the sound could be lost.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return result;
}

} // namespace

DecodedAudio decodeAudioFile(const QString &path)
{
    if (!QFile::exists(path))
        throw AudioFileError(path, QStringLiteral("No such file or directory"),
                             AudioFileError::Read);
    AVFormatContext *raw = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (int error = avformat_open_input(&raw, encoded.constData(), nullptr, nullptr); error < 0) {
        // The file can vanish after the check above, or deny access; both count as file errors,
        // while other failures to open are decoding errors.
        if (error == AVERROR(ENOENT) || error == AVERROR(EACCES))
            throw AudioFileError(path, ffmpeg::errorText(error), AudioFileError::Read);
        throw AudioDecodeError(ffmpeg::errorText(error));
    }
    ffmpeg::InputContext format(raw);
    return decodeOpened(format.get(), path);
}

DecodedAudio decodeAudioData(const QByteArray &data)
{
    MemorySource source{&data, 0};
    constexpr int kBufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    std::unique_ptr<AVIOContext, IOContextDeleter> io(
        avio_alloc_context(buffer, kBufferSize, 0, &source, readMemory, nullptr, seekMemory));
    if (!io) {
        // The context takes over the buffer only when it was created, so here it is still ours to
        // free.
        av_free(buffer);
        throw AudioDecodeError(QStringLiteral("out of memory"));
    }
    AVFormatContext *raw = avformat_alloc_context();
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure FFmpeg frees the format context itself but not a custom reader, which stays with
    // io.
    if (int error = avformat_open_input(&raw, nullptr, nullptr, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    // Declared after io and source, so it is destroyed before the reader it uses.
    ffmpeg::InputContext format(raw);
    return decodeOpened(format.get(), QStringLiteral("audio data"));
}

} // namespace quenla
