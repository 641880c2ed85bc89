/*
 * Turns a recording into a mono float WAV by pulling decoded frames from a reader, passing each
 * through a resampler and appending the result to a writer. The resampler is built from the first
 * frame and flushed after the last. All output goes to a staging file, which replaces the
 * destination only once it is complete and closed; any earlier failure removes it.
 */
#include "voices/ReferenceAudioConverter.h"

#include "audio/AudioErrors.h"
#include "audio/FloatWAVWriter.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundTask.h"
#include "voices/ReferenceAudioReader.h"
#include "voices/ReferenceAudioValidator.h"

#include <QFile>
#include <QScopeGuard>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <vector>

namespace quenla {

namespace {

QuenlaError converterError(int code, const QString &detail)
{
    return QuenlaError(QStringLiteral("ReferenceAudioConverter"), code,
                       QStringLiteral("The recording could not be converted (error %1).").arg(code),
                       detail);
}

// A resampler from the frame's format to float mono 24 kHz that takes channel 0 alone: the
// matrix gives the output channel a gain of 1 for the first input channel and 0 for the rest.
ffmpeg::Resampler makeResampler(const AVFrame &frame)
{
    AVChannelLayout input{};
    // A frame may give a channel count without a layout, or no channels at all; the default layout
    // for at least one channel then stands in.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels < 1)
        av_channel_layout_default(&input, std::max(1, frame.ch_layout.nb_channels));
    else if (av_channel_layout_copy(&input, &frame.ch_layout) < 0)
        throw converterError(-1, QStringLiteral("channel layout"));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *raw = nullptr;
    const int made = swr_alloc_set_opts2(
        &raw, &mono, AV_SAMPLE_FMT_FLT, ReferenceAudioConverter::kOutputSampleRate, &input,
        AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    // Owned before the result is checked, so a throw below frees it.
    ffmpeg::Resampler resampler(raw);
    // Read before the uninit, which clears the layout and its count.
    const int channels = input.nb_channels;
    av_channel_layout_uninit(&input);
    if (made < 0 || !resampler)
        throw converterError(-1, ffmpeg::errorText(made));
    // One weight per input channel: stereo gives {1, 0}. A first channel of 0.5 against a second
    // of -0.5 thus stays 0.5, where averaging would give silence. The matrix must be set before
    // swr_init.
    std::vector<double> matrix(size_t(channels), 0.0);
    matrix[0] = 1.0;
    if (int error = swr_set_matrix(resampler.get(), matrix.data(), channels); error < 0)
        throw converterError(-2, ffmpeg::errorText(error));
    if (int error = swr_init(resampler.get()); error < 0)
        throw converterError(-2, ffmpeg::errorText(error));
    return resampler;
}

void convertInto(ReferenceAudioReader &reader, FloatWAVWriter &writer)
{
    ffmpeg::Resampler resampler;
    std::vector<float> output;
    int64_t inputFrames = 0;
    // Converts one frame (or, with none, flushes what the resampler still holds) and writes it.
    auto convert = [&](const AVFrame *frame) {
        const int inputCount = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples still held from earlier frames. Halving 48 kHz, a
        // frame of 1024 yields around 512.
        const int capacity = swr_get_out_samples(resampler.get(), inputCount);
        if (capacity < 0)
            throw converterError(-5, ffmpeg::errorText(capacity));
        if (capacity == 0)
            return;
        try {
            // Grows only, so frames of similar size reuse the buffer.
            if (output.size() < size_t(capacity))
                output.resize(size_t(capacity));
        } catch (const std::bad_alloc &) {
            throw converterError(-4, QStringLiteral("out of memory"));
        }
        auto *out = reinterpret_cast<uint8_t *>(output.data());
        const int produced = swr_convert(
            resampler.get(), &out, capacity,
            frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inputCount);
        if (produced < 0)
            throw converterError(-5, ffmpeg::errorText(produced));
        // The resampler may produce less than the capacity, so only that part is written.
        writer.write(std::span<const float>(output.data(), size_t(produced)));
    };
    while (const AVFrame *frame = reader.nextFrame()) {
        // Built here because the sample format, rate and layout are taken from a decoded frame.
        if (!resampler)
            resampler = makeResampler(*frame);
        inputFrames += frame->nb_samples;
        if (inputFrames > int64_t(UINT32_MAX))
            throw ReferenceAudioValidationError(ReferenceAudioValidationError::Case::empty);
        convert(frame);
    }
    // Must come before the flush, since without a frame there is no resampler to flush.
    if (inputFrames < 1)
        throw ReferenceAudioValidationError(ReferenceAudioValidationError::Case::empty);
    // The resampler's filter holds back the last samples; without this call the end of the
    // recording would be cut off.
    convert(nullptr);
    if (writer.frameCount() == 0)
        throw converterError(-6, QStringLiteral("no frames"));
}

} // namespace

void ReferenceAudioConverter::convertNow(const QString &source, const QString &destination)
{
    // Opened first, so a source that does not read as audio fails before any file is touched.
    ReferenceAudioReader reader(source);
    const QString staging = hiddenTemporarySibling(destination);
    QFile::remove(staging);
    // Declared before the writer, so on a failure the writer is destroyed first and the file
    // removed after it.
    auto removeStaging = qScopeGuard([&] { QFile::remove(staging); });
    FloatWAVWriter writer(staging, kOutputSampleRate);
    convertInto(reader, writer);
    writer.close();
    replaceFileAtomically(staging, destination);
    removeStaging.dismiss();
}

// Takes both paths by value and moves them into the work, so they outlive the caller's strings
// while the coroutine is suspended.
QCoro::Task<void> ReferenceAudioConverter::convertToCanonicalWAV(QString source,
                                                                 QString destination)
{
    auto work = [source = std::move(source), destination = std::move(destination)] {
        convertNow(source, destination);
    };
    auto converting = runInBackground(std::move(work));
    co_await std::move(converting);
}

} // namespace quenla
