#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quenla {

// Shows a file selected in the user's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString &path) = 0;
};

// Asks the desktop's file manager through the freedesktop FileManager1 "ShowItems" call; when no
// file manager answers (no session bus, no such service, an error or no reply in time), the
// folder that holds the file is opened instead.
class FreedesktopFileRevealer : public FileRevealer {
public:
    using FolderOpener = std::function<bool(const QUrl &)>;
    using BusConnector = std::function<QDBusConnection()>;

    // The session bus is connected to on the first reveal, not here: every window makes a
    // revealer while it builds, and connecting would hold up its first frame until the bus
    // answered (or until one was started where none runs).
    explicit FreedesktopFileRevealer(BusConnector connect = &QDBusConnection::sessionBus,
                                     FolderOpener openFolder = {});
    FreedesktopFileRevealer(QDBusConnection connection, FolderOpener openFolder);

    void reveal(const QString &path) override;

    static constexpr int kReplyTimeoutMs = 3000;

private:
    QDBusConnection &connection();

    BusConnector m_connect;
    std::optional<QDBusConnection> m_connection;
    FolderOpener m_openFolder;
};

} // namespace quenla
