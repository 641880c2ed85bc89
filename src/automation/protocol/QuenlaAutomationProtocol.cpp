/*
 * Names the places of the automation spool and holds the file operations that the application and
 * its clients share. All paths derive from the support folder, so both sides agree without
 * exchanging any. createDirectories() must have succeeded before files are written, because
 * writeDataAtomically() makes no folders. Whether the application runs is read from locks and not
 * from the presence of files, so files left behind by an ended program do not count.
 */
#include "automation/protocol/QuenlaAutomationProtocol.h"

#include "foundation/AppPaths.h"
#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

QuenlaAutomationFileError::QuenlaAutomationFileError(QString description, QString detail)
    : QuenlaError(QStringLiteral("QuenlaAutomationProtocol"), 1, std::move(description),
                  std::move(detail))
{
}

namespace QuenlaAutomationProtocol {

namespace {

QString folder(const char *name)
{
    return root() + u'/' + QLatin1String(name);
}

// `what` holds a "%1" for the path. The error number is a parameter because clean-up calls made
// before this one may change errno.
[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw QuenlaAutomationFileError(what.arg(path), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString root()
{
    return AppPaths::supportDirectory() + QStringLiteral("/Automation");
}

QString requestsDirectory()
{
    return folder("requests");
}

QString processingDirectory()
{
    return folder("processing");
}

QString jobsDirectory()
{
    return folder("jobs");
}

QString cancellationsDirectory()
{
    return folder("cancellations");
}

QString jobSnapshotPath(const QUuid &id)
{
    return jobsDirectory() + u'/' + uuidText(id) + QStringLiteral(".json");
}

QString cancellationMarkerPath(const QUuid &id)
{
    return cancellationsDirectory() + u'/' + uuidText(id);
}

QString serviceLockPath()
{
    return root() + QStringLiteral("/.service.lock");
}

bool isServiceRunning()
{
    const QByteArray path = QFile::encodeName(serviceLockPath());
    // Reading rights are enough to ask about a lock. Without O_NONBLOCK, opening a FIFO under this
    // name would wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock probe {};
    // The probe describes a write lock, which conflicts with a lock of either kind. The kernel
    // sets the type to F_UNLCK when nothing stands in the way and otherwise fills in the lock it
    // met. Length 0 reaches to the end of the file.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

QString serviceRefusalPath()
{
    return AppPaths::supportDirectory() + QStringLiteral("/.automation-refusal");
}

// The text counts only while its lock is held: a program that ends loses the lock, and its old
// sentence is then ignored. An empty file gives nothing as well.
std::optional<QString> serviceRefusal()
{
    const QByteArray path = QFile::encodeName(serviceRefusalPath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // Only a sentence of this user's own program, of a sentence's length.
    const bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::getuid() && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 &&
                      probe.l_type != F_UNLCK;
    // At most 4096 bytes are taken; the rest of a longer text is left out.
    char text[4096];
    const ssize_t count = held ? ::pread(fd, text, sizeof text, 0) : -1;
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    return QString::fromUtf8(text, count).trimmed();
}

void createDirectories()
{
    // The root comes first because the others lie inside it.
    for (const QString &path : {root(), requestsDirectory(), processingDirectory(), jobsDirectory(),
                                cancellationsDirectory()}) {
        // Refused as well: a link in the folder's place, or a folder of another account, which
        // could hand this user's files to whoever can write requests into it.
        if (!makePrivateFolder(path))
            throw QuenlaAutomationFileError(
                QStringLiteral("The automation folder %1 could not be used: it must be a folder of "
                               "this user, not a link.")
                    .arg(path),
                QStringLiteral("not a folder of this user"));
    }
}

void writeDataAtomically(const QByteArray &data, const QString &destination)
{
    // The temporary file lies in the destination's own folder, since a rename cannot cross file
    // systems. The fresh UUID keeps two writers of one destination apart.
    const QFileInfo target(destination);
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              u'.' + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // O_EXCL makes the call fail on an existing name, so no other file is ever opened and
    // overwritten here.
    const int fd = ::open(temporaryName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("%1 could not be written."), destination, errno);
    qsizetype written = 0;
    // write() may take less than it is offered: if 4096 of 10000 bytes go out, the next round
    // starts at byte 4096. Empty data skips the loop and gives an empty file.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Kept before close() and unlink() can change errno. A write of 0 bytes sets no error,
            // so EIO stands in.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporaryName.constData());
            fail(QStringLiteral("%1 could not be written."), destination, error);
        }
        written += n;
    }
    // Syncing before the rename keeps a crash from leaving the new name on unfinished content. The
    // file is closed even when the sync fails, and the sync's error is then the one reported.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        const int error = synced != 0 ? synced : closed;
        ::unlink(temporaryName.constData());
        fail(QStringLiteral("%1 could not be written."), destination, error);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(destination).constData()) != 0)
        fail(QStringLiteral("%1 could not be replaced."), destination, errno);
}

} // namespace QuenlaAutomationProtocol

} // namespace quenla
