#pragma once

#include "foundation/TaskScope.h"
#include "reporting/ServiceRequest.h"
#include "reporting/SoftwareUpdater.h"
#include "reporting/UpdatePrompts.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace quenla {

class DefaultsStore;

// This platform's updater. The package manager installs programs on Linux, so it checks a signed
// feed on a schedule and on request, downloads a newer release's package and verifies its
// signature against the key built into the program, and then shows where the verified file lies.
// Nothing it downloads is ever opened, run or installed.
class FeedUpdater : public QObject, public SoftwareUpdater {
    Q_OBJECT

public:
    static constexpr const char *kAutomaticChecksKey = "com.quenla.updates.automaticChecks";
    static constexpr const char *kAutomaticDownloadsKey = "com.quenla.updates.automaticDownloads";
    static constexpr const char *kCheckIntervalKey = "com.quenla.updates.checkInterval";
    static constexpr const char *kLastCheckDateKey = "com.quenla.updates.lastCheckDate";
    static constexpr const char *kErrorDomain = "FeedUpdater";
    static constexpr std::chrono::milliseconds kFirstCheckDelay{30000};

    struct Dependencies {
        DefaultsStore &defaults;
        ServiceRequest::SessionSource session;
        // The feed's resolved address; nothing when none is configured.
        std::optional<QUrl> feed;
        // The raw 32-byte Ed25519 key that packages are signed with; empty when none is built in.
        QByteArray publicKey;
        // Where packages are downloaded to (made 0700).
        QString downloadFolder;
        QString shortVersion;
        QString build;
        UpdatePrompts &prompts;
        // How long after start the first scheduled check waits.
        std::chrono::milliseconds firstCheckDelay = kFirstCheckDelay;
    };

    explicit FeedUpdater(Dependencies dependencies, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // $XDG_CACHE_HOME/Quenla/Updates.
    static QString defaultDownloadFolder();
    // The key built into this program (empty in a build without one).
    static QByteArray builtInPublicKey();
    // The feed address built into this program, which the defaults key
    // "com.quenla.updateFeedURL" replaces (empty in a build without one).
    static QString builtInFeedURL();

    // A feed address and a key: without both nothing is ever checked.
    bool isConfigured() const;
    // When the next scheduled check is due; nothing while none is scheduled.
    std::optional<QDateTime> nextScheduledCheck() const;
    bool isDownloading() const { return m_downloading; }

    // SoftwareUpdater.
    void setDelegate(SoftwareUpdaterDelegate *delegate) override { m_delegate = delegate; }
    void start() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    qint64 updateCheckInterval() const override;
    void setUpdateCheckInterval(qint64 seconds) override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;

signals:
    // A check ended (found, up to date or failed); a download ended. For tests and the pane.
    void checkFinished();
    void downloadFinished(bool verified);

private:
    enum class Slot { check, download };

    void reschedule();
    void onScheduleTimer();
    QCoro::Task<void> runCheck(UpdateCheckKind kind, CancellationToken cancel);
    void download(const UpdateItem &item, bool userAsked);
    QCoro::Task<void> runDownload(UpdateItem item, bool userAsked, CancellationToken cancel);
    QCoro::Task<QString> fetchPackage(const UpdateItem &item, CancellationToken cancel);
    void removeLeftovers(const QString &keep) const;
    qint64 effectiveInterval() const;
    UpdatePrompts::Running running() const { return {m_shortVersion, m_build}; }

    DefaultsStore &m_defaults;
    ServiceRequest::SessionSource m_session;
    std::optional<QUrl> m_feed;
    QByteArray m_publicKey;
    QString m_downloadFolder;
    QString m_shortVersion;
    QString m_build;
    UpdatePrompts &m_prompts;
    std::chrono::milliseconds m_firstCheckDelay;
    SoftwareUpdaterDelegate *m_delegate = nullptr;
    bool m_started = false;
    QDateTime m_startedAt;
    bool m_checking = false;
    bool m_downloading = false;
    std::optional<QDateTime> m_nextCheck;
    std::optional<QDateTime> m_lastScheduledAttempt;
    QTimer m_scheduleTimer;
    TaskScope m_tasks;
};

} // namespace quenla
