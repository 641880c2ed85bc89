#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quenla {

// The measurement of a recording.
struct ReferenceAudioInspection {
    double durationSeconds = 0;
    int sampleRate = 0;
    int channelCount = 0;
    qint64 fileSizeBytes = 0;

    bool operator==(const ReferenceAudioInspection &) const = default;
};

class ReferenceAudioValidationError : public QuenlaError {
public:
    enum class Case { missing, notAFile, empty, tooLarge, unreadable };

    ReferenceAudioValidationError(Case errorCase, qint64 maximumFileSize = 0, QString detail = {});
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

// Checks a voice sample before it is sent to a cloning model.
class ReferenceAudioValidator {
public:
    // The file exists, is a regular file of 1 byte up to `maximumFileSize`, and opens as audio with
    // a sample rate, channels and a length above 0. Decodes off the main thread.
    static QCoro::Task<ReferenceAudioInspection> inspect(QString path, qint64 maximumFileSize);
    // The same check, synchronously, on the calling thread.
    static ReferenceAudioInspection inspectNow(const QString &path, qint64 maximumFileSize);
};

} // namespace quenla
