#include "audio/M4AEncoder.h"

#include "audio/AudioExportService.h"
#include "audio/FFmpegSupport.h"
#include "foundation/CancellationToken.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace quenla {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw AudioExportService::ExportError::conversionFailed(message);
}

void check(int result, const char *step)
{
    if (result < 0)
        fail(QStringLiteral("%1 (%2)").arg(ffmpeg::errorText(result), QString::fromLatin1(step)));
}

} // namespace

void encodeM4A(const std::vector<std::span<const float>> &segments, int64_t silenceSampleCount,
               int sampleRate, const QString &path, const CancellationToken *cancellation)
{
    ffmpeg::quietLogs();
    if (sampleRate < 1)
        fail(QStringLiteral("Invalid sample rate"));
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        fail(QStringLiteral("Could not create export session"));

    AVFormatContext *rawOutput = nullptr;
    const QByteArray encodedPath = QFile::encodeName(path);
    check(avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", encodedPath.constData()),
          "muxer");
    ffmpeg::OutputContext output(rawOutput);

    ffmpeg::CodecContext encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        fail(QStringLiteral("Could not create export session"));
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->time_base = AVRational{1, sampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder.get(), codec, nullptr), "encoder");

    AVStream *stream = avformat_new_stream(output.get(), nullptr);
    if (!stream)
        fail(QStringLiteral("Could not create export session"));
    stream->time_base = AVRational{1, sampleRate};
    check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "stream");

    check(avio_open(&output->pb, encodedPath.constData(), AVIO_FLAG_WRITE), "open");
    check(avformat_write_header(output.get(), nullptr), "header");

    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame frame(av_frame_alloc());
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;

    auto writePackets = [&]() {
        for (;;) {
            const int received = avcodec_receive_packet(encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received, "encode");
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(output.get(), packet.get()), "write");
        }
    };

    int64_t pts = 0;
    int filled = 0;
    float *plane = nullptr;
    auto newFrame = [&]() {
        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->nb_samples = frameSize;
        check(av_frame_get_buffer(frame.get(), 0), "frame");
        plane = reinterpret_cast<float *>(frame->data[0]);
        filled = 0;
    };
    auto sendFrame = [&]() {
        if (cancellation)
            cancellation->throwIfCancelled();
        frame->nb_samples = filled;
        frame->pts = pts;
        pts += filled;
        check(avcodec_send_frame(encoder.get(), frame.get()), "encode");
        writePackets();
        newFrame();
    };
    auto push = [&](const float *samples, int64_t count) {
        while (count > 0) {
            const int take = int(std::min<int64_t>(count, frameSize - filled));
            float *out = plane + filled;
            if (samples) {
                for (int i = 0; i < take; ++i) {
                    const float value = samples[i];
                    out[i] = value > 1.0f
                                 ? 1.0f
                                 : (value < -1.0f ? -1.0f : (value == value ? value : 0.0f));
                }
                samples += take;
            } else {
                std::fill(out, out + take, 0.0f);
            }
            filled += take;
            count -= take;
            if (filled == frameSize)
                sendFrame();
        }
    };

    newFrame();
    for (size_t index = 0; index < segments.size(); ++index) {
        push(segments[index].data(), int64_t(segments[index].size()));
        if (index + 1 < segments.size() && silenceSampleCount > 0)
            push(nullptr, silenceSampleCount);
    }
    if (filled > 0)
        sendFrame();
    check(avcodec_send_frame(encoder.get(), nullptr), "flush");
    writePackets();
    check(av_write_trailer(output.get()), "trailer");
    check(avio_closep(&output->pb), "close");
}

} // namespace quenla
