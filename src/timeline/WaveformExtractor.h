#pragma once

#include "foundation/Json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// Peak levels of an audio file for drawing its waveform, at a requested number of peaks per
// second. Results are kept in a process-wide memory cache and in "<stem>.peaks.json" beside the
// audio file, so a take's waveform is computed once and read back on later launches.
namespace quenla::WaveformExtractor {

struct Peaks {
    // One per bucket of frames in file order, each the largest absolute sample over all channels
    // of the bucket, at most 1.
    std::vector<float> peaks;
    double sampleRate = 0;
    int resolution = 0;

    bool operator==(const Peaks &) const = default;
};

// The peaks of the file at `path`, from a cache or extracted on the thread pool. Nothing when the
// file cannot be opened or read; such a failure is not cached, so the next request tries again.
QCoro::Task<std::optional<Peaks>> peaks(QString path, int resolution);

// The same for a take named by a project file: a name that is not a plain file name inside
// `audioDirectory` yields nothing, and nothing is read or written for it.
QCoro::Task<std::optional<Peaks>> peaks(QString audioDirectory, QString audioFilename,
                                        int resolution);

// "take.wav" has its peaks in "take.peaks.json" beside it.
QString cacheFilePath(const QString &audioPath);

// The cache file's content: the keys "peaks", "sampleRate" and "resolution", all required.
QJsonValue toJson(const Peaks &peaks);

} // namespace quenla::WaveformExtractor

namespace quenla {
template <> WaveformExtractor::Peaks fromJson<WaveformExtractor::Peaks>(const QJsonValue &json);
} // namespace quenla
