/*
 * Shows a file in the desktop's file manager over D-Bus without waiting for the reply, and opens
 * the containing folder instead when the bus is not connected or the call ends in an error. The
 * first reveal makes the bus connection, and later ones reuse it.
 */
#include "workspace/history/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

#include <utility>

namespace quenla {

FreedesktopFileRevealer::FreedesktopFileRevealer(BusConnector connect, FolderOpener openFolder)
    : m_connect(std::move(connect))
    , m_openFolder(openFolder ? std::move(openFolder) : FolderOpener([](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    }))
{
}

FreedesktopFileRevealer::FreedesktopFileRevealer(QDBusConnection connection,
                                                 FolderOpener openFolder)
    : FreedesktopFileRevealer([connection] { return connection; }, std::move(openFolder))
{
}

QDBusConnection &FreedesktopFileRevealer::connection()
{
    // The exchange leaves m_connect empty, so the connector runs once; clearing m_connection later
    // would make the next call invoke an empty function.
    if (!m_connection)
        m_connection = std::exchange(m_connect, nullptr)();
    return *m_connection;
}

void FreedesktopFileRevealer::reveal(const QString &path)
{
    const QFileInfo file(path);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    // The reply handler captures copies of the opener and folder instead of this, so the fallback
    // still works if the revealer is destroyed before the reply arrives.
    const FolderOpener openFolder = m_openFolder;
    QDBusConnection &bus = connection();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder, folder](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             openFolder(folder);
                         // The watcher has no parent, so this is what frees it.
                         finished->deleteLater();
                     });
}

} // namespace quenla
