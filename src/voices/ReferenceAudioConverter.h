#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quenla {

// Rewrites a recording into the one form stored voice samples take on disk: 32-bit float WAV,
// one channel, 24,000 Hz. The first channel is kept as it is (never mixed with the others) and
// resampled with libswresample. The recording is decoded, resampled and written a block at a
// time, so memory stays flat whatever the recording's length.
class ReferenceAudioConverter {
public:
    static constexpr int kOutputSampleRate = 24'000;

    // Errors: ReferenceAudioValidationError `empty` when the recording has no frames;
    // QuenlaError of domain "ReferenceAudioConverter" with codes -1 (the output format cannot be
    // made), -2 (no resampler for the source's format), -3 (the input frame cannot be
    // allocated), -4 (the output buffer cannot be allocated), -5 (the resampler fails), -6 (no
    // frames came out); AudioDecodeError when the source does not open or read as audio;
    // AudioFileError when the destination cannot be written. The destination is written through
    // a hidden sibling and put in place in one rename, replacing an existing file: a failure
    // leaves nothing new behind. Runs on a worker thread.
    static QCoro::Task<void> convertToCanonicalWAV(QString source, QString destination);
    // The same on the calling thread.
    static void convertNow(const QString &source, const QString &destination);
};

} // namespace quenla
