#include "audio/WAVStreamWriter.h"

#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "foundation/AtomicFile.h"
#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"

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

namespace quenla {

void convertToPCM16(std::span<const float> samples, int16_t *out)
{
    const size_t count = samples.size();
    const float *in = samples.data();
    for (size_t i = 0; i < count; ++i) {
        float value = in[i];
        // Comparisons with NaN are false, so NaN falls through to 0 here and never reaches the
        // cast.
        value = value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : (value == value ? value : 0.0f));
        out[i] = qToLittleEndian(static_cast<int16_t>(value * 32767.0f));
    }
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
    put32(dataSize + 36);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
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
                            int64_t silenceSampleCount) const
{
    // A rate the header cannot hold would produce a file no reader accepts.
    if (m_sampleRate < 1 || int64_t(m_sampleRate) * 2 > std::numeric_limits<uint32_t>::max())
        throw AudioExportService::ExportError::saveFailed(QStringLiteral("Invalid sample rate"));

    const QString destination = QFileInfo(m_path).absoluteFilePath();
    const QString temporary = hiddenTemporarySibling(destination);
    auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    writeUncommitted(segments, silenceSampleCount, temporary);
    replaceFileAtomically(temporary, destination);
}

void WAVStreamWriter::writeUncommitted(const std::vector<std::span<const float>> &segments,
                                       int64_t silenceSampleCount,
                                       const QString &temporaryPath) const
{
    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AudioFileError(m_path, file.errorString());
    matchFolderPrivacy(file.handle(), temporaryPath);

    auto append = [&](const char *data, qint64 size) {
        if (file.write(data, size) != size)
            throw AudioFileError(m_path, file.errorString());
    };

    const std::array<char, 44> placeholder{};
    append(placeholder.data(), placeholder.size());

    std::vector<int16_t> chunk(kChunkSize);
    const std::vector<char> zeros(size_t(kChunkSize) * kBytesPerSample, 0);
    uint64_t totalFrames = 0;
    for (size_t index = 0; index < segments.size(); ++index) {
        const std::span<const float> segment = segments[index];
        for (size_t offset = 0; offset < segment.size(); offset += kChunkSize) {
            const size_t count = std::min<size_t>(kChunkSize, segment.size() - offset);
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

    const uint64_t dataSize = totalFrames * kBytesPerSample;
    if (dataSize + 36 > std::numeric_limits<uint32_t>::max())
        throw AudioExportService::ExportError::saveFailed(
            QStringLiteral("The exported audio is too large for WAV."));

    if (!file.seek(0))
        throw AudioFileError(m_path, file.errorString());
    const QByteArray header = makeWAVHeader(uint32_t(dataSize), uint32_t(m_sampleRate));
    append(header.constData(), header.size());
    if (!file.flush())
        throw AudioFileError(m_path, file.errorString());
    file.close();
}

} // namespace quenla
