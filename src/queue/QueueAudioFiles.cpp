/*
 * Stores generated speech as WAV files named by block ID, reads audio back as mono floats, and
 * names and clears the mix files in the temporary folder. The functions share no state; what ties
 * them together is the file names, so a stored result is found again from its block ID alone.
 * Failures in writing and reading are thrown, while the clean-up of old mixes skips what it cannot
 * remove.
 */
#include "queue/QueueAudioFiles.h"

#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/WAVStreamWriter.h"
#include "foundation/AtomicFile.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla::QueueAudioFiles {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Refuses anything but a regular file reached without a symbolic link. The test opens without
// waiting, so a pipe left in the folder cannot hold the program up.
void requireRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    // Closes the descriptor on the throwing paths below as well as on success.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    if (!S_ISREG(info.st_mode))
        throw AudioFileError(path, QStringLiteral("It is not a regular file."),
                             AudioFileError::Read);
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
    // The temporary sits in the destination's own folder, so the rename stays within one file
    // system. The fresh UUID keeps two writes for the same block apart.
    const QString temporary = dir.filePath(
        QStringLiteral(".result-%1-%2.wav").arg(uuidText(blockID), uuidText(QUuid::createUuid())));
    // Also runs when the writer or the rename throws; after a successful rename the name is gone
    // and the removal does nothing.
    const auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    WAVStreamWriter(temporary, result.sampleRate)
        .write({std::span<const float>(result.samples)}, 0);
    replaceFileAtomically(temporary, destination);
}

std::vector<float> readSamples(const QString &path)
{
    requireRegularFile(path);
    AudioFileReader reader(path);
    std::vector<float> samples;
    // A negative frame count would turn into a huge size_t, so it is clamped to 0. The count only
    // reserves memory; the loop decides the final length.
    samples.reserve(size_t(std::max<int64_t>(reader.frameCount(), 0)));
    // Through a small block: sizing the whole vector first would clear every sample once more.
    constexpr int64_t kBlock = 16384;
    std::vector<float> block(static_cast<size_t>(kBlock));
    for (;;) {
        const int64_t read = reader.readMono(kBlock, block.data());
        if (read <= 0)
            break;
        // Only the samples just read are copied, as the last block may be partly filled: 40000
        // frames read in full blocks arrive as 16384, 16384 and 7232.
        samples.insert(samples.end(), block.begin(), block.begin() + read);
    }
    return samples;
}

// Builds a path without creating the file. The name must keep matching mixName below, or leftover
// mixes would never be removed.
QString newMixFilePath()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("quenla_queue_") + uuidText(QUuid::createUuid()) +
                  QStringLiteral(".wav"));
}

int removeLeftoverMixFiles(const QDateTime &madeBefore)
{
    const qint64 beforeMs = madeBefore.toMSecsSinceEpoch();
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
        // Whole milliseconds, to compare with beforeMs: 12 s and 345678901 ns give 12345. A file
        // written in the same millisecond as the limit is kept.
        const qint64 writtenMs =
            qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (writtenMs >= beforeMs)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace quenla::QueueAudioFiles
