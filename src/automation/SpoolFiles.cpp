/*
 * Lists, reads, moves and locks the files of the automation spool with direct system calls, since
 * each step depends on flags and error codes. A caller gets the waiting requests from
 * listRequestFiles(), claims one with moveWithoutReplacing() and loads it through a reader that
 * checks the opened descriptor, not the name. Failures come back as empty results, false or -1. A
 * lock lives as long as its descriptor, which takeLock() and holdRefusal() hand to the caller for
 * releaseLock().
 */
#include "automation/SpoolFiles.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla::spool {

namespace {

// Joins both parts into one number that can be compared: 2 s and 5 ns give 2000000005.
qint64 nanoseconds(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The test is case-sensitive: "a.json" passes, "a.JSON" does not. The leading dot keeps out hidden
// files still being written.
bool isRequestName(const char *name)
{
    const QByteArray text(name);
    return !text.startsWith('.') && text.endsWith(".json") && text.size() > 5;
}

} // namespace

std::vector<Entry> listRequestFiles(const QString &folder)
{
    std::vector<Entry> entries;
    const QByteArray folderName = QFile::encodeName(folder);
    const int folderFd =
        ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folderFd < 0)
        return entries;
    // From here the stream owns the descriptor, and closedir() closes it; only when fdopendir()
    // fails must it be closed by hand.
    DIR *directory = ::fdopendir(folderFd);
    if (!directory) {
        ::close(folderFd);
        return entries;
    }
    const uid_t user = ::getuid();
    while (const dirent *item = ::readdir(directory)) {
        if (!isRequestName(item->d_name))
            continue;
        // Looked up relative to the open folder, so a folder renamed meanwhile does not mix two
        // places. A file that has gone since readdir() is passed over.
        struct statx info {};
        if (::statx(folderFd, item->d_name, AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_UID | STATX_INO | STATX_MTIME | STATX_BTIME, &info) != 0)
            continue;
        if (!S_ISREG(info.stx_mode) || info.stx_uid != user)
            continue;
        Entry entry;
        entry.name = QFile::decodeName(item->d_name);
        entry.path = folder + u'/' + entry.name;
        // Major number in the upper half, minor in the lower: 8 and 1 give 34359738369. Together
        // with the inode this identifies a file whatever its name.
        entry.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
        entry.inode = info.stx_ino;
        if (info.stx_mask & STATX_MTIME)
            entry.modifiedNs = nanoseconds(info.stx_mtime);
        if (info.stx_mask & STATX_BTIME)
            entry.createdNs = nanoseconds(info.stx_btime);
        else if (info.stx_mask & STATX_MTIME)
            entry.createdNs = entry.modifiedNs;
        entries.push_back(std::move(entry));
    }
    ::closedir(directory);
    // Sorted because readdir() promises no order. Names break ties, so equal times still give the
    // same order at each call.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const qint64 left = a.createdNs.value_or(std::numeric_limits<qint64>::min());
        const qint64 right = b.createdNs.value_or(std::numeric_limits<qint64>::min());
        if (left != right)
            return left < right;
        return a.name < b.name;
    });
    return entries;
}

namespace {

// The checks use fstat() on the open descriptor, so a file swapped in under the name afterwards
// changes nothing.
std::optional<QByteArray> readFile(const QString &path, bool ownedOnly)
{
    // Non-blocking, so that a FIFO left under a request's name cannot hold the window.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (ownedOnly ? O_NOFOLLOW : 0));
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (ownedOnly && info.st_uid != ::getuid()) || info.st_size > kMaximumFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    // One byte more than the size leaves room for the read that reports the end: 100 bytes get a
    // buffer of 101, and the second read returns 0 without growing it.
    data.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        // A full buffer means the file grew while it was read. It doubles, say from 101 to 202, up
        // to one byte past the limit; filling that too proves the file too large.
        if (filled == data.size()) {
            if (data.size() > kMaximumFileSize) {
                ::close(fd);
                return std::nullopt;
            }
            data.resize(std::min<qsizetype>(data.size() * 2, kMaximumFileSize + 1));
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > kMaximumFileSize)
        return std::nullopt;
    data.truncate(filled);
    return data;
}

} // namespace

std::optional<QByteArray> readOwnFile(const QString &path)
{
    return readFile(path, true);
}

std::optional<QByteArray> readRegularFile(const QString &path)
{
    return readFile(path, false);
}

bool moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    // Only a missing flag or system call leads to the second way. An existing target reports
    // another error and ends here.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link refuses an existing name just the same.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    // With the old name stuck, the new one is taken back, so that the file does not stay under
    // both.
    if (::unlink(source.constData()) != 0) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}

bool removeFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Opened for writing because a write lock demands it. The zeroed structure covers the file from
// its start to any later end, and F_OFD_SETLK fails at once instead of waiting.
int takeLock(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int holdRefusal(const QString &path, const QString &sentence)
{
    const int fd = takeLock(path);
    if (fd < 0)
        return -1;
    // Written only once the lock is held, so another program's sentence is not wiped. A failed
    // write closes the descriptor and thereby drops the lock.
    const QByteArray bytes = sentence.toUtf8();
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != ssize_t(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The hook holds a weak pointer and so does not keep this object alive. The queued call means that
// fired() is not emitted inside the cancelling call, even on the same thread.
int Wakeup::fireWhenCancelled(const CancellationToken &token)
{
    QPointer<Wakeup> self(this);
    return token.onCancel([self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    emit self->fired();
            },
            Qt::QueuedConnection);
    });
}

// Closing the descriptor lets the lock go; the file itself stays. A -1 from a failed takeLock()
// may be passed in.
void releaseLock(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace quenla::spool
