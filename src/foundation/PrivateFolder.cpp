/*
 * Creates folders that only the user can enter and takes group and other access from files already
 * on disk. New files follow their folder: matchFolderPrivacy asks isPrivateFolder about the parent
 * and changes the mode only when that is private. Most of the changes to existing entries are
 * limited to those the user owns, and failures there are passed over silently; only
 * makePrivateFolder reports one.
 */
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The missing folders are made from the top down, each 0700 from the start: a parent made
    // with the umask's mode would let others see what the folder holds.
    QStringList missing;
    // Walks up to the nearest existing ancestor. A dangling link does not count as existing, so it
    // is tested separately and also ends the walk.
    for (QString folder = QDir::cleanPath(QDir(path).absolutePath());
         !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();) {
        missing.prepend(folder);
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    for (const QString &folder : missing) {
        // EEXIST is accepted because another process may create the folder after the check above.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat does not follow links, so a link in the folder's place is refused even when it points
    // to a folder of ours.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}

void makeFilesPrivate(const QString &folder)
{
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    // On success the stream takes over the descriptor, and closedir closes it.
    DIR *directory = ::fdopendir(folderFd);
    if (!directory) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(directory)) {
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Masking with 0700 keeps the owner's bits: 0644 becomes 0600, 0755 becomes 0700.
        if (S_ISREG(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) != 0)
            ::fchmodat(folderFd, entry->d_name, info.st_mode & 0700, 0);
    }
    ::closedir(directory);
}

bool isPrivateFolder(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & 077) == 0;
}

void matchFolderPrivacy(int fd, const QString &path)
{
    if (fd >= 0 && isPrivateFolder(QFileInfo(path).absolutePath()))
        ::fchmod(fd, 0600);
}

void matchFolderPrivacy(const QString &path)
{
    if (isPrivateFolder(QFileInfo(path).absolutePath()))
        ::chmod(QFile::encodeName(path).constData(), 0600);
}

void makeFilePrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) == 0)
        return;
    ::chmod(name.constData(), info.st_mode & 0700);
}

namespace {
int takeOthersAccess(const char *path, const struct stat *info, int kind, struct FTW *)
{
    // FTW_PHYS reports links as FTW_SL, which matches none of these kinds.
    if ((kind == FTW_F || kind == FTW_D || kind == FTW_DP) && info->st_uid == ::getuid() &&
        (info->st_mode & 077) != 0)
        ::chmod(path, info->st_mode & 07700);
    // A non-zero result would end the walk.
    return 0;
}
} // namespace

void makeTreePrivate(const QString &root)
{
    ::nftw(QFile::encodeName(root).constData(), takeOthersAccess, 32, FTW_PHYS);
}

// Call this before the process is started, since the modifier is applied at the start.
void keepChildFilesPrivate(QProcess &process)
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([] { ::umask(077); });
}

} // namespace quenla
