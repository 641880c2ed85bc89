#pragma once

#include "reporting/SoftwareUpdater.h"

#include <QString>

#include <functional>

namespace quenla {

// The windows the updater shows, behind an interface that tests answer. Updates are installed by
// the package manager: the last window only shows where the verified package lies.
class UpdatePrompts {
public:
    struct Running {
        QString shortVersion;
        QString build;
    };

    virtual ~UpdatePrompts() = default;

    // `answer` hears true for "Download", false for "Later" (or a window closed otherwise).
    virtual void showUpdateFound(const UpdateItem &update, const Running &running,
                                 std::function<void(bool download)> answer) = 0;
    virtual void showUpdateDownloaded(const UpdateItem &update, const QString &packagePath) = 0;
    virtual void showUpToDate(const Running &running) = 0;
    virtual void showCheckFailed(const QString &description) = 0;
    virtual void showDownloadFailed(const QString &description) = 0;

    static QString foundTitle() { return QStringLiteral("A new version of Quenla is available"); }
    static QString foundMessage(const UpdateItem &update, const Running &running)
    {
        return QStringLiteral("Quenla %1 (build %2) is available. You have %3 (build %4).")
            .arg(update.displayVersion, update.version, running.shortVersion, running.build);
    }
    static QString downloadedTitle(const UpdateItem &update)
    {
        return QStringLiteral("Quenla %1 has been downloaded and verified.")
            .arg(update.displayVersion);
    }
    static QString downloadedMessage()
    {
        return QStringLiteral("Install it with your package manager, then restart Quenla.");
    }
    static QString upToDateTitle() { return QStringLiteral("Quenla is up to date."); }
    static QString upToDateMessage(const Running &running)
    {
        return QStringLiteral("You have the newest version, %1 (build %2).")
            .arg(running.shortVersion, running.build);
    }
    static QString checkFailedTitle() { return QStringLiteral("The update check failed."); }
    static QString downloadFailedTitle()
    {
        return QStringLiteral("The update could not be downloaded.");
    }
};

} // namespace quenla
