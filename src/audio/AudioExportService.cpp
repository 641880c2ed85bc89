/*
 * Turns float samples into WAV or M4A files on a background task, and converts sample rates where
 * results of different rates are joined. The single-block exports wrap their samples as a list of
 * one segment and meet in exportSegments, while exportConcatenated resamples inside its own
 * worker; both then choose between the staged M4A encode and WAVStreamWriter. The service's state
 * is one sample rate, copied into the worker so that the lambda never refers to the object.
 */
#include "audio/AudioExportService.h"

#include "audio/FFmpegSupport.h"
#include "audio/M4AEncoder.h"
#include "audio/WAVStreamWriter.h"
#include "domain/AudioExportFormat.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundTask.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Uuid.h"
#include "foundation/WorkProgress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <limits>
#include <optional>

namespace quenla {

namespace {

// The spans borrow the samples, so the segments must outlive them and must not be resized in the
// meantime.
std::vector<std::span<const float>> spansOf(const std::vector<std::vector<float>> &segments)
{
    std::vector<std::span<const float>> spans;
    spans.reserve(segments.size());
    for (const auto &segment : segments)
        spans.emplace_back(segment);
    return spans;
}

// Encodes to a hidden sibling (the studio's one temporary name, ".<name>.<UUID>.incomplete") and
// puts it in place in one rename, so that the destination keeps its old contents until the new
// file is whole.
void writeM4AAtomically(const std::vector<std::span<const float>> &segments,
                        int64_t silenceSampleCount, int sampleRate, const QString &path,
                        const WorkProgress *progress)
{
    const QFileInfo info(path);
    const QString destination = info.absoluteFilePath();
    // The staging file sits beside the destination because a rename cannot cross file systems.
    const QString staging = hiddenTemporarySibling(destination);
    // The handlers are tried in order: cancellation and finished export errors keep their type,
    // and what remains is wrapped as a conversion failure. Each one removes the staging file
    // before it throws.
    try {
        encodeM4A(segments, silenceSampleCount, sampleRate, staging, nullptr, progress);
        replaceFileAtomically(staging, destination);
    } catch (const CancellationError &) {
        QFile::remove(staging);
        throw;
    } catch (const AudioExportService::ExportError &) {
        QFile::remove(staging);
        throw;
    } catch (const std::exception &error) {
        QFile::remove(staging);
        throw AudioExportService::ExportError::conversionFailed(userFacingDescription(error));
    }
    // Clears the staging name after success as well; QFile::remove just returns false when nothing
    // is there.
    QFile::remove(staging);
}

} // namespace

// The base class is built before the member, so it gets its copy of the message before the string
// is moved into m_message.
AudioExportService::ExportError::ExportError(Case errorCase, QString description, QString message)
    : QuenlaError(QStringLiteral("AudioExportService.ExportError"), errorCase,
                  std::move(description), message)
    , m_message(std::move(message))
{
}

// The prefixed sentence is what the user reads; message() returns the bare reason without the
// prefix.
AudioExportService::ExportError
AudioExportService::ExportError::conversionFailed(const QString &message)
{
    return ExportError(ConversionFailed, QStringLiteral("Audio conversion failed: ") + message,
                       message);
}

AudioExportService::ExportError AudioExportService::ExportError::saveFailed(const QString &message)
{
    return ExportError(SaveFailed, QStringLiteral("Failed to save file: ") + message, message);
}

AudioExportService::ExportError AudioExportService::ExportError::noAudioData()
{
    return ExportError(NoAudioData, QStringLiteral("No audio data to export."), {});
}

AudioExportService::AudioExportService(int sampleRate)
    : m_sampleRate(sampleRate)
{
}

QCoro::Task<void> AudioExportService::exportAudio(std::vector<float> samples,
                                                  AudioExportFormat format, QString path,
                                                  const WorkProgress *progress) const
{
    // Any format other than m4a is written as WAV.
    if (format == AudioExportFormat::m4a)
        co_await exportToM4A(std::move(samples), std::move(path), progress);
    else
        co_await exportToWAV(std::move(samples), std::move(path), progress);
}

QCoro::Task<void> AudioExportService::exportToWAV(std::vector<float> samples, QString path,
                                                  const WorkProgress *progress) const
{
    std::vector<std::vector<float>> segments;
    // Moved in with push_back, because an initializer list would copy the samples. With a single
    // segment there is no gap to fill, hence the silence count of 0.
    segments.push_back(std::move(samples));
    co_await exportSegments(std::move(segments), 0, AudioExportFormat::wav, std::move(path),
                            progress);
}

QCoro::Task<void> AudioExportService::exportToM4A(std::vector<float> samples, QString path,
                                                  const WorkProgress *progress) const
{
    std::vector<std::vector<float>> segments;
    segments.push_back(std::move(samples));
    co_await exportSegments(std::move(segments), 0, AudioExportFormat::m4a, std::move(path),
                            progress);
}

QCoro::Task<void> AudioExportService::exportSegments(std::vector<std::vector<float>> segments,
                                                     int64_t silenceSampleCount,
                                                     AudioExportFormat format, QString path,
                                                     const WorkProgress *progress) const
{
    const int rate = m_sampleRate;
    // Held through a shared pointer, so that copying the lambda copies a pointer and not the
    // audio.
    auto shared = std::make_shared<const std::vector<std::vector<float>>>(std::move(segments));
    // The worker holds its own copy: the caller's may go while the work runs.
    std::optional<WorkProgress> reporting;
    if (progress)
        reporting = *progress;
    // Lambdas are named before the co_await: GCC 12 destroys a capturing temporary inside a
    // co_await expression twice.
    auto work = [shared, silenceSampleCount, format, rate, path, reporting]() {
        // Remembered before anything is staged there, so that a launch after a crash in the
        // middle of this export sweeps what it left.
        rememberExportFolder(QFileInfo(path).absolutePath());
        // These spans point into the vectors that the captured pointer keeps alive until the
        // lambda is gone.
        const auto spans = spansOf(*shared);
        // Points into the lambda's own capture, so it stays valid for as long as the work runs.
        const WorkProgress *progress = reporting ? &*reporting : nullptr;
        if (format == AudioExportFormat::m4a)
            writeM4AAtomically(spans, silenceSampleCount, rate, path, progress);
        else
            WAVStreamWriter(path, rate).write(spans, silenceSampleCount, progress);
    };
    co_await runInBackground(std::move(work));
}

QCoro::Task<void>
AudioExportService::exportConcatenated(std::vector<SpeechGenerationResult> results,
                                       double silenceDuration, AudioExportFormat format,
                                       QString path) const
{
    // Moves each result into a shared holder and leaves the work to the other overload, which
    // never changes the results.
    std::vector<std::shared_ptr<const SpeechGenerationResult>> shared;
    shared.reserve(results.size());
    for (SpeechGenerationResult &result : results)
        shared.push_back(std::make_shared<const SpeechGenerationResult>(std::move(result)));
    auto exporting =
        exportConcatenated(std::move(shared), silenceDuration, format, std::move(path));
    co_await std::move(exporting);
}

QCoro::Task<void> AudioExportService::exportConcatenated(
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results, double silenceDuration,
    AudioExportFormat format, QString path) const
{
    const int rate = m_sampleRate;
    // NaN fails every comparison, so it gives no silence just like a negative duration.
    const double seconds = silenceDuration > 0 ? silenceDuration : 0.0;
    // Rounds down to whole samples: 0.25 seconds at 22050 gives 5512.5, so 5512 silent samples.
    const auto silence = int64_t(std::trunc(seconds * rate));
    auto work = [results = std::move(results), rate, silence, format, path = std::move(path)]() {
        // Reserved up front: the spans below point into these vectors.
        std::vector<std::vector<float>> converted;
        converted.reserve(results.size());
        std::vector<std::span<const float>> segments;
        for (const auto &result : results) {
            std::span<const float> segment(result->samples);
            // A service rate below 1 is sent to resample too, which rejects it. Without that test,
            // a result with the same invalid rate would count as matching and go straight to the
            // writer.
            if (result->sampleRate != rate || rate < 1) {
                converted.push_back(resample(result->samples, result->sampleRate, rate));
                segment = converted.back();
            }
            // Empty results are left out here, so that the silence goes between results that hold
            // audio.
            if (!segment.empty())
                segments.push_back(segment);
        }
        // Checked before a writer is created, so an export without audio does not touch the
        // destination.
        if (segments.empty())
            throw ExportError::noAudioData();
        if (format == AudioExportFormat::m4a)
            writeM4AAtomically(segments, silence, rate, path, nullptr);
        else
            WAVStreamWriter(path, rate).write(segments, silence);
    };
    co_await runInBackground(std::move(work));
}

void AudioExportService::writeWAV(const std::vector<float> &samples, int sampleRate,
                                  const QString &path)
{
    // Runs on the calling thread and borrows the samples until the call returns.
    WAVStreamWriter(path, sampleRate).write({std::span<const float>(samples)}, 0);
}

// Sends the whole block through libswresample in one call, then drains the filter's delayed tail
// into the same buffer. Rates below 1 throw; equal rates or empty input return a plain copy.
std::vector<float> AudioExportService::resample(const std::vector<float> &samples, int fromRate,
                                                int toRate)
{
    if (fromRate < 1 || toRate < 1)
        throw ExportError::conversionFailed(QStringLiteral("Invalid sample rate"));
    if (fromRate == toRate || samples.empty())
        return samples;
    // The length in proportion to the two rates, rounded up, plus 2048 samples of headroom. From
    // 24000 to 48000, 1000 samples give 2000 + 2048 = 4048.
    const double capacity =
        std::ceil(double(toRate) * double(samples.size()) / double(fromRate)) + 2048.0;
    // swr_convert takes its counts as int, so both lengths must fit before the casts below.
    if (samples.size() > 4294967294ull || capacity >= 4294967295.0 ||
        samples.size() > size_t(std::numeric_limits<int>::max()) ||
        capacity > double(std::numeric_limits<int>::max()))
        throw ExportError::conversionFailed(
            QStringLiteral("Could not prepare sample-rate conversion"));

    SwrContext *raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT,
                            fromRate, 0, nullptr) < 0 ||
        swr_init(raw) < 0) {
        // swr_free accepts a null context, so this one branch serves a failed allocation as well
        // as a failed init.
        swr_free(&raw);
        throw ExportError::conversionFailed(
            QStringLiteral("Could not prepare sample-rate conversion"));
    }
    // Owns the context from here on, so the throws below don't leak it.
    ffmpeg::Resampler converter(raw);

    std::vector<float> output(static_cast<size_t>(capacity));
    const auto *input = reinterpret_cast<const uint8_t *>(samples.data());
    auto *out = reinterpret_cast<uint8_t *>(output.data());
    int written =
        swr_convert(converter.get(), &out, int(output.size()), &input, int(samples.size()));
    if (written < 0)
        throw ExportError::conversionFailed(ffmpeg::errorText(written));
    size_t total = size_t(written);
    // Flush what the filter still holds.
    for (;;) {
        // A null input asks for the buffered samples. Each pass writes behind what is already
        // there and offers just the room that is left, until a pass yields nothing.
        auto *tail = reinterpret_cast<uint8_t *>(output.data() + total);
        const int flushed =
            swr_convert(converter.get(), &tail, int(output.size() - total), nullptr, 0);
        if (flushed < 0)
            throw ExportError::conversionFailed(ffmpeg::errorText(flushed));
        if (flushed == 0)
            break;
        total += size_t(flushed);
    }
    if (total == 0)
        throw ExportError::conversionFailed(
            QStringLiteral("Sample-rate conversion produced no audio"));
    // Cuts off the unused headroom, which would otherwise end the audio with silence.
    output.resize(total);
    return output;
}

QString AudioExportService::generateFilename(const QString &prefix)
{
    // The stamp counts whole seconds, so two calls within the same second and with the same prefix
    // give the same name.
    return prefix + QLatin1Char('_') +
           QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

} // namespace quenla
