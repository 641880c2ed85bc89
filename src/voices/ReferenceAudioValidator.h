#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace quenla {

// What the check measured of a recording.
struct ReferenceAudioInspection {
    // Decoded frames divided by the sample rate.
    double durationSeconds = 0;
    double sampleRate = 0;
    uint32_t channelCount = 0;
    // As the file system reports it.
    qint64 fileSizeBytes = 0;

    bool operator==(const ReferenceAudioInspection &) const = default;
};

// A recording the check refuses, with the sentence the user reads. `unreadable` carries the
// decoder's reason as the error's detail (its failure reason).
class ReferenceAudioValidationError : public QuenlaError {
public:
    enum class Case { tooLarge, unreadable, missing, notAFile, empty };

    explicit ReferenceAudioValidationError(Case errorCase, qint64 maximumBytes = 0,
                                           QString reason = {});
    Case errorCase() const { return m_case; }
    const QString &failureReason() const { return detail(); }

private:
    Case m_case;
};

// The one check every recording passes before it is used as a voice sample.
class ReferenceAudioValidator {
public:
    // The limit every caller passes: 32 MiB.
    static constexpr qint64 kMaximumFileSize = 33'554'432;

    // In this order: something exists at the path; it is a regular file itself (a symbolic link
    // is not); it holds at least one byte and at most `maximumFileSize`; it decodes as audio with
    // a sample rate, channels and at least one frame. The length is the decoded one. Throws
    // ReferenceAudioValidationError, or AudioFileError when the file's attributes cannot be
    // read. Runs on a worker thread.
    static QCoro::Task<ReferenceAudioInspection> inspect(QString path, qint64 maximumFileSize);
    // The same check on the calling thread.
    static ReferenceAudioInspection inspectNow(const QString &path, qint64 maximumFileSize);
};

} // namespace quenla
