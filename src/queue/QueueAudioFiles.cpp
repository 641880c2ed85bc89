#include "queue/QueueAudioFiles.h"

#include "audio/AudioErrors.h"
#include "audio/WAVStreamWriter.h"
#include "foundation/AtomicFile.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla::QueueAudioFiles {

namespace {

constexpr quint16 kFormatPCM = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct WaveFormat {
    quint16 format = 0;
    quint16 channels = 0;
    quint16 bitsPerSample = 0;
    quint16 blockAlign = 0;
};

template <class Convert>
std::vector<float> averageFrames(const uchar *data, size_t frames, const WaveFormat &wave,
                                 Convert convert)
{
    std::vector<float> samples(frames);
    const int channels = wave.channels;
    const int width = wave.bitsPerSample / 8;
    const float scale = 1.0f / float(channels);
    for (size_t i = 0; i < frames; ++i) {
        const uchar *frame = data + i * wave.blockAlign;
        if (channels == 1) {
            samples[i] = convert(frame);
            continue;
        }
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += convert(frame + c * width);
        samples[i] = sum * scale;
    }
    return samples;
}

std::vector<float> decodeWave(const uchar *bytes, size_t size)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        throw AudioDecodeError(QStringLiteral("not a RIFF WAVE file"));
    std::optional<WaveFormat> wave;
    size_t offset = 12;
    while (offset + 8 <= size) {
        const uchar *chunk = bytes + offset;
        const size_t length = qFromLittleEndian<quint32>(chunk + 4);
        const size_t body = offset + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size)
                throw AudioDecodeError(QStringLiteral("short format chunk"));
            WaveFormat found;
            found.format = qFromLittleEndian<quint16>(bytes + body);
            found.channels = qFromLittleEndian<quint16>(bytes + body + 2);
            found.blockAlign = qFromLittleEndian<quint16>(bytes + body + 12);
            found.bitsPerSample = qFromLittleEndian<quint16>(bytes + body + 14);
            if (found.format == kFormatExtensible && length >= 40 && body + 26 <= size)
                found.format = qFromLittleEndian<quint16>(bytes + body + 24);
            wave = found;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!wave)
                throw AudioDecodeError(QStringLiteral("data before the format chunk"));
            const WaveFormat &w = *wave;
            const int width = w.bitsPerSample / 8;
            const bool pcm = w.format == kFormatPCM && w.bitsPerSample % 8 == 0 && width >= 1 &&
                             width <= 4;
            const bool floating =
                w.format == kFormatFloat && (w.bitsPerSample == 32 || w.bitsPerSample == 64);
            if ((!pcm && !floating) || w.channels == 0 || w.blockAlign < w.channels * width)
                throw AudioDecodeError(QStringLiteral("unsupported sample format"));
            // A writer that stopped early leaves a length larger than the file: read what is there.
            const size_t available = std::min(length, size - body);
            const size_t frames = available / w.blockAlign;
            const uchar *data = bytes + body;
            if (floating && width == 4)
                return averageFrames(data, frames, w, [](const uchar *p) {
                    return qFromLittleEndian<float>(p);
                });
            if (floating)
                return averageFrames(data, frames, w, [](const uchar *p) {
                    return float(qFromLittleEndian<double>(p));
                });
            switch (width) {
            case 1:
                return averageFrames(data, frames, w,
                                     [](const uchar *p) { return (float(*p) - 128.0f) / 128.0f; });
            case 2:
                return averageFrames(data, frames, w, [](const uchar *p) {
                    return float(qFromLittleEndian<qint16>(p)) / 32768.0f;
                });
            case 3:
                return averageFrames(data, frames, w, [](const uchar *p) {
                    const qint32 value = qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 |
                                                quint32(p[2]) << 24) >>
                                         8;
                    return float(value) / 8388608.0f;
                });
            default:
                return averageFrames(data, frames, w, [](const uchar *p) {
                    return float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
                });
            }
        }
        // Chunks are padded to an even length.
        offset = body + length + (length & 1);
    }
    throw AudioDecodeError(QStringLiteral("no data chunk"));
}

} // namespace

QString resultFileName(const QUuid &blockID)
{
    return QStringLiteral("result-") + uuidText(blockID) + QStringLiteral(".wav");
}

void writeResult(const SpeechGenerationResult &result, const QUuid &blockID, const QString &folder)
{
    const QDir dir(folder);
    if (!QDir().mkpath(folder))
        throw AudioFileError(folder, QStringLiteral("The folder could not be created."));
    const QString destination = dir.filePath(resultFileName(blockID));
    const QString temporary = dir.filePath(QStringLiteral(".result-%1-%2.wav")
                                               .arg(uuidText(blockID), uuidText(QUuid::createUuid())));
    const auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    WAVStreamWriter(temporary, result.sampleRate).write({std::span<const float>(result.samples)}, 0);
    replaceFileAtomically(temporary, destination);
}

std::vector<float> readSamples(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe left in the folder must not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    if (!S_ISREG(info.st_mode))
        throw AudioFileError(path, QStringLiteral("It is not a regular file."),
                             AudioFileError::Read);
    const size_t size = size_t(info.st_size);
    if (size == 0)
        throw AudioDecodeError(QStringLiteral("empty file"));
    void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    const auto unmap = qScopeGuard([mapped, size] { ::munmap(mapped, size); });
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    return decodeWave(static_cast<const uchar *>(mapped), size);
}

QString newMixFilePath()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("quenla_queue_") + uuidText(QUuid::createUuid()) +
                  QStringLiteral(".wav"));
}

int removeLeftoverMixFiles()
{
    static const QRegularExpression mixName(QStringLiteral(
        "^quenla_queue_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    const QDir temporary(QDir::tempPath());
    int removed = 0;
    const QStringList names =
        temporary.entryList({QStringLiteral("quenla_queue_*.wav")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!mixName.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(temporary.filePath(name));
        struct stat info {};
        // The temporary folder is shared: only this user's own regular files are touched.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace quenla::QueueAudioFiles
