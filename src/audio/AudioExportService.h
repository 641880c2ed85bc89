#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace quenla {

enum class AudioExportFormat;
struct SpeechGenerationResult;
class WorkProgress;

// Writes the system's 16-bit WAV files and its M4A exports of generated speech. Holds one sample
// rate: the rate declared in every header it writes and the target of concatenated export's
// resampling. Callers make a fresh instance per export.
class AudioExportService {
public:
    class ExportError : public QuenlaError {
    public:
        enum Case { ConversionFailed = 1, SaveFailed = 2, NoAudioData = 3 };

        static ExportError conversionFailed(const QString &message);
        static ExportError saveFailed(const QString &message);
        static ExportError noAudioData();

        Case errorCase() const { return Case(code()); }
        const QString &message() const { return m_message; }

    private:
        ExportError(Case errorCase, QString description, QString message);
        QString m_message;
    };

    explicit AudioExportService(int sampleRate);

    int sampleRate() const { return m_sampleRate; }

    // One block of samples at the service's rate. No check for empty input. With `progress`, the
    // writing reports how far it has come and stops (CancellationError, nothing left behind) when
    // it is cancelled; the caller keeps `progress` until the task ends.
    QCoro::Task<void> exportAudio(std::vector<float> samples, AudioExportFormat format,
                                  QString path, const WorkProgress *progress = nullptr) const;

    // Several results joined with `silenceDuration` seconds of silence between neighbours, each
    // resampled to the service's rate first. Empty results are dropped; none left is noAudioData.
    QCoro::Task<void> exportConcatenated(std::vector<SpeechGenerationResult> results,
                                         double silenceDuration, AudioExportFormat format,
                                         QString path) const;
    // The same over results that the caller keeps: those already at the service's rate are written
    // straight from their own samples, so a long mix costs no copy of its audio.
    QCoro::Task<void>
    exportConcatenated(std::vector<std::shared_ptr<const SpeechGenerationResult>> results,
                       double silenceDuration, AudioExportFormat format, QString path) const;

    // Synchronous single-block WAV write, for callers that already run off the main thread.
    static void writeWAV(const std::vector<float> &samples, int sampleRate, const QString &path);

    // Mono float samples from one integer rate to another.
    static std::vector<float> resample(const std::vector<float> &samples, int fromRate, int toRate);

    // "<prefix>_yyyy-MM-dd_HH-mm-ss" in local time, without extension.
    static QString generateFilename(const QString &prefix);

    QCoro::Task<void> exportToWAV(std::vector<float> samples, QString path,
                                  const WorkProgress *progress = nullptr) const;
    QCoro::Task<void> exportToM4A(std::vector<float> samples, QString path,
                                  const WorkProgress *progress = nullptr) const;

private:
    QCoro::Task<void> exportSegments(std::vector<std::vector<float>> segments,
                                     int64_t silenceSampleCount, AudioExportFormat format,
                                     QString path, const WorkProgress *progress) const;

    int m_sampleRate = 0;
};

} // namespace quenla
