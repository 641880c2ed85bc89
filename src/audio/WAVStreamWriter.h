#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace quenla {

class WorkProgress;

// Float to 16-bit as every WAV of the system holds it: clip to [-1, 1], scale by 32767, truncate
// toward zero. NaN becomes 0 (the clip alone would leave it undefined).
void convertToPCM16(std::span<const float> samples, int16_t *out);

// The canonical 44-byte header of 16-bit mono PCM.
QByteArray makeWAVHeader(uint32_t dataSize, uint32_t sampleRate);

// Streams 16-bit mono WAV files in fixed chunks, so that memory does not grow with the length.
// The file is written under a hidden ".<name>.<UUID>.incomplete" sibling and put in place in one
// rename: the destination holds either its old contents or the whole new file.
class WAVStreamWriter {
public:
    static constexpr int kBytesPerSample = 2;
    static constexpr int kChunkSize = 16384;

    WAVStreamWriter(QString path, int sampleRate);

    // Writes the segments in order with `silenceSampleCount` zero frames between neighbours (never
    // before the first or after the last). Throws AudioFileError or ExportError; with `progress`,
    // reports the frames written and throws CancellationError once it is cancelled. Whatever
    // ends it early leaves the destination as it was.
    void write(const std::vector<std::span<const float>> &segments, int64_t silenceSampleCount,
               const WorkProgress *progress = nullptr) const;

private:
    void writeUncommitted(const std::vector<std::span<const float>> &segments,
                          int64_t silenceSampleCount, const QString &temporaryPath,
                          const WorkProgress *progress) const;

    QString m_path;
    int m_sampleRate = 0;
};

} // namespace quenla
