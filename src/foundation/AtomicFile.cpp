#include "foundation/AtomicFile.h"

#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quenla {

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

void writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw AtomicFileError(path,
                              QStringLiteral("cannot create folder %1").arg(info.absolutePath()));

    const QString staging = hiddenTemporarySibling(info.absoluteFilePath());
    QFile file(staging);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AtomicFileError(path, file.errorString(), errno);
    matchFolderPrivacy(file.handle(), staging);
    errno = 0;
    if (file.write(data) != data.size() || !file.flush()) {
        const int systemError = errno;
        const QString reason = file.errorString();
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
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    if (!QFile::copy(path, target))
        return {};
    return target;
}

} // namespace quenla
