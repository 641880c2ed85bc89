/*
 * Manages one symbolic link in the user's home that leads to the command-line client.
 * isInstalled() compares the link's destination with the client's path as text, while install()
 * decides whether whatever occupies the place may be replaced and then swaps in a new link. The
 * versions without parameters supply the real paths, and the others do the work on any pair of
 * paths. Failures leave as exceptions: InstallError for a refusal, QuenlaError for a failed system
 * call.
 */
#include "automation/QuenlaCLIInstallService.h"

#include "foundation/AppPaths.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace quenla::QuenlaCLIInstallService {

namespace {

// Where any copy of the program keeps its client.
const QString kOlderInstallMarker = QStringLiteral("/libexec/quenla/quenla");

// Gives the destination exactly as stored in the link, possibly relative and possibly dangling.
// Anything that is not a link gives nothing.
std::optional<QString> linkDestination(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    QByteArray target(PATH_MAX, '\0');
    // readlink() adds no terminator and cuts a long destination silently, so a result that fills
    // the whole buffer is rejected as possibly incomplete.
    const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return QFile::decodeName(target);
}

// Takes the error number as a value, because later calls may overwrite errno. Code 3 follows the 1
// and 2 of InstallError::Kind.
[[noreturn]] void failWith(const QString &what, int error)
{
    throw QuenlaError(QStringLiteral("QuenlaCLIInstallService"), 3, what,
                      QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

InstallError::InstallError(Kind kind, QString description)
    : QuenlaError(QStringLiteral("QuenlaCLIInstallService.InstallError"), int(kind),
                  std::move(description))
    , m_kind(kind)
{
}

InstallError InstallError::existingFile(const QString &linkPath)
{
    return InstallError(Kind::existingFile,
                        QStringLiteral("A different file already exists at %1. Move it before "
                                       "installing the Quenla CLI.")
                            .arg(linkPath));
}

InstallError InstallError::helperMissing()
{
    return InstallError(Kind::helperMissing,
                        QStringLiteral("The Quenla CLI is missing from this app build. Reinstall "
                                       "Quenla and try again."));
}

QString linkPath()
{
    return QDir::homePath() + QStringLiteral("/.local/bin/quenla");
}

QString toolPath()
{
    return AppPaths::helperDirectory() + QStringLiteral("/quenla");
}

bool isInstalled()
{
    return isInstalled(linkPath(), toolPath());
}

bool isInstalled(const QString &link, const QString &tool)
{
    // This test follows the link, so a dangling one counts as not installed.
    if (!QFileInfo::exists(link))
        return false;
    const std::optional<QString> destination = linkDestination(link);
    if (!destination)
        return false;
    // A relative destination is relative to the link's own folder.
    const QString resolved =
        QDir::cleanPath(QDir(QFileInfo(link).absolutePath()).absoluteFilePath(*destination));
    // For example, `../../opt/quenla` in /home/u/.local/bin resolves to /home/u/opt/quenla.
    // Further links along either path are not followed.
    return resolved == QDir::cleanPath(tool);
}

void install()
{
    install(linkPath(), toolPath());
}

void install(const QString &link, const QString &tool)
{
    // Checked before anything on disk is touched, so a missing client leaves an existing link as
    // it was.
    if (!QFileInfo(tool).isFile() || !QFileInfo(tool).isExecutable())
        throw InstallError::helperMissing();
    const QString folder = QFileInfo(link).absolutePath();
    if (!QDir().mkpath(folder))
        failWith(QStringLiteral("The folder %1 could not be created.").arg(folder), errno);
    // Tested without following links: a link left by a removed copy is still ours to replace.
    struct stat info {};
    if (::lstat(QFile::encodeName(link).constData(), &info) == 0) {
        // The stored text decides: /opt/a/libexec/quenla/quenla may be replaced, while
        // /usr/bin/quenla or a regular file is refused.
        const std::optional<QString> destination = linkDestination(link);
        if (!destination || !destination->endsWith(kOlderInstallMarker))
            throw InstallError::existingFile(link);
    }
    // Made beside the old link and renamed over it, so that the name is never missing.
    const QString staged = folder + QStringLiteral("/.quenla.") + uuidText(QUuid::createUuid()) +
                           QStringLiteral(".tmp");
    const QByteArray stagedName = QFile::encodeName(staged);
    if (::symlink(
            QFile::encodeName(QDir::cleanPath(QFileInfo(tool).absoluteFilePath())).constData(),
            stagedName.constData()) != 0)
        failWith(QStringLiteral("The link %1 could not be made.").arg(link), errno);
    // rename() replaces the old link itself, not the file it leads to, and stays on one file
    // system because both names share a folder.
    if (::rename(stagedName.constData(), QFile::encodeName(link).constData()) != 0) {
        // Saved first, since unlink() may change errno.
        const int error = errno;
        ::unlink(stagedName.constData());
        failWith(QStringLiteral("The link %1 could not be made.").arg(link), error);
    }
}

} // namespace quenla::QuenlaCLIInstallService
