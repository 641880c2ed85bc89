/*
 * Turns float segments into a mono 16-bit WAV file, one chunk at a time. write() checks the sample
 * rate, names a temporary sibling and has writeUncommitted() fill it; the destination is replaced
 * only once that has returned. writeUncommitted() reserves room for the header, appends converted
 * samples and silence while counting frames, then goes back to write the header that
 * makeWAVHeader() builds from the final count.
 */
#include "audio/WAVStreamWriter.h"

#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "foundation/AtomicFile.h"
#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"
#include "foundation/WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenla {

namespace {

int16_t toPCM16(float value)
{
    // Comparisons with NaN are false, so NaN falls through to 0 here and never reaches the cast.
    value = value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : (value == value ? value : 0.0f));
    // The cast drops the fraction: 0.5 gives 16383.5 and is stored as 16383. The clip makes the
    // range symmetric, so -1.0 becomes -32767 and -32768 is never produced.
    return qToLittleEndian(static_cast<int16_t>(value * 32767.0f));
}

} // namespace

void convertToPCM16(std::span<const float> samples, int16_t *out)
{
    const size_t count = samples.size();
    const float *in = samples.data();
    size_t i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Eight samples per step: this loop is most of the time of writing a long WAV, and the
    // compiler leaves the scalar form below unvectorised (its NaN test is a branch). Same result
    // as toPCM16: NaN lanes are masked to 0, the clip and the truncating conversion are exact.
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    auto convert4 = [&](const float *from) {
        const __m128 x = _mm_loadu_ps(from);
        // For a NaN lane the max returns its second operand, -1, so the NaN is no longer visible
        // in the clipped value. The mask below therefore has to test x itself.
        const __m128 clipped = _mm_min_ps(_mm_max_ps(x, low), high);
        const __m128 number = _mm_and_ps(clipped, _mm_cmpord_ps(x, x));
        return _mm_cvttps_epi32(_mm_mul_ps(number, scale));
    };
    // Whole groups of eight only; the scalar loop finishes the rest. With 20 samples this loop
    // converts 0 to 15 and leaves i at 16 for the last four.
    for (; i + 8 <= count; i += 8) {
        // The first argument fills the lower four lanes, which keeps the samples in order. The
        // pack saturates, but the values already lie within 32767 of zero, so it changes none of
        // them.
        const __m128i packed = _mm_packs_epi32(convert4(in + i), convert4(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packed);
    }
#endif
    for (; i < count; ++i)
        out[i] = toPCM16(in[i]);
}

QByteArray makeWAVHeader(uint32_t dataSize, uint32_t sampleRate)
{
    QByteArray header;
    header.reserve(44);
    auto put32 = [&header](uint32_t value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    };
    auto put16 = [&header](uint16_t value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        header.append(bytes, 2);
    };
    header.append("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36 header bytes plus the data.
    // The sum must fit 32 bits, which writeUncommitted() checks before it calls this.
    put32(dataSize + 36);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    // The format chunk has 16 bytes: format 1 (PCM), one channel, sample rate, bytes per second,
    // bytes per frame and bits per sample. At 24000 Hz the byte rate is 48000.
    put32(16);
    put16(1);
    put16(1);
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    header.append("data", 4);
    put32(dataSize);
    return header;
}

WAVStreamWriter::WAVStreamWriter(QString path, int sampleRate)
    : m_path(std::move(path))
    , m_sampleRate(sampleRate)
{
}

void WAVStreamWriter::write(const std::vector<std::span<const float>> &segments,
                            int64_t silenceSampleCount, const WorkProgress *progress) const
{
    // A rate the header cannot hold would produce a file no reader accepts.
    if (m_sampleRate < 1 || int64_t(m_sampleRate) * 2 > std::numeric_limits<uint32_t>::max())
        throw AudioExportService::ExportError::saveFailed(QStringLiteral("Invalid sample rate"));

    const QString destination = QFileInfo(m_path).absoluteFilePath();
    const QString temporary = hiddenTemporarySibling(destination);
    // Runs on every way out, including an exception from either call below. After a successful
    // rename nothing is left under this name, so the removal has no effect.
    auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    writeUncommitted(segments, silenceSampleCount, temporary, progress);
    replaceFileAtomically(temporary, destination);
}

void WAVStreamWriter::writeUncommitted(const std::vector<std::span<const float>> &segments,
                                       int64_t silenceSampleCount, const QString &temporaryPath,
                                       const WorkProgress *progress) const
{
    // The total is needed up front for progress reports. Segments of 100 and 50 frames with 10 of
    // silence give 100 + 10 + 50 = 160; a negative silence counts as zero.
    int64_t allFrames = 0;
    for (size_t index = 0; index < segments.size(); ++index)
        allFrames += int64_t(segments[index].size()) +
                     (index + 1 < segments.size() ? std::max<int64_t>(silenceSampleCount, 0) : 0);
    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AudioFileError(m_path, file.errorString());
    matchFolderPrivacy(file.handle(), temporaryPath);

    auto append = [&](const char *data, qint64 size) {
        if (file.write(data, size) != size)
            throw AudioFileError(m_path, file.errorString());
    };

    // Holds the header's place until the frame count is known. It must be exactly as long as the
    // real header, or the later overwrite would damage samples or leave a gap.
    const std::array<char, 44> placeholder{};
    append(placeholder.data(), placeholder.size());

    std::vector<int16_t> chunk(kChunkSize);
    // One block of zeros serves all pauses, however long: 40000 frames of silence go out as 16384,
    // 16384 and 7232.
    const std::vector<char> zeros(size_t(kChunkSize) * kBytesPerSample, 0);
    uint64_t totalFrames = 0;
    for (size_t index = 0; index < segments.size(); ++index) {
        const std::span<const float> segment = segments[index];
        for (size_t offset = 0; offset < segment.size(); offset += kChunkSize) {
            const size_t count = std::min<size_t>(kChunkSize, segment.size() - offset);
            // Cancellation is noticed between chunks of samples, before the next one is converted.
            // The reported position counts the frames already written, silence included.
            if (progress) {
                progress->throwIfCancelled();
                progress->report(int64_t(totalFrames + offset), allFrames);
            }
            convertToPCM16(segment.subspan(offset, count), chunk.data());
            append(reinterpret_cast<const char *>(chunk.data()), qint64(count) * kBytesPerSample);
        }
        totalFrames += segment.size();
        if (index + 1 < segments.size() && silenceSampleCount > 0) {
            for (int64_t remaining = silenceSampleCount; remaining > 0; remaining -= kChunkSize) {
                const int64_t count = std::min<int64_t>(remaining, kChunkSize);
                append(zeros.data(), count * kBytesPerSample);
            }
            totalFrames += uint64_t(silenceSampleCount);
        }
    }

    if (progress)
        progress->report(allFrames, allFrames);
    const uint64_t dataSize = totalFrames * kBytesPerSample;
    // Tested in 64 bits before the size is narrowed for the header, where a larger value would
    // wrap. Throwing here leaves the destination untouched, since the rename has not happened yet.
    if (dataSize + 36 > std::numeric_limits<uint32_t>::max())
        throw AudioExportService::ExportError::saveFailed(
            QStringLiteral("The exported audio is too large for WAV."));

    if (!file.seek(0))
        throw AudioFileError(m_path, file.errorString());
    const QByteArray header = makeWAVHeader(uint32_t(dataSize), uint32_t(m_sampleRate));
    append(header.constData(), header.size());
    // close() returns nothing, so buffered data is forced out here, where a failed write can still
    // be turned into an exception.
    if (!file.flush())
        throw AudioFileError(m_path, file.errorString());
    file.close();
}

} // namespace quenla
