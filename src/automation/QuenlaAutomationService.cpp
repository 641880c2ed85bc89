/*
 * Serves a folder of request files as a single cooperative loop. run() takes the spool's lock,
 * closes jobs an earlier run left behind, then repeatedly picks a file through nextRequestURL(). A
 * short command is awaited inside the loop, while a long one runs as a task beside it, one at a
 * time, guarded by m_longJobActive. Either way process() claims the file by moving it, calls the
 * handler and writes the final snapshot. The service may be destroyed during a suspension, so
 * coroutines that use members afterwards hold a QPointer to it and test that first.
 */
#include "automation/QuenlaAutomationService.h"

#include "automation/AutomationError.h"
#include "automation/AutomationJobSnapshots.h"
#include "automation/SpoolFiles.h"
#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace quenla {

using Command = QuenlaAutomationCommand;
using State = QuenlaAutomationJobState;
namespace protocol = QuenlaAutomationProtocol;

namespace {

const QString kCancelledMessage = QStringLiteral("The operation was cancelled.");

// A cancellation arrives as a CancellationError or as an AutomationError of kind cancelled. Any
// other exception counts as a failure, unless process() finds a cancellation marker or a cancelled
// token.
bool isCancellation(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return true;
    const auto *automation = dynamic_cast<const AutomationError *>(&error);
    return automation && automation->kind() == AutomationError::Kind::cancelled;
}

} // namespace

// Members are initialised in the header's order of declaration, so m_listings exists before
// m_generator takes it, and both before m_services refers to them. Reordering the declarations
// would break this.
QuenlaAutomationService::QuenlaAutomationService(AutomationEngine &engine,
                                                 SettingsService &settings,
                                                 std::function<bool()> setupComplete, Timing timing,
                                                 QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_timing(timing)
    , m_listings(engine, settings, std::move(setupComplete))
    , m_generator(engine, settings, m_listings, *this)
    , m_services{engine, settings, m_listings, m_generator, *this}
{
    // Expiry times in m_stuckUntil are readings of this clock, which has to be started before its
    // first elapsed(). It measures time passed, so setting the system's date does not shorten or
    // lengthen a hold.
    m_clock.start();
}

QuenlaAutomationService::QuenlaAutomationService(AutomationEngine &engine,
                                                 SettingsService &settings,
                                                 std::function<bool()> setupComplete,
                                                 QObject *parent)
    : QuenlaAutomationService(engine, settings, std::move(setupComplete), Timing{}, parent)
{
}

QuenlaAutomationService::~QuenlaAutomationService()
{
    // The order matters: tasks are told to stop first, then the final snapshots are written, and
    // the lock goes last, so that another service cannot find these jobs half finished and record
    // them as interrupted.
    m_tasks.cancelAll();
    // A job whose coroutine can no longer finish (it returns at once when it finds the service
    // gone) still ends with its final snapshot.
    finishClaimedJobsAsCancelled();
    releaseLock();
    spool::releaseLock(m_refusalFd);
}

// Does nothing when the lock is already held, so servingChanged() is emitted only on a real
// change. A negative descriptor means that the lock was not obtained, and run() tries again later.
bool QuenlaAutomationService::takeLock()
{
    if (m_lockFd >= 0)
        return true;
    m_lockFd = spool::takeLock(protocol::serviceLockPath());
    if (m_lockFd >= 0)
        emit servingChanged();
    return m_lockFd >= 0;
}

void QuenlaAutomationService::releaseLock()
{
    if (m_lockFd < 0)
        return;
    spool::releaseLock(m_lockFd);
    // Reset before the signal, so that a slot asking isServing() already gets false, and so that a
    // second call returns early.
    m_lockFd = -1;
    emit servingChanged();
}

// Timer, folder change and cancellation all end in the one signal awaited below. After the await
// only locals are used, so this may resume when the service has gone; the callers check for that
// themselves.
QCoro::Task<bool> QuenlaAutomationService::pause(std::chrono::milliseconds duration,
                                                 CancellationToken token,
                                                 const QFileSystemWatcher *changes)
{
    if (token.isCancelled())
        co_return false;
    spool::Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &wakeup, &spool::Wakeup::fired);
    if (changes)
        connect(changes, &QFileSystemWatcher::directoryChanged, &wakeup, &spool::Wakeup::fired);
    const int hook = wakeup.fireWhenCancelled(token);
    timer.start(duration);
    co_await qCoro(&wakeup, &spool::Wakeup::fired);
    // The token can outlive this call but `wakeup` cannot: a callback left behind would fire into
    // a destroyed object.
    token.removeCallback(hook);
    // A folder change gives true just as the timer does, so the caller simply looks again; only
    // cancellation gives false.
    co_return !token.isCancelled();
}

void QuenlaAutomationService::refuse(const QString &why)
{
    qCWarning(lcAutomation).noquote() << "Automation cannot be served:" << why;
    // Set before refusalChanged(), so that slots reading refusal() see the reason.
    m_refusal = why;
    // Held while the program runs, so that a client can tell a studio that cannot serve from one
    // that is not open.
    m_refusalFd = spool::holdRefusal(protocol::serviceRefusalPath(), why);
    emit refusalChanged();
}

// Keeps run() suspended after a refusal, so that it ends on cancellation in both cases. The
// condition is tested again after each wake, and a token cancelled beforehand skips the wait
// altogether.
QCoro::Task<void> QuenlaAutomationService::awaitCancellation(CancellationToken token)
{
    QPointer<QuenlaAutomationService> self(this);
    spool::Wakeup wakeup;
    const int hook = wakeup.fireWhenCancelled(token);
    while (self && !token.isCancelled())
        co_await qCoro(&wakeup, &spool::Wakeup::fired);
    token.removeCallback(hook);
}

QCoro::Task<void> QuenlaAutomationService::run(CancellationToken token)
{
    QPointer<QuenlaAutomationService> self(this);
    // Carries the reason out of the catch block, because C++ allows no co_await inside an
    // exception handler.
    std::optional<QString> refused;
    try {
        protocol::createDirectories();
    } catch (const std::exception &error) {
        refused = userFacingDescription(error);
    }
    if (refused) {
        refuse(*refused);
        co_await awaitCancellation(token);
        co_return;
    }
    // A second service on the same spool would fail the first one's running request as
    // interrupted: it waits until the lock is free instead.
    while (!takeLock()) {
        const bool slept = co_await pause(m_timing.lockRetry, token);
        if (!self || !slept)
            co_return;
    }
    // Runs only with the lock held: whatever lies in the processing folder now was left by a
    // service that no longer serves this spool, not by one still working.
    try {
        recoverInterruptedRequests();
    } catch (const std::exception &error) {
        refused = userFacingDescription(error);
    }
    if (refused) {
        // Given up before the refusal, so that isServing() is false by the time refusalChanged()
        // is emitted.
        releaseLock();
        refuse(*refused);
        co_await awaitCancellation(token);
        co_return;
    }

    // A request dropped into the folder ends the idle pause at once; the pause's own end is what
    // finds a request the notification missed (a file system that sends none).
    QFileSystemWatcher requests;
    requests.addPath(protocol::requestsDirectory());
    while (!token.isCancelled()) {
        bool progressed = false;
        // While a long job runs, only short requests are asked for; other files stay in the folder
        // untouched until it has ended.
        if (const std::optional<QString> next = nextRequestURL(!m_longJobActive)) {
            const std::optional<QuenlaAutomationRequest> request =
                decodeSpoolRequest(spool::readOwnFile(*next));
            if (!request) {
                // A file that cannot be decoded has no id to answer under, so it is dropped. If
                // removal fails it is held back; otherwise the loop would meet the same file again
                // at once and spin.
                if (spool::removeFile(*next))
                    progressed = true;
                else
                    holdStuckFile(*next);
            } else if (isLongRunning(request->command)) {
                // Marked before the task starts: a job that ends before its first suspension
                // clears the mark itself.
                m_longJobActive = true;
                // Copied because `next` ends with this turn of the loop, while the task may still
                // need the path afterwards.
                const QString path = *next;
                m_tasks.start(Slot::operation, [this, path](CancellationToken jobToken) {
                    return runLongJob(path, jobToken);
                });
                progressed = true;
            } else {
                // Awaited here, so short requests run one after another, and they get run()'s own
                // token: stopping the service cancels the one in progress.
                QCoro::Task<Outcome> processing = process(*next, token);
                const Outcome outcome = co_await std::move(processing);
                if (!self)
                    co_return;
                if (outcome == Outcome::notClaimed)
                    holdStuckFile(*next);
                else
                    progressed = true;
            }
        }
        // After progress the loop looks again without pausing, which drains a full folder quickly.
        // The end of a long job does not wake the pause, so a second long request already waiting
        // may start up to idlePause later, 250 ms by default.
        if (!progressed) {
            emit idle();
            const bool slept = co_await pause(m_timing.idlePause, token, &requests);
            if (!self)
                co_return;
            if (!slept)
                break;
        }
    }

    m_tasks.cancel(Slot::operation);
    m_engine.cancelGeneration();
    // The lock stays taken until the long job has written its final snapshot, so that no other
    // service can take that job for an interrupted one.
    while (m_longJobActive) {
        // No wakeup is lost between test and await: the signal is emitted on this same thread, and
        // nothing suspends in between.
        co_await qCoro(this, &QuenlaAutomationService::longJobFinished);
        if (!self)
            co_return;
    }
    releaseLock();
}

// Runs process() for a long request and then reopens the long slot. The flag is cleared before
// longJobFinished(), because run() tests it again as soon as the signal wakes it.
QCoro::Task<void> QuenlaAutomationService::runLongJob(QString requestPath,
                                                      CancellationToken jobToken)
{
    QPointer<QuenlaAutomationService> self(this);
    QCoro::Task<Outcome> processing = process(requestPath, jobToken);
    const Outcome outcome = co_await std::move(processing);
    if (!self)
        co_return;
    // Held back before the flag is cleared; otherwise the loop could pick the same unclaimable
    // file again straight away.
    if (outcome == Outcome::notClaimed)
        holdStuckFile(requestPath);
    m_longJobActive = false;
    emit longJobFinished();
}

// Finds the file's identity by listing its folder again. If it has vanished meanwhile, nothing
// matches and nothing is held.
void QuenlaAutomationService::holdStuckFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (const spool::Entry &entry : spool::listRequestFiles(folder)) {
        if (entry.path == path) {
            // The key is device, inode and modification time rather than the path, so a new file
            // under the same name is not held back. With the default 5000 ms, a file held at 12000
            // is passed over until the clock reads 17000.
            m_stuckUntil.insert({entry.device, entry.inode, entry.modifiedNs},
                                m_clock.elapsed() + m_timing.stuckFileHold.count());
            return;
        }
    }
}

void QuenlaAutomationService::recoverInterruptedRequests()
{
    const QString folder = protocol::processingDirectory();
    // Tested explicitly, so that a missing folder becomes a refusal in run() instead of passing
    // for one with no interrupted jobs.
    if (!QFileInfo(folder).isDir())
        throw QuenlaAutomationFileError(QStringLiteral("%1 could not be listed.").arg(folder), {});
    for (const spool::Entry &entry : spool::listRequestFiles(folder)) {
        const std::optional<QuenlaAutomationRequest> request =
            decodeSpoolRequest(spool::readOwnFile(entry.path));
        // Without a decoded request there is no id under which a snapshot could be stored, so only
        // the file is cleared away.
        if (!request) {
            spool::removeFile(entry.path);
            continue;
        }
        std::optional<QuenlaAutomationJobSnapshot> stored = loadJobSnapshot(request->id);
        // A job that had written its final snapshot when the earlier run stopped ended as it
        // says; only its request file was left behind.
        if (stored && isFinal(stored->state)) {
            spool::removeFile(entry.path);
            continue;
        }
        // Starting from the stored snapshot keeps the progress and artifacts the job had reported;
        // a fresh one is made only when none was stored.
        QuenlaAutomationJobSnapshot snapshot;
        if (stored) {
            snapshot = *stored;
        } else {
            snapshot = startJobSnapshot(*request);
            snapshot.message = QStringLiteral("The operation was interrupted.");
        }
        snapshot.state = State::failed;
        snapshot.message = QStringLiteral("The operation was interrupted when Quenla stopped.");
        snapshot.error = QStringLiteral("The previous Quenla process ended before this operation "
                                        "completed. Start a new job to retry.");
        // The request file goes even when the snapshot cannot be written, so the next start does
        // not meet it again. The rethrow ends the recovery, and run() then refuses the spool.
        try {
            writeJobSnapshot(snapshot);
        } catch (const std::exception &) {
            spool::removeFile(entry.path);
            throw;
        }
        spool::removeFile(entry.path);
    }
}

// Returns a file path, or nothing when no file may be taken now. Expired holds are dropped first,
// and a hold ends at the exact moment it names, since the test is `<=`.
std::optional<QString> QuenlaAutomationService::nextRequestURL(bool includeLongRunning)
{
    const qint64 now = m_clock.elapsed();
    m_stuckUntil.removeIf([now](const auto &item) { return item.value() <= now; });
    for (const spool::Entry &entry : spool::listRequestFiles(protocol::requestsDirectory())) {
        if (m_stuckUntil.contains({entry.device, entry.inode, entry.modifiedNs}))
            continue;
        // With the long slot free the first file listed is returned undecoded, and run() decides
        // what it is. Otherwise each file is decoded here, and undecodable ones are passed over
        // along with the long ones.
        if (includeLongRunning)
            return entry.path;
        const std::optional<QuenlaAutomationRequest> request =
            decodeSpoolRequest(spool::readOwnFile(entry.path));
        if (request && !isLongRunning(request->command))
            return entry.path;
    }
    return std::nullopt;
}

// Takes one request from claim to final snapshot. It gives notClaimed only when the move fails, in
// which case nothing has been written; every later ending counts as handled.
QCoro::Task<QuenlaAutomationService::Outcome>
QuenlaAutomationService::process(QString requestPath, CancellationToken jobToken)
{
    QPointer<QuenlaAutomationService> self(this);
    // Moving the file is the claim: it leaves the requests folder, so the loop cannot pick it
    // again, and it lies where recovery looks should the process die.
    const QString claimed =
        protocol::processingDirectory() + u'/' + QFileInfo(requestPath).fileName();
    if (!spool::moveWithoutReplacing(requestPath, claimed))
        co_return Outcome::notClaimed;
    // Decoded again from its claimed place, since the file may have changed after the loop read
    // it.
    const std::optional<QuenlaAutomationRequest> decoded =
        decodeSpoolRequest(spool::readOwnFile(claimed));
    if (!decoded) {
        spool::removeFile(claimed);
        co_return Outcome::handled;
    }
    const QuenlaAutomationRequest request = *decoded;
    const AutomationCommandHandler handler = automationCommandHandler(request.command);
    QuenlaAutomationJobSnapshot snapshot = startJobSnapshot(request);
    writeJobSnapshotIgnoringFailure(snapshot);
    // The entry points at the local snapshot in this coroutine's frame, so that a stop can finish
    // the job from outside. It must be removed before the coroutine ends normally.
    m_claimedJobs.insert(request.id, {claimed, &snapshot});

    const bool longRunning = isLongRunning(request.command);
    // Only long jobs get a watcher. For a short one, a cancellation marker is looked at once its
    // handler has returned or thrown.
    if (longRunning) {
        const QUuid id = request.id;
        m_tasks.start(Slot::watcher, [this, id, jobToken](CancellationToken watcherToken) {
            return watchForCancellation(id, jobToken, watcherToken);
        });
    }

    std::exception_ptr failure;
    try {
        QCoro::Task<AutomationCommandOutcome> performing =
            handler({m_services, request, snapshot, jobToken});
        const AutomationCommandOutcome done = co_await std::move(performing);
        if (!self)
            co_return Outcome::handled;
        // An install or removal that has returned is done, and no install can be undone: a
        // marker that comes after it changes nothing.
        if (!done.engineCallReturned)
            throwIfCancelled(request.id);
        snapshot.state = State::succeeded;
        snapshot.progress = 1;
        snapshot.message = done.completionMessage;
    } catch (...) {
        // Kept for later instead of being handled here, because the service must first prove to be
        // alive and the job not already ended by a stop.
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::handled;

    // Ended already, as cancelled, by a stop that could not wait for it.
    if (!m_claimedJobs.remove(request.id))
        co_return Outcome::handled;
    if (failure) {
        // A job cut short by the service's own stop is cancelled too, whatever the engine threw.
        bool cancelled =
            spool::exists(protocol::cancellationMarkerPath(request.id)) || jobToken.isCancelled();
        QString description;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            cancelled = cancelled || isCancellation(error);
            description = userFacingDescription(error);
        } catch (...) {
            description = QStringLiteral("The request failed.");
        }
        // Cancellation wins over the error text: a job with a marker is reported as cancelled even
        // if the engine threw something unrelated.
        if (cancelled) {
            markCancelled(snapshot);
        } else {
            snapshot.state = State::failed;
            snapshot.message = QStringLiteral("The request failed.");
            snapshot.error = description;
        }
    }

    // The marker goes before the final snapshot is written, and the claimed file last. If the
    // process dies in between, recovery finds a final snapshot and merely deletes the request
    // file.
    spool::removeFile(protocol::cancellationMarkerPath(request.id));
    writeJobSnapshotIgnoringFailure(snapshot);
    if (longRunning)
        m_tasks.cancel(Slot::watcher);
    spool::removeFile(claimed);
    emit jobFinished(request.id);
    co_return Outcome::handled;
}

// Polls for the marker, by default every 150 ms, until process() cancels the watcher. On finding
// it, it stops the engine's generation and cancels the job's token; process() then writes the
// outcome.
QCoro::Task<void> QuenlaAutomationService::watchForCancellation(QUuid requestID,
                                                                CancellationToken jobToken,
                                                                CancellationToken watcherToken)
{
    QPointer<QuenlaAutomationService> self(this);
    const QString marker = protocol::cancellationMarkerPath(requestID);
    while (!watcherToken.isCancelled()) {
        if (spool::exists(marker)) {
            m_engine.cancelGeneration();
            jobToken.cancel();
            co_return;
        }
        const bool slept = co_await pause(m_timing.cancellationPoll, watcherToken);
        if (!self || !slept)
            co_return;
    }
}

// Keeps the progress and artifacts reached so far, then clears the error, so that a cancelled job
// never shows one.
void QuenlaAutomationService::markCancelled(QuenlaAutomationJobSnapshot &snapshot) const
{
    restoreLatestProgress(snapshot);
    snapshot.state = State::cancelled;
    snapshot.message = kCancelledMessage;
    snapshot.error.reset();
}

void QuenlaAutomationService::finishClaimedJobsAsCancelled()
{
    // Emptied before any snapshot is written: a process() that resumes later finds its entry gone
    // and leaves the cancelled snapshot alone.
    const QHash<QUuid, ClaimedJob> jobs = std::exchange(m_claimedJobs, {});
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        QuenlaAutomationJobSnapshot &snapshot = *it->snapshot;
        markCancelled(snapshot);
        spool::removeFile(protocol::cancellationMarkerPath(it.key()));
        writeJobSnapshotIgnoringFailure(snapshot);
        spool::removeFile(it->claimedPath);
        emit jobFinished(it.key());
    }
}

// Writes the final snapshots at once instead of waiting for the coroutines to unwind. The lock is
// released last, after the claimed files have been dealt with.
void QuenlaAutomationService::stopNow()
{
    m_tasks.cancelAll();
    m_engine.cancelGeneration();
    finishClaimedJobsAsCancelled();
    releaseLock();
}

// Merges what was stored on disk while the job ran, which may be ahead of the copy in memory.
// Without a stored snapshot, or with an older one, the copy stays as it is.
void QuenlaAutomationService::restoreLatestProgress(QuenlaAutomationJobSnapshot &snapshot) const
{
    const std::optional<QuenlaAutomationJobSnapshot> stored = loadJobSnapshot(snapshot.id);
    if (!stored)
        return;
    // The stored date has whole seconds: a progress record written within the second of the
    // job's own last write still counts as the newer one.
    if (stored->updatedAt.toSecsSinceEpoch() < snapshot.updatedAt.toSecsSinceEpoch())
        return;
    // For example, a record stored as 12:00:05 still counts against a copy dated 12:00:05.700, as
    // both fall in second 5; one stored as 12:00:04 is ignored.
    snapshot.progress = stored->progress;
    snapshot.artifacts = stored->artifacts;
    if (stored->models) {
        // Stored model entries may describe a state from before the job stopped, so installation
        // state and default mark come from the current listing. A model no longer listed keeps its
        // stored values.
        const std::vector<QuenlaAutomationModel> current = m_listings.modelList();
        std::vector<QuenlaAutomationModel> merged = *stored->models;
        for (QuenlaAutomationModel &entry : merged) {
            const auto found = std::find_if(current.begin(), current.end(), [&](const auto &model) {
                return model.id == entry.id;
            });
            if (found != current.end()) {
                entry.installationState = found->installationState;
                entry.isDefault = found->isDefault;
            }
        }
        snapshot.models = std::move(merged);
    }
}

} // namespace quenla
