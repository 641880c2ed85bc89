#include "workspace/history/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace quenla {

FreedesktopFileRevealer::FreedesktopFileRevealer(QDBusConnection connection,
                                                 FolderOpener openFolder)
    : m_connection(std::move(connection))
    , m_openFolder(openFolder ? std::move(openFolder) : FolderOpener([](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    }))
{
}

void FreedesktopFileRevealer::reveal(const QString &path)
{
    const QFileInfo file(path);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    const FolderOpener openFolder = m_openFolder;
    if (!m_connection.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kReplyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder, folder](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             openFolder(folder);
                         finished->deleteLater();
                     });
}

} // namespace quenla
