#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace quenla {

class CancellationToken;

// Encodes mono float segments (with zero frames between neighbours) as AAC in an MPEG-4 audio file
// at `path`, through the FFmpeg libraries: the "ipod" muxer and the native AAC encoder, mono at the
// source rate. The encoder's priming and the last frame's padding go into the edit list, so that
// the file plays exactly as long as the samples. Samples are clipped and NaN is silenced as for
// WAV. Writes `path` directly: callers stage it. Throws AudioExportService::ExportError.
void encodeM4A(const std::vector<std::span<const float>> &segments, int64_t silenceSampleCount,
               int sampleRate, const QString &path,
               const CancellationToken *cancellation = nullptr);

} // namespace quenla
