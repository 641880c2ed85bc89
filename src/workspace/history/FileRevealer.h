#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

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

    explicit FreedesktopFileRevealer(QDBusConnection connection = QDBusConnection::sessionBus(),
                                     FolderOpener openFolder = {});

    void reveal(const QString &path) override;

    static constexpr int kReplyTimeoutMs = 3000;

private:
    QDBusConnection m_connection;
    FolderOpener m_openFolder;
};

} // namespace quenla
