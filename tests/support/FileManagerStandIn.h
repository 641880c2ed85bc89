#pragma once

// Header-only: only the test programs that link Qt D-Bus include it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>

namespace quenla::test {

// A stand-in desktop file manager for a private session bus: it answers the freedesktop
// FileManager1 "ShowItems" call and keeps the URIs it was asked to show, in order.
class FileManagerStandIn : public QDBusVirtualObject {
public:
    QStringList shown;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1") ||
            message.member() != QStringLiteral("ShowItems") || message.arguments().size() != 2)
            return false;
        shown << message.arguments().at(0).toStringList();
        connection.send(message.createReply());
        return true;
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method "
                              "name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/><arg "
                              "type=\"s\" direction=\"in\"/></method></interface>");
    }
};

// A session bus of the test's own: a dbus-daemon on a private address, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    bool isRunning() const { return !m_address.isEmpty(); }
    const QString &address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace quenla::test
