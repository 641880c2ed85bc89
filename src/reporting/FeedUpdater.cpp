/*
 * Checks an update feed on a timer or on request and downloads a newer package, keeping it only
 * once its signature verifies. A check runs from checkForUpdates() or onScheduleTimer() through
 * runCheck(), which may lead to download(), runDownload() and fetchPackage(). The flags m_checking
 * and m_downloading keep checks and downloads from overlapping; they are set before a task starts.
 * reschedule() derives the next check from the stored settings and dates, so it is called again
 * after a change to any of them that affects the schedule. The coroutines hold a QPointer to the
 * updater, because it can be destroyed while they are suspended.
 */
#include "reporting/FeedUpdater.h"

#include "foundation/BackgroundPool.h"
#include "foundation/BoundedTransfer.h"
#include "foundation/Dates.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"
#include "reporting/PackageSignature.h"
#include "reporting/ServiceAddress.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUENLA_UPDATE_PUBLIC_KEY
#define QUENLA_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QUENLA_UPDATE_FEED_URL
#define QUENLA_UPDATE_FEED_URL ""
#endif

namespace quenla {

namespace {

constexpr int kTransferTimeoutMs = ServiceRequest::kTransferTimeoutMs;
// A long interval is waited for in steps, so that the timer's range is never exceeded.
constexpr qint64 kLongestWaitMs = qint64(86400) * 1000;

// Builds an error in this class's own domain. The underlying error, when given, keeps the original
// cause next to the text shown to the user.
UpdateError failure(int code, const QString &description,
                    std::shared_ptr<const QuenlaError> underlying = {})
{
    return UpdateError(QString::fromLatin1(FeedUpdater::kErrorDomain), code, description, QString(),
                       std::move(underlying));
}

// What may stand in a package's file name: letters, digits and dots; everything else goes.
QString cleaned(const QString &part)
{
    QString kept;
    for (QChar c : part) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'.')
            kept.append(c);
    }
    return kept;
}

// Must match the names fetchPackage() gives its temporary files, since start() deletes whatever
// this accepts. ".1234.partial" matches; "quenla-1.2-45.deb" does not.
bool isPartialName(const QString &name)
{
    return name.startsWith(u'.') && name.endsWith(QLatin1String(".partial"));
}

// Removes the file it names when it goes out of scope, unless released.
class PartialFile {
public:
    explicit PartialFile(QString path)
        : m_path(std::move(path))
    {
    }
    // Runs on every way out of a download, including exceptions and cancellation. An empty path
    // means release() was called and nothing is deleted.
    ~PartialFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
    // A copy would close the same descriptor and delete the same file a second time.
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    bool create()
    {
        // O_EXCL makes an existing file of that name an error instead of reusing it, and
        // O_NOFOLLOW refuses a link. Mode 0600 leaves access to the owner alone.
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return m_fd >= 0;
    }
    bool write(QByteArrayView bytes)
    {
        qsizetype done = 0;
        // One write() may take only part of the bytes. If 600 of 1000 are taken, the next round
        // starts at offset 600 with 400 left. An interrupted call is repeated, while any other
        // error or a zero result ends in false.
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    bool close()
    {
        // fsync() comes first so that a write error the kernel reports late still fails the
        // download here, before the file is verified and renamed.
        const bool ok = ::fsync(m_fd) == 0 && ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }
    const QString &path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace

FeedUpdater::FeedUpdater(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_session(std::move(dependencies.session))
    , m_feed(std::move(dependencies.feed))
    , m_publicKey(std::move(dependencies.publicKey))
    , m_downloadFolder(std::move(dependencies.downloadFolder))
    , m_shortVersion(std::move(dependencies.shortVersion))
    , m_build(std::move(dependencies.build))
    , m_prompts(dependencies.prompts)
    , m_firstCheckDelay(dependencies.firstCheckDelay)
{
    // Each wait is armed separately by reschedule(), which computes a fresh due time every time.
    m_scheduleTimer.setSingleShot(true);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &FeedUpdater::onScheduleTimer);
}

FeedUpdater::~FeedUpdater() = default;

QString FeedUpdater::defaultDownloadFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Quenla/Updates"));
}

QByteArray FeedUpdater::builtInPublicKey()
{
    const QByteArray text = QByteArrayLiteral(QUENLA_UPDATE_PUBLIC_KEY);
    // Strict decoding turns malformed text into an empty key rather than a partly decoded one, and
    // isConfigured() then refuses it for its length.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

QString FeedUpdater::builtInFeedURL()
{
    return QStringLiteral(QUENLA_UPDATE_FEED_URL);
}

bool FeedUpdater::isConfigured() const
{
    return m_feed.has_value() && m_publicKey.size() == 32;
}

void FeedUpdater::start()
{
    // A second call would move m_startedAt, from which the first check's delay is counted.
    if (m_started)
        return;
    m_started = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    // Downloads a crash cut short: nothing of this run is downloading yet.
    const QFileInfo folder(m_downloadFolder);
    // The sweep skips a folder that is itself a link, so it never deletes files in a place the
    // link points to.
    if (folder.isDir() && !folder.isSymLink()) {
        for (const QString &name :
             QDir(m_downloadFolder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (isPartialName(name))
                QFile::remove(QDir(m_downloadFolder).filePath(name));
        }
    }
    reschedule();
}

bool FeedUpdater::canCheckForUpdates() const
{
    // A running download blocks checks too, so a check cannot offer a package while another is
    // being fetched.
    return isConfigured() && !m_checking && !m_downloading;
}

void FeedUpdater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    // Set before the task starts, so that a second request arriving before the coroutine has
    // finished is turned away by canCheckForUpdates().
    m_checking = true;
    m_tasks.start(Slot::check, [this](CancellationToken cancel) {
        return runCheck(UpdateCheckKind::userInitiated, cancel);
    });
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    // Checks are on until the user turns them off, whereas automatic downloads below are off until
    // turned on.
    return m_defaults.storedBoolean(kAutomaticChecksKey).value_or(true);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_defaults.setValue(kAutomaticChecksKey, on);
    reschedule();
}

bool FeedUpdater::automaticallyDownloadsUpdates() const
{
    return m_defaults.storedBoolean(kAutomaticDownloadsKey).value_or(false);
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    // No reschedule() is needed: runCheck() reads this setting only at the moment a scheduled
    // check finds an update.
    m_defaults.setValue(kAutomaticDownloadsKey, on);
}

qint64 FeedUpdater::updateCheckInterval() const
{
    // A negative stored number counts as 0, which effectiveInterval() turns into one day (86400
    // seconds).
    return std::max<qint64>(0, m_defaults.integer(kCheckIntervalKey, 0));
}

void FeedUpdater::setUpdateCheckInterval(qint64 seconds)
{
    m_defaults.setValue(kCheckIntervalKey, std::max<qint64>(0, seconds));
    reschedule();
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const
{
    const std::optional<QString> stored = m_defaults.string(kLastCheckDateKey);
    return stored ? parseIso8601(*stored) : std::nullopt;
}

qint64 FeedUpdater::effectiveInterval() const
{
    const qint64 interval = updateCheckInterval();
    return interval > 0 ? interval : 86400;
}

std::optional<QDateTime> FeedUpdater::nextScheduledCheck() const
{
    return m_nextCheck;
}

// Replaces any pending wait with one computed from the current state, so it can be called at any
// time and as often as wanted. Before start(), without configuration or with automatic checks off,
// it leaves the timer stopped and m_nextCheck empty.
void FeedUpdater::reschedule()
{
    m_scheduleTimer.stop();
    m_nextCheck.reset();
    if (!m_started || !isConfigured() || !automaticallyChecksForUpdates())
        return;
    const qint64 interval = effectiveInterval();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime> last = lastUpdateCheckDate();
    // With a one-day interval, a check 3600 seconds ago puts the next one 82800 seconds ahead. One
    // 90000 seconds ago is overdue, so the next comes the first-check delay after start. If that
    // moment has passed as well, the wait below becomes 0.
    QDateTime due = (!last || last->secsTo(now) >= interval)
                        ? m_startedAt.addMSecs(m_firstCheckDelay.count())
                        : last->addSecs(interval);
    // A scheduled check that failed is tried again an interval later, not at once.
    if (m_lastScheduledAttempt)
        due = std::max(due, m_lastScheduledAttempt->addSecs(interval));
    m_nextCheck = due;
    // The clamp also keeps the cast to int in range. For a check due in three days the timer fires
    // after one day, and onScheduleTimer() sees that it is too early and waits again.
    m_scheduleTimer.start(int(std::clamp<qint64>(now.msecsTo(due), 0, kLongestWaitMs)));
}

void FeedUpdater::onScheduleTimer()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_nextCheck || now < *m_nextCheck) {
        reschedule();
        return;
    }
    // Recorded even when the updater turns out to be busy. The reschedule() that follows then
    // moves the check a full interval on, instead of firing again at once.
    m_lastScheduledAttempt = now;
    if (m_checking || m_downloading) {
        reschedule();
        return;
    }
    m_checking = true;
    m_nextCheck.reset();
    m_tasks.start(Slot::check, [this](CancellationToken cancel) {
        return runCheck(UpdateCheckKind::scheduled, cancel);
    });
}

// Performs one check for both kinds. A refusal, a transfer failure or a bad feed ends up in
// `problem`, so that all failures share one ending below; cancellation is passed on and reported
// to nobody.
QCoro::Task<void> FeedUpdater::runCheck(UpdateCheckKind kind, CancellationToken cancel)
{
    QPointer<FeedUpdater> self(this);
    const bool userAsked = kind == UpdateCheckKind::userInitiated;
    std::optional<UpdateError> problem;
    std::optional<UpdateItem> found;
    try {
        // The delegate vetoes a check by throwing. Its domain, code and description are kept, and
        // the network is not touched.
        if (m_delegate)
            m_delegate->mayPerformUpdateCheck(kind);
    } catch (const QuenlaError &refused) {
        problem = UpdateError(refused.domain(), refused.code(), refused.description());
    }
    if (!problem) {
        QUrl feed = *m_feed;
        if (m_delegate) {
            if (const std::optional<QString> replaced =
                    m_delegate->feedURLString(m_feed->toString())) {
                // A replacement address that does not parse strictly or is not acceptable is
                // ignored, and the configured feed is used.
                const QUrl url(*replaced, QUrl::StrictMode);
                if (ServiceAddress::isAcceptable(url))
                    feed = url;
            }
        }
        // Shared with the callback that appends each chunk, so the buffer lives as long as either
        // side needs it.
        auto document = std::make_shared<QByteArray>();
        try {
            // The task is named before it is awaited: the compiler mishandles temporaries that
            // live across a suspension.
            auto transfer = boundedGet(
                m_session(), ServiceRequest::request(feed), UpdateFeed::kMaximumFeedBytes,
                kTransferTimeoutMs,
                [document](QByteArrayView chunk) {
                    document->append(chunk);
                    return true;
                },
                cancel);
            const BoundedTransferResult result = co_await transfer;
            // The updater may have been destroyed during the wait, so no member may be used before
            // this test.
            if (!self)
                co_return;
            if (result.outcome == BoundedTransferResult::Outcome::tooLarge)
                throw failure(2, QStringLiteral("The update feed is larger than 1 MiB."));
            // A missing status is unequal to 200 too, and appears as 0 in the message.
            if (result.status != 200)
                throw failure(3, QStringLiteral("The update server answered with status %1.")
                                     .arg(result.status.value_or(0)));
            found = UpdateFeed::newestAcceptable(UpdateFeed::parse(*document, feed), m_build);
        } catch (const CancellationError &) {
            throw;
        } catch (const UpdateError &error) {
            problem = error;
        } catch (const QuenlaError &error) {
            problem = failure(4, QStringLiteral("The update server could not be reached."),
                              std::make_shared<QuenlaError>(error));
        }
    }
    // Cleared before anything below runs: download() does nothing while a check is marked as
    // running.
    m_checking = false;
    if (problem) {
        if (m_delegate) {
            m_delegate->didAbort(*problem);
            m_delegate->didFinishUpdateCycle(kind, &*problem);
        }
        // A scheduled check fails without a prompt; only the delegate hears of it.
        if (userAsked)
            m_prompts.showCheckFailed(problem->description());
        reschedule();
        emit checkFinished();
        co_return;
    }
    // Stored for any check that read the feed successfully, whether or not it found an update. It
    // has to precede reschedule(), which reads this date back.
    m_defaults.setValue(kLastCheckDateKey, toIso8601(QDateTime::currentDateTimeUtc()));
    if (m_delegate) {
        // Having no update is reported to the delegate as an error value with code 5, although the
        // cycle itself finishes without one.
        if (found)
            m_delegate->didFindValidUpdate(*found);
        else
            m_delegate->didNotFindUpdate(
                failure(5, QStringLiteral("You already have the newest version of Quenla.")));
        m_delegate->didFinishUpdateCycle(kind, nullptr);
    }
    reschedule();
    if (!found) {
        // Only a scheduled check may download without asking. A check the user requested always
        // shows the prompt first, whatever the setting says.
        if (userAsked)
            m_prompts.showUpToDate(running());
    } else if (!userAsked && automaticallyDownloadsUpdates()) {
        download(*found, false);
    } else {
        // The answer may come after this coroutine has ended, so the callback holds its own copy
        // of the item and a guarded pointer to the updater.
        m_prompts.showUpdateFound(*found, running(), [self, item = *found](bool wanted) {
            if (self && wanted)
                self->download(item, true);
        });
    }
    emit checkFinished();
}

void FeedUpdater::download(const UpdateItem &item, bool userAsked)
{
    // Accepting a prompt while another check or download is running has no effect.
    if (m_downloading || m_checking)
        return;
    m_downloading = true;
    m_tasks.start(Slot::download, [this, item, userAsked](CancellationToken cancel) {
        return runDownload(item, userAsked, cancel);
    });
}

// Takes the item by value so that the coroutine frame owns it while suspended. fetchPackage()
// refers to that copy.
QCoro::Task<void> FeedUpdater::runDownload(UpdateItem item, bool userAsked,
                                           CancellationToken cancel)
{
    QPointer<FeedUpdater> self(this);
    std::optional<UpdateError> problem;
    QString packagePath;
    try {
        auto fetch = fetchPackage(item, cancel);
        packagePath = co_await fetch;
    } catch (const CancellationError &) {
        throw;
    } catch (const UpdateError &error) {
        problem = error;
    } catch (const QuenlaError &error) {
        problem = failure(6, QStringLiteral("The update server could not be reached."),
                          std::make_shared<QuenlaError>(error));
    }
    if (!self)
        co_return;
    m_downloading = false;
    if (problem) {
        if (m_delegate)
            m_delegate->didFailToDownloadUpdate(item, *problem);
        // An automatic download fails without a prompt, but a successful one is shown below in
        // either case.
        if (userAsked)
            m_prompts.showDownloadFailed(problem->description());
        emit downloadFinished(false);
        co_return;
    }
    if (m_delegate)
        m_delegate->didDownloadUpdate(item);
    m_prompts.showUpdateDownloaded(item, packagePath);
    emit downloadFinished(true);
}

// Downloads into a hidden temporary file, checks size and signature, and only then gives it its
// final name. Any throw before release() lets PartialFile delete the file. The item is held by
// reference, so the caller must keep it alive until the result arrives.
QCoro::Task<QString> FeedUpdater::fetchPackage(const UpdateItem &item, CancellationToken cancel)
{
    // A folder of our own, never one that a link points elsewhere.
    if (QFileInfo(m_downloadFolder).isSymLink() || !makePrivateFolder(m_downloadFolder))
        throw failure(7, QStringLiteral("The folder for downloaded updates could not be made."));
    // Shared between this coroutine and the sink callback, which writes to it during the transfer.
    // The random UUID keeps names from colliding.
    auto partial = std::make_shared<PartialFile>(
        QDir(m_downloadFolder)
            .filePath(QStringLiteral(".%1.partial").arg(uuidText(QUuid::createUuid()))));
    if (!partial->create())
        throw failure(7, QStringLiteral("The folder for downloaded updates could not be made."));
    auto received = std::make_shared<qint64>(0);
    // The length announced in the feed is the transfer's upper limit; the count in `received`
    // later shows whether less arrived.
    auto transfer = boundedGet(
        m_session(), ServiceRequest::request(item.packageURL), item.length, kTransferTimeoutMs,
        [partial, received](QByteArrayView chunk) {
            *received += chunk.size();
            return partial->write(chunk);
        },
        cancel);
    const BoundedTransferResult result = co_await transfer;
    cancel.throwIfCancelled();
    // Closed before verification, which opens the file by its path and needs all the bytes to be
    // there.
    const bool closed = partial->close();
    if (result.outcome == BoundedTransferResult::Outcome::tooLarge)
        throw failure(8, QStringLiteral("The download is larger than the update it should be."));
    if (result.outcome == BoundedTransferResult::Outcome::sinkFailed || !closed)
        throw failure(9, QStringLiteral("The download could not be written to disk."));
    // Tested before the length, so a short error page is reported by its status and not as an
    // incomplete download.
    if (result.status != 200)
        throw failure(3, QStringLiteral("The update server answered with status %1.")
                             .arg(result.status.value_or(0)));
    if (*received != item.length)
        throw failure(10, QStringLiteral("The download is incomplete."));

    const QString path = partial->path();
    const QByteArray key = m_publicKey;
    const QByteArray signature = item.signature;
    // Runs on a pool thread to keep this one free. The lambda captures copies and not the updater,
    // which could be gone before the work ends.
    QFuture<bool> verification = QtConcurrent::run(&backgroundPool(), [path, key, signature] {
        return PackageSignature::verifyFile(path, key, signature);
    });
    const bool verified = co_await verification;
    cancel.throwIfCancelled();
    if (!verified)
        throw failure(11, QStringLiteral("The update's signature is not valid."));

    const QString suffix = QFileInfo(item.packageURL.fileName()).suffix();
    // A suffix with other characters is dropped altogether, not cleaned, and the name then has no
    // extension.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9.]+$"));
    // Display version "1.2.0", version "45" and a URL ending in "app.deb" give
    // "quenla-1.2.0-45.deb".
    const QString name = QStringLiteral("quenla-%1-%2%3")
                             .arg(cleaned(item.displayVersion), cleaned(item.version),
                                  plain.match(suffix).hasMatch() ? u'.' + suffix : QString());
    const QString destination = QDir(m_downloadFolder).filePath(name);
    // Both names lie in the same folder, so the rename is a single step and replaces an earlier
    // package of the same name.
    if (std::rename(QFile::encodeName(path).constData(),
                    QFile::encodeName(destination).constData()) != 0)
        throw failure(9, QStringLiteral("The download could not be written to disk."));
    partial->release();
    // Comes last so that an older package stays until the new one is verified and in place.
    removeLeftovers(name);
    co_return destination;
}

void FeedUpdater::removeLeftovers(const QString &keep) const
{
    QDir folder(m_downloadFolder);
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Every other file in the folder goes, whatever its name; subfolders stay. unlink()
        // removes a link itself and not its target.
        if (entry.fileName() == keep)
            continue;
        // Older packages and what a cut-short download left; a download of this run that is
        // still running cannot be, since one runs at a time.
        ::unlink(QFile::encodeName(entry.absoluteFilePath()).constData());
    }
}

} // namespace quenla
