/*
 * Stands between the updater and the application: it passes requests on to the updater and, as its
 * delegate, turns the reports of a cycle into flags, a last-check date and log lines. Under a
 * managed policy, requests are withheld and checks refused. State changes from those reports are
 * queued to the event loop, so they land after the updater's call has returned and in the order
 * they were reported. The setters at the end signal only real changes.
 */
#include "reporting/UpdateService.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/RelativeTime.h"
#include "reporting/AppInfo.h"

#include <QMetaObject>

namespace quenla {

namespace {

constexpr const char *kIntelFeedSuffix = "/appcast-intel.xml";
constexpr const char *kIntelFeedName = "appcast-intel.xml";
constexpr const char *kFeedName = "appcast.xml";

// A copy that keeps the whole chain of an UpdateError, for a log line written later.
std::shared_ptr<const QuenlaError> keep(const QuenlaError &error)
{
    // Copying an UpdateError as a plain QuenlaError would slice off its recovery suggestion and
    // its causes.
    if (const auto *update = dynamic_cast<const UpdateError *>(&error))
        return std::make_shared<UpdateError>(*update);
    return std::make_shared<QuenlaError>(error);
}

} // namespace

UpdateService::UpdateService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_updater(dependencies.updater)
    , m_shortVersion(AppInfo::orFallback(dependencies.shortVersion, QStringLiteral("Unknown")))
    , m_build(AppInfo::orFallback(dependencies.build, QStringLiteral("Unknown")))
{
    // Set before `start`, so that a check begun at once already finds its delegate and can be
    // refused.
    m_updater.setDelegate(this);
    // A managed installation never starts the updater in this run, whatever happens later.
    if (!isManaged())
        m_updater.start();
    // 0 means that no interval was set; one chosen earlier is left alone.
    if (m_updater.updateCheckInterval() == 0)
        m_updater.setUpdateCheckInterval(kDefaultCheckInterval);
    m_lastCheckDate = m_updater.lastUpdateCheckDate();
}

UpdateService::~UpdateService()
{
    // The updater may outlive this service and must not keep a pointer to it.
    m_updater.setDelegate(nullptr);
}

bool UpdateService::isManaged() const
{
    // Refreshed at each call, so a policy that changes during the run takes effect at the next
    // question. The value must be both forced and true: one that is merely stored does not make
    // the installation managed.
    m_defaults.refreshManagedValues();
    const QString key = QString::fromLatin1(kManagedKey);
    return m_defaults.isForced(key) && m_defaults.storedBoolean(key) == true;
}

UpdateError UpdateService::refusal()
{
    return UpdateError(QString::fromLatin1(kManagedDomain), 1,
                       QStringLiteral("Updates are managed by your organization."));
}

void UpdateService::checkForUpdates()
{
    if (!canCheckForUpdates()) {
        qCCritical(lcUpdateService) << "Cannot check for updates right now "
                                       "(canCheckForUpdates=false)";
        return;
    }
    qCInfo(lcUpdateService).noquote() << QStringLiteral("Starting interactive update check (v%1 "
                                                        "build %2)")
                                             .arg(currentVersion(), currentBuild());
    // Raised before the updater is called. Even if a report arrives during that call, the step
    // that lowers the flag is queued and so runs afterwards.
    setCheckingForUpdates(true);
    m_updater.checkForUpdates();
}

bool UpdateService::canCheckForUpdates() const
{
    return !isManaged() && m_updater.canCheckForUpdates();
}

QString UpdateService::lastCheckDateFormatted(const QDateTime &now) const
{
    if (!m_lastCheckDate)
        return QStringLiteral("Never");
    return relativeTimePhrase(*m_lastCheckDate, now, RelativeTimeStyle::full);
}

bool UpdateService::automaticUpdateChecks() const
{
    // A managed installation reads as off, but the updater's own setting is masked rather than
    // changed, and it shows again once the policy is lifted.
    return !isManaged() && m_updater.automaticallyChecksForUpdates();
}

void UpdateService::setAutomaticUpdateChecks(bool on)
{
    // Under a policy the change is dropped without a word, so a caller should read the value back.
    if (!isManaged())
        m_updater.setAutomaticallyChecksForUpdates(on);
}

bool UpdateService::automaticDownloads() const
{
    return !isManaged() && m_updater.automaticallyDownloadsUpdates();
}

void UpdateService::setAutomaticDownloads(bool on)
{
    if (!isManaged())
        m_updater.setAutomaticallyDownloadsUpdates(on);
}

std::optional<QString> UpdateService::feedURLOverride(const std::optional<QString> &feed,
                                                      bool translated)
{
    // The suffix includes the slash, so "/my-appcast-intel.xml" does not match. For
    // "/dl/appcast-intel.xml" the 17 characters of the name are cut and the result is
    // "/dl/appcast.xml".
    if (!translated || !feed || !feed->endsWith(QLatin1String(kIntelFeedSuffix)))
        return std::nullopt;
    return feed->left(feed->size() - qsizetype(qstrlen(kIntelFeedName))) + QLatin1String(kFeedName);
}

std::optional<QString> UpdateService::feedURLString(const std::optional<QString> &configuredFeed)
{
    // With `translated` false the answer is nothing, which leaves the updater on its configured
    // feed.
    return feedURLOverride(configuredFeed, false);
}

void UpdateService::mayPerformUpdateCheck(UpdateCheckKind)
{
    // Covers scheduled checks too, including those of an updater that was started before the
    // policy came into force.
    if (isManaged())
        throw refusal();
}

void UpdateService::didFinishUpdateCycle(UpdateCheckKind, const QuenlaError *error)
{
    // The error belongs to the caller and may be gone when the queued step runs, so a copy travels
    // with it. Passing `this` as the context drops the step if the service is destroyed first.
    const std::shared_ptr<const QuenlaError> chained = error ? keep(*error) : nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, chained] {
            setCheckingForUpdates(false);
            refreshLastCheckDate();
            if (chained)
                logUpdateError(*chained, QStringLiteral("Update cycle finished with error"));
            else
                qCInfo(lcUpdateService) << "Update cycle finished successfully";
        },
        Qt::QueuedConnection);
}

void UpdateService::didFindValidUpdate(const UpdateItem &item)
{
    QMetaObject::invokeMethod(
        this,
        [this, item] {
            // The checking flag stays up here; the end of the cycle lowers it.
            setUpdateAvailable(true);
            qCInfo(lcUpdateService).noquote() << QStringLiteral("Update available: v%1 (build %2)")
                                                     .arg(item.displayVersion, item.version);
        },
        Qt::QueuedConnection);
}

void UpdateService::didNotFindUpdate(const QuenlaError &reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, kept = keep(reason)] {
            // Withdraws an update announced by an earlier check. If the end of the cycle is
            // reported as well, the flag and the date are already settled and do not signal twice.
            setUpdateAvailable(false);
            setCheckingForUpdates(false);
            refreshLastCheckDate();
            logUpdateError(*kept, QStringLiteral("No update found with error"));
        },
        Qt::QueuedConnection);
}

void UpdateService::didAbort(const QuenlaError &error)
{
    QMetaObject::invokeMethod(
        this,
        [this, kept = keep(error)] {
            // An abort says nothing about what the feed holds, so the availability flag keeps its
            // value.
            setCheckingForUpdates(false);
            logUpdateError(*kept, QStringLiteral("Update aborted with error"));
        },
        Qt::QueuedConnection);
}

void UpdateService::didDownloadUpdate(const UpdateItem &item)
{
    qCInfo(lcUpdateService).noquote()
        << QStringLiteral("Downloaded update: v%1").arg(item.displayVersion);
}

void UpdateService::didFailToDownloadUpdate(const UpdateItem &item, const QuenlaError &error)
{
    logNSError(error, QStringLiteral("Failed to download update v") + item.displayVersion, 0);
}

void UpdateService::logUpdateError(const QuenlaError &error, const QString &context)
{
    logNSError(error, context, 0);
}

void UpdateService::logNSError(const QuenlaError &error, const QString &context, int depth)
{
    // A chain that loops or runs deep must not take the log (or the stack) with it.
    if (depth >= kMaximumErrorDepth)
        return;
    // Two blanks per level: a cause of a cause, at depth 2, is indented by four.
    const QString indent(depth * 2, u' ');
    // All five values go into one `arg` call, which fills them in a single pass, so a "%2" inside
    // a description stays as it is.
    qCCritical(lcUpdateService).noquote()
        << QStringLiteral("%1%2 [%3:%4] %5")
               .arg(indent, context, error.domain(), QString::number(error.code()),
                    error.description());
    const auto *update = dynamic_cast<const UpdateError *>(&error);
    // A plain QuenlaError has no causes to follow, so the descent ends here.
    if (!update)
        return;
    if (!update->recoverySuggestion().isEmpty())
        qCCritical(lcUpdateService).noquote() << QStringLiteral("%1recovery suggestion: %2")
                                                     .arg(indent, update->recoverySuggestion());
    if (update->underlying())
        logNSError(*update->underlying(), QStringLiteral("underlying error"), depth + 1);
    for (const auto &nested : update->nestedUnderlying()) {
        if (nested)
            logNSError(*nested, QStringLiteral("nested underlying error"), depth + 1);
    }
}

void UpdateService::setCheckingForUpdates(bool checking)
{
    if (m_isCheckingForUpdates == checking)
        return;
    // Stored before the signal, so that a slot reading the flag sees the new value.
    m_isCheckingForUpdates = checking;
    emit isCheckingForUpdatesChanged();
}

void UpdateService::setUpdateAvailable(bool available)
{
    if (m_updateAvailable == available)
        return;
    m_updateAvailable = available;
    emit updateAvailableChanged();
}

void UpdateService::refreshLastCheckDate()
{
    const std::optional<QDateTime> date = m_updater.lastUpdateCheckDate();
    // Both sides are optional, so the first check ever, from no date to a date, counts as a
    // change.
    if (date == m_lastCheckDate)
        return;
    m_lastCheckDate = date;
    emit lastCheckDateChanged();
}

} // namespace quenla
