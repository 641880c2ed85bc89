#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quenla {

class CancellationToken;
class WorkProgress;

// Encodes mono float samples as AAC in an MPEG-4 audio file through the FFmpeg libraries: the
// "ipod" muxer and the native AAC encoder, mono at the source rate. The encoder's priming and the
// last frame's padding go into the edit list, so that the file plays exactly as long as the
// samples. Samples are clipped and NaN is silenced as for WAV. Writes `path` directly: callers
// stage it. Errors are AudioExportService::ExportError.
//
// Samples are taken block by block, so memory stays flat whatever the length.
class M4AStreamEncoder {
public:
    // A chapter of the file, in milliseconds from its start; an empty title is allowed.
    struct Chapter {
        int64_t startMilliseconds = 0;
        int64_t endMilliseconds = 0;
        QString title;
        bool operator==(const Chapter &) const = default;
    };

    // Opens the file and writes its header.
    M4AStreamEncoder(const QString &path, int sampleRate, const std::vector<Chapter> &chapters = {},
                     const CancellationToken *cancellation = nullptr);
    ~M4AStreamEncoder();
    M4AStreamEncoder(const M4AStreamEncoder &) = delete;
    M4AStreamEncoder &operator=(const M4AStreamEncoder &) = delete;

    void append(std::span<const float> samples);
    void appendSilence(int64_t frameCount);
    // Drains the encoder and writes the trailer. The file is complete only after this returns.
    void finish();

private:
    struct State;
    void push(const float *samples, int64_t count);
    std::unique_ptr<State> m_state;
};

// The segments in order with `silenceSampleCount` zero frames between neighbours, in one call.
// With `progress`, reports the frames encoded and stops (CancellationError) once it is cancelled.
void encodeM4A(const std::vector<std::span<const float>> &segments, int64_t silenceSampleCount,
               int sampleRate, const QString &path, const CancellationToken *cancellation = nullptr,
               const WorkProgress *progress = nullptr);

} // namespace quenla
