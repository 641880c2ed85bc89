#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

#include <vector>

namespace quenla {

// A failure of the preview player itself, with one of the codes below and its sentence.
class VoicePreviewError : public QuenlaError {
public:
    enum Code { emptySample = -1, bufferUnavailable = -2, gitLFSPointer = -3 };
    explicit VoicePreviewError(Code code);
};

// The decoded start of a sample: mono float samples at the file's own rate.
struct VoicePreviewBuffer {
    std::vector<float> samples;
    int sampleRate = 0;
};

// The seconds a preview asked for `requested` seconds plays: 1 to 60, and 12 when the request is
// not a finite number.
double clampedPreviewSeconds(double requested);

// Decodes at most the clamped number of seconds from the start of the file at `path`, stopping
// there, so that a long file costs no more than its excerpt. Blocking; call it off the GUI
// thread. Throws VoicePreviewError for a Git LFS pointer, an empty excerpt or a buffer that
// cannot be had, and the audio layer's errors for a file that cannot be opened or decoded.
VoicePreviewBuffer loadPreviewBuffer(const QString &path, double previewDuration);

} // namespace quenla
