/*
 * Replaces a file in one step, so that a reader finds either the old content or the new. The data
 * goes into a hidden sibling, which is flushed, closed and only then renamed over the target; the
 * JSON and single-buffer writers both end in the piecewise one. A failed write or rename removes
 * the sibling and throws. Separately, an unreadable file can be copied to a time-stamped name.
 */
#include "foundation/AtomicFile.h"

#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace quenla {

// The base class is initialised before m_path, so the message takes the file name before `path` is
// moved from.
AtomicFileError::AtomicFileError(QString path, QString detail, int systemError)
    : QuenlaError(QStringLiteral("AtomicFile"), 1,
                  QStringLiteral("The file \u201c%1\u201d could not be saved.")
                      .arg(QFileInfo(path).fileName()),
                  std::move(detail))
    , m_path(std::move(path))
    , m_systemError(systemError)
{
}

QString hiddenTemporarySibling(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(
        QStringLiteral(".%1.%2.incomplete").arg(info.fileName(), uuidText(QUuid::createUuid())));
}

namespace {

// Writes every piece to `fd` in as few calls as the system allows, through short writes and
// interruptions. False with errno set on failure.
bool writePieces(int fd, std::span<const QByteArrayView> pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const QByteArrayView piece : pieces) {
        // Empty pieces are left out, so input with no bytes at all succeeds without a single call.
        if (!piece.isEmpty())
            vectors.push_back({const_cast<char *>(piece.data()), size_t(piece.size())});
    }
    // sysconf gives -1 when it has no limit to report; the floor of 1 keeps the batch from being
    // empty.
    const size_t batch = size_t(std::max(1L, ::sysconf(_SC_IOV_MAX)));
    size_t next = 0;
    while (next < vectors.size()) {
        const int count = int(std::min(batch, vectors.size() - next));
        const ssize_t written = ::writev(fd, vectors.data() + next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Every vector here holds bytes, so zero written means no progress, and trying again could
        // loop for ever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        // Steps over what went out, the last piece perhaps only in part.
        size_t left = size_t(written);
        // With pieces of 4 and 6 bytes and 7 written, the first is passed and 3 are left; the
        // second then starts 3 bytes in with 3 to go. Testing `left` first keeps `next` from being
        // read past the end.
        while (left > 0 && left >= vectors[next].iov_len)
            left -= vectors[next++].iov_len;
        if (left > 0) {
            vectors[next].iov_base = static_cast<char *>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArrayView piece(data);
    writeFileAtomically(path, std::span<const QByteArrayView>(&piece, 1));
}

void writeFileAtomically(const QString &path, std::span<const QByteArrayView> pieces)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw AtomicFileError(path,
                              QStringLiteral("cannot create folder %1").arg(info.absolutePath()));

    const QString staging = hiddenTemporarySibling(info.absoluteFilePath());
    QFile file(staging);
    // Cleared so that an open that fails without setting errno does not report an older error.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw AtomicFileError(path, file.errorString(), errno);
    matchFolderPrivacy(file.handle(), staging);
    errno = 0;
    if (!writePieces(file.handle(), pieces)) {
        // Saved first, because closing and removing the file may change errno.
        const int systemError = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
        file.close();
        QFile::remove(staging);
        throw AtomicFileError(path, reason, systemError);
    }
    ::fsync(file.handle());
    file.close();
    replaceFileAtomically(staging, info.absoluteFilePath());
}

void replaceFileAtomically(const QString &stagedPath, const QString &path)
{
    const QByteArray from = QFile::encodeName(stagedPath);
    const QByteArray to = QFile::encodeName(path);
    // The staged file is gone after a failure too, so a caller cannot retry with it.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int systemError = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
        QFile::remove(stagedPath);
        throw AtomicFileError(path, reason, systemError);
    }
}

void writeJsonAtomically(const QString &path, const QJsonValue &value, JsonFormat format)
{
    writeFileAtomically(path, serializeJson(value, format));
}

QString keepUnreadableFileAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    // A second copy within the same second gets "-2" at the end, the next "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    // The original stays where it is; QFile::copy refuses an existing target, so an earlier copy
    // is not overwritten.
    if (!QFile::copy(path, target))
        return {};
    return target;
}

} // namespace quenla
