/*
 * Builds the application's folder paths as strings and creates none of them: the per-user ones
 * from the XDG variables or the home folder, the installed ones relative to the running program.
 */
#include "foundation/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quenla::AppPaths {

namespace {
QString xdgFolder(const char *variable, const QString &fallbackUnderHome)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // A relative value is ignored like an unset one, since it would depend on the current
    // directory.
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::home().filePath(fallbackUnderHome);
}
} // namespace

QString supportDirectory()
{
    return QDir(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("Quenla"));
}

QString configDirectory()
{
    return QDir(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("Quenla"));
}

QString executableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, applicationDirPath() cannot answer, so the kernel's link to
    // the running program is read.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString resourceDirectory()
{
    return QDir::cleanPath(executableDirectory() + QStringLiteral("/../share/quenla"));
}

QString helperDirectory()
{
    return QDir::cleanPath(executableDirectory() + QStringLiteral("/../libexec/quenla"));
}

} // namespace quenla::AppPaths
