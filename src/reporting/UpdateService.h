#pragma once

#include "reporting/SoftwareUpdater.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace quenla {

class DefaultsStore;

// The application's one gateway to its software updater: it starts the updater at launch unless
// an organisation forbids updates ("DisableAutomaticUpdates" forced to true), answers the
// updater's questions, turns what it reports into the values the Updates pane shows, and writes
// every step and every error of a cycle to the log. Lives on the GUI thread.
class UpdateService : public QObject, public SoftwareUpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(
        bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QDateTime lastCheckDate READ lastCheckDateValue NOTIFY lastCheckDateChanged)

public:
    static constexpr const char *kManagedKey = "DisableAutomaticUpdates";
    static constexpr qint64 kDefaultCheckInterval = 86400;
    static constexpr const char *kManagedDomain = "com.quenla.managed";
    static constexpr int kMaximumErrorDepth = 16;

    struct Dependencies {
        DefaultsStore &defaults;
        SoftwareUpdater &updater;
        // The running version and build; "Unknown" stands for an empty one.
        QString shortVersion;
        QString build;
    };

    explicit UpdateService(Dependencies dependencies, QObject *parent = nullptr);
    ~UpdateService() override;

    // Made afresh at every use: the policy file is read again when it changed.
    bool isManaged() const;

    void checkForUpdates();
    bool canCheckForUpdates() const;
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    bool updateAvailable() const { return m_updateAvailable; }
    std::optional<QDateTime> lastCheckDate() const { return m_lastCheckDate; }
    // "Never", or a phrase such as "5 minutes ago" measured from `now`.
    QString lastCheckDateFormatted(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    bool automaticUpdateChecks() const;
    void setAutomaticUpdateChecks(bool on);
    bool automaticDownloads() const;
    void setAutomaticDownloads(bool on);
    QString currentVersion() const { return m_shortVersion; }
    QString currentBuild() const { return m_build; }

    // The feed to use instead of `feed`: an Intel build's feed when the process runs translated is
    // steered to the Apple-silicon one of the same folder. This platform never runs translated.
    static std::optional<QString> feedURLOverride(const std::optional<QString> &feed,
                                                  bool translated);
    // Writes `error` and the chain of its underlying errors, two spaces deeper per level, at most
    // kMaximumErrorDepth levels.
    static void logNSError(const QuenlaError &error, const QString &context, int depth);
    static UpdateError refusal();

    // SoftwareUpdaterDelegate.
    std::optional<QString> feedURLString(const std::optional<QString> &configuredFeed) override;
    void mayPerformUpdateCheck(UpdateCheckKind kind) override;
    void didFinishUpdateCycle(UpdateCheckKind kind, const QuenlaError *error) override;
    void didFindValidUpdate(const UpdateItem &item) override;
    void didNotFindUpdate(const QuenlaError &reason) override;
    void didAbort(const QuenlaError &error) override;
    void didDownloadUpdate(const UpdateItem &item) override;
    void didFailToDownloadUpdate(const UpdateItem &item, const QuenlaError &error) override;

signals:
    void isCheckingForUpdatesChanged();
    void updateAvailableChanged();
    void lastCheckDateChanged();

private:
    QDateTime lastCheckDateValue() const { return m_lastCheckDate.value_or(QDateTime()); }
    void setCheckingForUpdates(bool checking);
    void setUpdateAvailable(bool available);
    void refreshLastCheckDate();
    static void logUpdateError(const QuenlaError &error, const QString &context);

    DefaultsStore &m_defaults;
    SoftwareUpdater &m_updater;
    QString m_shortVersion;
    QString m_build;
    bool m_isCheckingForUpdates = false;
    bool m_updateAvailable = false;
    std::optional<QDateTime> m_lastCheckDate;
};

} // namespace quenla
