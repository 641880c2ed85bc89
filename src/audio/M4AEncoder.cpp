/*
 * Wraps libavformat and libavcodec so that samples handed over in pieces of arbitrary length
 * become an audio file with optional chapters. The constructor sets up muxer, encoder and
 * chapters, then writes the header; append and appendSilence both go through push, which fills one
 * frame at a time. A full frame is sent to the encoder, and the packets it yields are written at
 * once. finish must come last, since it flushes the partly filled frame and the packets the
 * encoder still holds. encodeM4A runs that whole sequence for a list of segments.
 */
#include "audio/M4AEncoder.h"

#include "audio/AudioExportService.h"
#include "audio/FFmpegSupport.h"
#include "foundation/CancellationToken.h"
#include "foundation/WorkProgress.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>

namespace quenla {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw AudioExportService::ExportError::conversionFailed(message);
}

// Only negative results are errors, as FFmpeg's convention has it; zero and positive values pass.
// The step name goes in brackets after FFmpeg's own text, to tell where it failed.
void check(int result, const char *step)
{
    if (result < 0)
        fail(QStringLiteral("%1 (%2)").arg(ffmpeg::errorText(result), QString::fromLatin1(step)));
}

} // namespace

struct M4AStreamEncoder::State {
    int sampleRate = 0;
    const CancellationToken *cancellation = nullptr;
    ffmpeg::OutputContext output;
    ffmpeg::CodecContext encoder;
    AVStream *stream = nullptr;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    int frameSize = 1024;
    int64_t pts = 0;
    int filled = 0;
    // Points into the current frame's buffer, so it is valid only until the next newFrame.
    float *plane = nullptr;
    bool finished = false;

    // Takes packets until the encoder wants more input (EAGAIN) or, after the flush, has none left
    // (EOF). One frame may yield no packet or several.
    void writePackets()
    {
        for (;;) {
            const int received = avcodec_receive_packet(encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received, "encode");
            // The encoder counts in samples, but writing the header may have changed the stream's
            // time base, so timestamps are converted to whatever it is now.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(output.get(), packet.get()), "write");
        }
    }
    void newFrame()
    {
        // Unref also resets the frame's fields, so format, rate and layout are set again each
        // time. A fresh buffer is needed because the encoder may still hold a reference to the one
        // just sent.
        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->nb_samples = frameSize;
        check(av_frame_get_buffer(frame.get(), 0), "frame");
        plane = reinterpret_cast<float *>(frame->data[0]);
        filled = 0;
    }
    void sendFrame()
    {
        if (cancellation)
            cancellation->throwIfCancelled();
        // The buffer has room for frameSize samples, but the last frame may hold fewer; the true
        // count keeps padding out of the timeline. With a time base of one sample, pts is simply
        // the samples sent before: 0, 1024, 2048 for frames of 1024.
        frame->nb_samples = filled;
        frame->pts = pts;
        pts += filled;
        check(avcodec_send_frame(encoder.get(), frame.get()), "encode");
        writePackets();
        newFrame();
    }
};

M4AStreamEncoder::M4AStreamEncoder(const QString &path, int sampleRate,
                                   const std::vector<Chapter> &chapters,
                                   const CancellationToken *cancellation)
    : m_state(std::make_unique<State>())
{
    ffmpeg::quietLogs();
    State &s = *m_state;
    s.sampleRate = sampleRate;
    s.cancellation = cancellation;
    if (sampleRate < 1)
        fail(QStringLiteral("Invalid sample rate"));
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        fail(QStringLiteral("Could not create export session"));

    AVFormatContext *rawOutput = nullptr;
    const QByteArray encodedPath = QFile::encodeName(path);
    check(avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", encodedPath.constData()),
          "muxer");
    s.output = ffmpeg::OutputContext(rawOutput);

    s.encoder = ffmpeg::CodecContext(avcodec_alloc_context3(codec));
    if (!s.encoder)
        fail(QStringLiteral("Could not create export session"));
    s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.encoder->sample_rate = sampleRate;
    av_channel_layout_default(&s.encoder->ch_layout, 1);
    s.encoder->time_base = AVRational{1, sampleRate};
    // Must be set before the encoder is opened: it then puts its configuration in extradata, which
    // the stream receives with the codec parameters below.
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
        s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(s.encoder.get(), codec, nullptr), "encoder");

    s.stream = avformat_new_stream(s.output.get(), nullptr);
    if (!s.stream)
        fail(QStringLiteral("Could not create export session"));
    s.stream->time_base = AVRational{1, sampleRate};
    check(avcodec_parameters_from_context(s.stream->codecpar, s.encoder.get()), "stream");

    // The muxer owns the chapter list once it is attached: avformat_free_context frees it.
    for (size_t index = 0; index < chapters.size(); ++index) {
        const Chapter &chapter = chapters[index];
        auto *written = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!written)
            fail(QStringLiteral("Could not add chapter"));
        written->id = int64_t(index);
        written->time_base = AVRational{1, 1000};
        written->start = chapter.startMilliseconds;
        written->end = chapter.endMilliseconds;
        auto *grown = static_cast<AVChapter **>(
            av_realloc_array(s.output->chapters, s.output->nb_chapters + 1, sizeof(AVChapter *)));
        // Stored before the failure check, because a successful realloc may have freed the old
        // array.
        if (grown)
            s.output->chapters = grown;
        if (!grown ||
            av_dict_set(&written->metadata, "title", chapter.title.toUtf8().constData(), 0) < 0) {
            // Not yet in the muxer's list, so this chapter has to be freed here. The count rises
            // only once an entry is complete.
            av_dict_free(&written->metadata);
            av_free(written);
            fail(QStringLiteral("Could not add chapter"));
        }
        s.output->chapters[s.output->nb_chapters++] = written;
    }

    // The file is first touched here, so an earlier failure leaves the path as it was. Chapters
    // are attached by now, before the header is written.
    check(avio_open(&s.output->pb, encodedPath.constData(), AVIO_FLAG_WRITE), "open");
    check(avformat_write_header(s.output.get(), nullptr), "header");

    s.packet = ffmpeg::Packet(av_packet_alloc());
    s.frame = ffmpeg::Frame(av_frame_alloc());
    s.frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 1024;
    s.newFrame();
}

M4AStreamEncoder::~M4AStreamEncoder() = default;

// Null samples stand for silence. With frames of 1024 and 1000 already filled, a push of 100
// copies 24, sends the frame, then puts 76 in the next.
void M4AStreamEncoder::push(const float *samples, int64_t count)
{
    State &s = *m_state;
    while (count > 0) {
        const int take = int(std::min<int64_t>(count, s.frameSize - s.filled));
        float *out = s.plane + s.filled;
        if (samples) {
            for (int i = 0; i < take; ++i) {
                const float value = samples[i];
                // NaN fails both range comparisons and is the only value unequal to itself, so it
                // ends up as 0.
                out[i] =
                    value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : (value == value ? value : 0.0f));
            }
            samples += take;
        } else {
            std::fill(out, out + take, 0.0f);
        }
        s.filled += take;
        count -= take;
        if (s.filled == s.frameSize)
            s.sendFrame();
    }
}

void M4AStreamEncoder::append(std::span<const float> samples)
{
    push(samples.data(), int64_t(samples.size()));
}

void M4AStreamEncoder::appendSilence(int64_t frameCount)
{
    if (frameCount > 0)
        push(nullptr, frameCount);
}

void M4AStreamEncoder::finish()
{
    State &s = *m_state;
    if (s.finished)
        return;
    // Set before the work, so a finish that threw is not attempted again.
    s.finished = true;
    if (s.filled > 0)
        s.sendFrame();
    // A null frame starts draining; the encoder takes no more samples after it.
    check(avcodec_send_frame(s.encoder.get(), nullptr), "flush");
    s.writePackets();
    check(av_write_trailer(s.output.get()), "trailer");
    // Closing flushes buffered bytes, so a late write error can still surface here.
    check(avio_closep(&s.output->pb), "close");
}

void encodeM4A(const std::vector<std::span<const float>> &segments, int64_t silenceSampleCount,
               int sampleRate, const QString &path, const CancellationToken *cancellation,
               const WorkProgress *progress)
{
    // A token passed explicitly takes precedence over the one in progress.
    if (progress && !cancellation)
        cancellation = &progress->cancellation();
    M4AStreamEncoder encoder(path, sampleRate, {}, cancellation);
    const int64_t silence = std::max<int64_t>(silenceSampleCount, 0);
    int64_t allFrames = 0;
    // Silence counts only between neighbours: segments of 10 and 20 with a silence of 5 give 35.
    for (size_t index = 0; index < segments.size(); ++index)
        allFrames += int64_t(segments[index].size()) + (index + 1 < segments.size() ? silence : 0);
    // A second of audio at a time, so that the fraction done moves smoothly.
    const auto block = size_t(std::max(sampleRate, 1));
    int64_t encoded = 0;
    for (size_t index = 0; index < segments.size(); ++index) {
        const std::span<const float> segment = segments[index];
        for (size_t offset = 0; offset < segment.size(); offset += block) {
            const size_t count = std::min(block, segment.size() - offset);
            encoder.append(segment.subspan(offset, count));
            encoded += int64_t(count);
            if (progress)
                progress->report(encoded, allFrames);
        }
        if (index + 1 < segments.size()) {
            encoder.appendSilence(silenceSampleCount);
            encoded += silence;
        }
    }
    encoder.finish();
}

} // namespace quenla
