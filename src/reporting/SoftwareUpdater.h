#pragma once

#include "foundation/QuenlaError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// One release offered by the update feed.
struct UpdateItem {
    QString title;
    // What people read ("0.2.0") and the build that orders releases ("14").
    QString displayVersion;
    QString version;
    // The release's page, kept only when it is https (or http to this computer).
    std::optional<QUrl> releaseNotes;
    QUrl packageURL;
    qint64 length = 0;
    // The 64-byte Ed25519 signature of the package's bytes.
    QByteArray signature;

    bool operator==(const UpdateItem &) const = default;
};

enum class UpdateCheckKind { userInitiated, scheduled };

// An error of an update cycle, with the errors that caused it.
class UpdateError : public QuenlaError {
public:
    UpdateError(QString domain, int code, QString description, QString recoverySuggestion = {},
                std::shared_ptr<const QuenlaError> underlying = {},
                std::vector<std::shared_ptr<const QuenlaError>> nestedUnderlying = {});

    const QString &recoverySuggestion() const { return m_recoverySuggestion; }
    const std::shared_ptr<const QuenlaError> &underlying() const { return m_underlying; }
    const std::vector<std::shared_ptr<const QuenlaError>> &nestedUnderlying() const
    {
        return m_nestedUnderlying;
    }

private:
    QString m_recoverySuggestion;
    std::shared_ptr<const QuenlaError> m_underlying;
    std::vector<std::shared_ptr<const QuenlaError>> m_nestedUnderlying;
};

// What an updater asks and tells the application during its cycles. Called on the GUI thread.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;

    // An address to use instead of the updater's own `configuredFeed`, or nothing.
    virtual std::optional<QString> feedURLString(const std::optional<QString> &configuredFeed) = 0;
    // Returns to allow the check; throws a QuenlaError to refuse it.
    virtual void mayPerformUpdateCheck(UpdateCheckKind kind) = 0;
    virtual void didFinishUpdateCycle(UpdateCheckKind kind, const QuenlaError *error) = 0;
    virtual void didFindValidUpdate(const UpdateItem &item) = 0;
    virtual void didNotFindUpdate(const QuenlaError &reason) = 0;
    virtual void didAbort(const QuenlaError &error) = 0;
    virtual void didDownloadUpdate(const UpdateItem &item) = 0;
    virtual void didFailToDownloadUpdate(const UpdateItem &item, const QuenlaError &error) = 0;
};

// The software-update machinery behind the update service: it checks a feed on a schedule and
// on request, and fetches what it finds.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    virtual void setDelegate(SoftwareUpdaterDelegate *delegate) = 0;
    // Starts the scheduled checks; an updater that is never started makes none.
    virtual void start() = 0;
    // A check the user asked for; the updater shows its outcome.
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // Seconds between scheduled checks; 0 when none is set.
    virtual qint64 updateCheckInterval() const = 0;
    virtual void setUpdateCheckInterval(qint64 seconds) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
};

} // namespace quenla
