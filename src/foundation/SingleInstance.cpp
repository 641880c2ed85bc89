#include "foundation/SingleInstance.h"

#include "foundation/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace quenla {

namespace {
constexpr int kConnectTimeoutMs = 500;
const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");

QString runtimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isWritable())
        folder = QDir::tempPath();
    return folder;
}
} // namespace

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent)
{
    if (key.isEmpty())
        key = AppPaths::supportDirectory();
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_socketPath = QDir(runtimeFolder())
                       .filePath(QStringLiteral("quenla-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(hash)));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    // Two launches at the same moment: the lock lets exactly one of them become primary.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(3000))
        return !notifyRunningInstance();

    if (notifyRunningInstance())
        return false;

    // Nobody answers: a socket left behind by a crashed process is removed.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        return true; // run without the guard rather than not at all
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("raise"))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

bool SingleInstance::notifyRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kRaiseMessage);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

} // namespace quenla
