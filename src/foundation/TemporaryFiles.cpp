/*
 * Removes old hidden temporary files from a queue folder and from the folders remembered as export
 * targets. rememberExportFolder() keeps those folders in a text file, one per line, newest first;
 * sweepStudioTemporaryFiles() reads the list back and sweeps each folder. A file goes only if its
 * name fits the pattern and it is a regular file of this user that is old enough.
 */
#include "foundation/TemporaryFiles.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

namespace {

constexpr int kRememberedFolderLimit = 32;

QString exportFoldersPath()
{
    return QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("export-folders.txt"));
}

QMutex &exportFoldersLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

bool isHiddenTemporaryName(const QString &name)
{
    // Upper-case hex digits only: .a.txt.01234567-89AB-CDEF-0123-456789ABCDEF.incomplete fits, the
    // same name with lower-case digits does not.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\..+\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.incomplete$"));
    return pattern.match(name).hasMatch();
}

int sweepHiddenTemporaryFiles(const QString &folder, std::chrono::seconds minimumAge)
{
    const QByteArray folderName = QFile::encodeName(folder);
    const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    // From here the stream owns the descriptor and closedir() closes it; only when fdopendir()
    // fails must it be closed by hand.
    DIR *directory = ::fdopendir(folderFd);
    if (!directory) {
        ::close(folderFd);
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.' || !isHiddenTemporaryName(QFile::decodeName(entry->d_name)))
            continue;
        // Looked at and removed relative to the open folder, without following a link.
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // With a minimum of 60 seconds, a file changed 59 seconds ago stays and one changed 60
        // seconds ago goes.
        if (now - info.st_mtime < minimumAge.count())
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

void rememberExportFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (clean.isEmpty())
        return;
    // Held from reading the list to writing it, so that two threads cannot lose each other's
    // entry. rememberedExportFolders() must not take this lock itself: it is not recursive, and
    // the call below would deadlock.
    QMutexLocker locker(&exportFoldersLock());
    QStringList folders = rememberedExportFolders();
    if (!folders.isEmpty() && folders.first() == clean)
        return;
    // A known folder moves to the front instead of appearing twice; a new one added to 32 makes
    // 33, and the last is dropped.
    folders.removeAll(clean);
    folders.prepend(clean);
    while (folders.size() > kRememberedFolderLimit)
        folders.removeLast();
    try {
        // The list names where the user keeps their exports: the support folder is private, so
        // the file written into it is too.
        makePrivateFolder(AppPaths::supportDirectory());
        writeFileAtomically(exportFoldersPath(), folders.join(QLatin1Char('\n')).toUtf8() + '\n');
    } catch (const std::exception &) {
        // Only the later sweep of this folder is lost; the export itself goes on.
    }
}

QStringList rememberedExportFolders()
{
    QFile file(exportFoldersPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList folders;
    // The newline that ends the file yields an empty last piece, which the check below drops.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString folder = QString::fromUtf8(line);
        // Only absolute folders are taken from the file.
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    return folders;
}

void sweepStudioTemporaryFiles(const QString &queueFolder)
{
    if (!queueFolder.isEmpty()) {
        makePrivateFolder(queueFolder);
        makeFilesPrivate(queueFolder);
        sweepHiddenTemporaryFiles(queueFolder);
    }
    for (const QString &folder : rememberedExportFolders())
        sweepHiddenTemporaryFiles(folder);
}

} // namespace quenla
