/*
 * Finds or launches the bridge's Python server, decides whether a running one may be used, and
 * ends it again. Callers share one start, which probes the port, and if no usable server answers
 * prepares the runtime, stops the old process, clears the port, launches and waits for a trusted
 * health reply. The token links the steps: it is written to a file and passed to the child, and a
 * later instance reads it back to adopt that server. A process being stopped moves from m_process
 * to m_stoppingProcesses, so it is neither adopted nor treated as a stranger.
 */
#include "bridges/BridgeService.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/SharedTask.h"
#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

// The server's life: the shared start, trust in a running server, stale-listener cleanup, the
// launch with its token, readiness, stop and quit.

namespace quenla {

namespace {

using namespace std::chrono_literals;

// Sleeps in steps of at most 50 ms and checks the token before each, so a cancellation is noticed
// within about one step. For example, 120 ms becomes roughly 50, 50 and 20 ms. Throws
// CancellationError when cancelled.
QCoro::Task<void> sleepCancellable(std::chrono::milliseconds duration, CancellationToken token)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        token.throwIfCancelled();
        // The lower bound of 1 ms keeps a remainder that rounds to zero from turning the loop into
        // a busy spin.
        const auto step = std::min<std::chrono::milliseconds>(
            50ms, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        auto sleep = QCoro::sleepFor(step);
        co_await std::move(sleep);
    }
    // Catches a cancellation that arrived during the last step, after the loop's own check.
    token.throwIfCancelled();
}

// Fills 32 bytes as eight 32-bit words from the system generator and returns them as 64 lowercase
// hex digits, the exact form readServerToken() accepts. A change of length or alphabet must be
// made in both.
QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

std::optional<qint64> BridgeService::serverProcessId() const
{
    if (!isOwnProcessRunning())
        return std::nullopt;
    return m_process->processId();
}

// A process that is still starting counts as running, because only NotRunning is excluded.
bool BridgeService::isOwnProcessRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// Gives a dying process up to a second, in 50 ms steps, to be reported as exited. Returns false as
// soon as it has ended or the service is gone, and true only if it still runs after the full wait.
QCoro::Task<bool> BridgeService::isOwnProcessRunningAfterExitGrace()
{
    QPointer<BridgeService> self(this);
    constexpr std::chrono::milliseconds step(50);
    for (std::chrono::milliseconds waited(0);
         waited < std::chrono::seconds(1) && isOwnProcessRunning(); waited += step) {
        auto pause = QCoro::sleepFor(step);
        co_await std::move(pause);
        if (!self)
            co_return false;
    }
    co_return isOwnProcessRunning();
}

// Includes the processes that stopServer() has let go of but that have not exited yet, since they
// may still hold the port.
std::vector<pid_t> BridgeService::ownChildPids() const
{
    std::vector<pid_t> pids;
    if (isOwnProcessRunning())
        pids.push_back(pid_t(m_process->processId()));
    for (const QPointer<QProcess> &stopping : m_stoppingProcesses) {
        if (stopping && stopping->state() != QProcess::NotRunning)
            pids.push_back(pid_t(stopping->processId()));
    }
    return pids;
}

QStringList BridgeService::ownershipMarks() const
{
    return {m_description.scriptFileName, root(), m_description.containerMark};
}

bool BridgeService::versionMatches(const BridgeHealthResponse &health) const
{
    return health.ok && health.bridgeScriptVersion == m_description.scriptVersion;
}

// A health reply alone proves little, as another process could answer on the port. The kernel's
// socket table must also show a listener of this user, and the set of its inodes is then matched
// against the child process: required when ownChild is set, ruled out when it is not.
bool BridgeService::isTrustedServer(const std::optional<BridgeHealthResponse> &health,
                                    bool ownChild) const
{
    if (!health || !versionMatches(*health) ||
        health->instanceID != SpeechStorage::bridgeNamespace())
        return false;
    const uid_t me = ::getuid();
    std::vector<quint64> ownInodes;
    for (const auto &[uid, inode] : BridgeListeners::listeningSockets(m_port)) {
        if (uid == me)
            ownInodes.push_back(inode);
    }
    if (ownInodes.empty())
        return false;
    if (ownChild)
        return isOwnProcessRunning() &&
               BridgeListeners::holdsAnyOf(pid_t(m_process->processId()), ownInodes);
    // A server of ours that is being stopped answers until it is gone: never adopt it.
    const std::vector<pid_t> children = ownChildPids();
    return std::none_of(children.begin(), children.end(),
                        [&](pid_t child) { return BridgeListeners::holdsAnyOf(child, ownInodes); });
}

// The first caller creates the start; later callers only wait for it, so their progress callback
// and token have no effect on it. The start is cleared when it ends, and the next call probes the
// server again.
QCoro::Task<void> BridgeService::ensureServerRunning(BridgeProgressText progress,
                                                     CancellationToken token)
{
    if (m_serverStartup) {
        QFuture<void> running = *m_serverStartup;
        auto wait = qCoro(running).waitForFinished();
        co_await std::move(wait);
        co_return;
    }
    // The start has a token of its own: every caller shares it, and the first caller's
    // cancellation ends it for all of them.
    CancellationToken startToken;
    const int cancelId = token.onCancel([startToken] { startToken.cancel(); });
    QPointer<BridgeService> self(this);
    // Reads the caller's progress callback by copy, because the shared start can outlast the
    // coroutine that created it.
    std::function<QCoro::Task<void>()> work = [this, progress, startToken] {
        return runStart(progress, startToken);
    };
    std::function<void()> done = [self] {
        if (self)
            self->m_serverStartup.reset();
    };
    QFuture<void> future = startSharedTask<void>(std::move(work), std::move(done));
    // Work that ended without suspending is not stored: a finished future left in m_serverStartup
    // would make later calls return without starting anything.
    if (!future.isFinished())
        m_serverStartup = future;
    auto wait = qCoro(future).waitForFinished();
    try {
        co_await std::move(wait);
    } catch (...) {
        // The callback is removed on failure as well as on success, so a later cancellation of the
        // caller's token does not reach back to this start.
        token.removeCallback(cancelId);
        throw;
    }
    token.removeCallback(cancelId);
}

// Makes one attempt and, unless it was cancelled, a second one after 2 s. The first error is only
// logged; the second goes to the callers. The pause stands after the handler because a coroutine
// cannot co_await inside a catch block.
QCoro::Task<void> BridgeService::runStart(BridgeProgressText progress, CancellationToken token)
{
    QPointer<BridgeService> self(this);
    try {
        auto first = startServerIfNeeded(progress, token);
        co_await std::move(first);
        co_return;
    } catch (const CancellationError &) {
        // Must come before the general handler, or a cancelled start would be logged as a failure
        // and tried again.
        throw;
    } catch (const std::exception &error) {
        if (!self)
            throw CancellationError();
        appendLog(QStringLiteral("Bridge start failed, retrying once: ") +
                  userFacingDescription(error));
    }
    auto pause = sleepCancellable(2s, token);
    co_await std::move(pause);
    if (!self)
        throw CancellationError();
    auto second = startServerIfNeeded(progress, token);
    co_await std::move(second);
}

QCoro::Task<void> BridgeService::sleepFor(std::chrono::milliseconds duration,
                                          CancellationToken token)
{
    auto pause = sleepCancellable(duration, token);
    co_await std::move(pause);
}

// Returns early if a trusted server answers, otherwise replaces whatever is there. It holds no
// lock against a second run; the sharing in ensureServerRunning() provides that.
QCoro::Task<void> BridgeService::startServerIfNeeded(BridgeProgressText progress,
                                                     CancellationToken token)
{
    QPointer<BridgeService> self(this);
    // Reading the flag also clears it, so one request forces one launch. If that attempt fails,
    // the retry begins with the normal probes.
    const bool relaunch = std::exchange(m_relaunchRequested, false);
    if (!relaunch) {
        std::optional<BridgeHealthResponse> reply;
        if (isOwnProcessRunning()) {
            // A busy server may miss one short probe: ask three times before giving it up.
            for (int attempt = 0; attempt < 3 && !reply; ++attempt) {
                // The loop ends at the first reply, even one that is then not trusted. With no
                // reply, three probes of 2000 ms take about 6 s at most.
                auto probe = probeHealth(2000);
                reply = co_await std::move(probe);
                if (!self)
                    throw CancellationError();
                token.throwIfCancelled();
            }
            if (isTrustedServer(reply, true))
                co_return;
        } else {
            auto probe = probeHealth(1000);
            reply = co_await std::move(probe);
            if (!self)
                throw CancellationError();
            token.throwIfCancelled();
            if (isTrustedServer(reply, false)) {
                // A server left by another instance is usable only with its token. If the file is
                // missing or malformed, the code goes on to replace the server.
                if (const std::optional<QString> adopted = readServerToken()) {
                    m_serverToken = *adopted;
                    co_return;
                }
            }
        }
        if (m_description.logVersionMismatch && reply && reply->ok && !versionMatches(*reply))
            appendLog(QStringLiteral("Restarting bridge due to version mismatch serverVersion=%1 "
                                     "expectedVersion=%2")
                          .arg(reply->bridgeScriptVersion.value_or(QStringLiteral("nil")),
                               m_description.scriptVersion));
    }

    // The token is looked up afresh for every launch: a token set or removed since the last
    // start takes effect with the next one.
    if (m_description.hubToken != BridgeDescription::HubToken::none) {
        auto lookup = findModelHubToken();
        std::optional<QString> found = co_await std::move(lookup);
        if (!self)
            throw CancellationError();
        m_modelHubToken = std::move(found);
    }
    // Preparation runs before the stop, so the old server keeps running meanwhile and is left
    // alone if preparation fails.
    auto prepare = prepareRuntime(progress, token);
    co_await std::move(prepare);
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    // Passes false because the port cleanup follows directly and is awaited here; true would start
    // a second one in the background.
    stopServer(false);
    auto cleanup = terminateStaleListeners(token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    auto start = launch();
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    auto ready = waitUntilReady(token);
    co_await std::move(ready);
}

// Sends SIGTERM to stale servers on the port, waits up to 2 s, then sends SIGKILL to those left
// and waits up to 2 s again. It returns normally even if the port is still taken; the launch and
// its readiness check then decide.
QCoro::Task<void> BridgeService::terminateStaleListeners(CancellationToken token)
{
    QPointer<BridgeService> self(this);
    const QStringList marks = ownershipMarks();
    const auto strangers = [&] {
        std::vector<pid_t> pids = BridgeListeners::ownBridgePids(m_port, marks);
        const std::vector<pid_t> children = self ? ownChildPids() : std::vector<pid_t>();
        std::erase_if(pids, [&](pid_t pid) {
            return std::find(children.begin(), children.end(), pid) != children.end();
        });
        return pids;
    };
    // Unlike strangers(), this does not leave out the service's own children, so the wait also
    // covers a server that is still shutting down after stopServer().
    const auto portClear = [&] { return BridgeListeners::ownBridgePids(m_port, marks).empty(); };
    const auto waitForClear = [&]() -> QCoro::Task<bool> {
        const QDeadlineTimer deadline(2s);
        while (!deadline.hasExpired()) {
            if (portClear())
                co_return true;
            auto pause = sleepCancellable(200ms, token);
            co_await std::move(pause);
        }
        co_return portClear();
    };

    if (portClear())
        co_return;
    // Our own stopping children end through their QProcess; only strangers of this
    // installation are signalled, and only by the pids of a fresh lookup.
    const std::vector<pid_t> stale = strangers();
    if (m_description.staleListenersLine && !stale.empty()) {
        QStringList pids;
        for (pid_t pid : stale)
            pids.append(QString::number(pid));
        appendLog(
            m_description.staleListenersLine->arg(m_port).arg(pids.join(QStringLiteral(", "))));
    }
    BridgeListeners::signal(stale, SIGTERM);
    auto first = waitForClear();
    if (co_await std::move(first))
        co_return;
    // The pids are looked up again because 2 s have passed: a listener may have gone and its
    // number may now belong to another process.
    BridgeListeners::signal(strangers(), SIGKILL);
    auto second = waitForClear();
    co_await std::move(second);
}

// Writes the token to a new file beside the target and renames it into place, so a reader finds
// either the old token or the complete new one. Throws on failure and removes the staging file.
void BridgeService::writeServerToken(const QString &token) const
{
    const QString path = tokenPath();
    const QString staging = hiddenTemporarySibling(path);
    const QByteArray stagingName = QFile::encodeName(staging);
    // O_EXCL refuses a name that already exists, so the 0600 mode applies to a newly created file
    // and the token is not written into one with wider permissions.
    const int fd = ::open(stagingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw QuenlaError(m_description.errorDomain, 1,
                          QStringLiteral("The server token could not be written."), path);
    const QByteArray bytes = token.toLatin1();
    // A short write counts as a failure, and fsync comes before the rename so that the final name
    // does not point to data that has not reached the disk.
    const bool written =
        ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(stagingName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(stagingName.constData());
        throw QuenlaError(m_description.errorDomain, 1,
                          QStringLiteral("The server token could not be written."), path);
    }
}

// Returns nothing for a missing file or for content other than 64 lowercase hex digits after
// trimming. The 256-byte limit bounds the read however large the file is.
std::optional<QString> BridgeService::readServerToken() const
{
    QFile file(tokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString token = QString::fromLatin1(file.read(256)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(token).hasMatch())
        return std::nullopt;
    return token;
}

// Expects the old process to be stopped and the port cleared. It writes the token before starting
// the child, and sets m_process only after the start has succeeded, so a failed start leaves no
// process behind in that field.
QCoro::Task<void> BridgeService::launch()
{
    const QString log = BridgeDiagnostics::prepareLogFile(logPath());
    const QString token = randomToken();
    writeServerToken(token);
    m_serverToken = token;

    auto *process = new QProcess(this);
    process->setProgram(QDir(root()).filePath(QStringLiteral("venv/bin/python")));
    // The interpreter options must stand before the script path; Python passes anything after it
    // to the script.
    process->setArguments(m_description.interpreterOptions +
                          QStringList{QDir(root()).filePath(m_description.scriptFileName),
                                      QStringLiteral("--port"), QString::number(m_port)});
    QProcessEnvironment environment = bridgeEnvironment();
    // Goes through the environment because command-line arguments show up in process listings.
    environment.insert(QStringLiteral("QUENLA_BRIDGE_TOKEN"), token);
    process->setProcessEnvironment(environment);
    // Error output joins standard output in the log, which is where startupError() later finds the
    // reason for a failed start.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = qCoro(process).start(QIODevice::ReadOnly);
    if (!co_await std::move(started)) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw QuenlaError(m_description.errorDomain, 1, m_description.startFailureText, reason);
    }
    m_process = process;
}

// Probes until the child launched here gives a trusted reply. It throws startupError() once the
// deadline has passed or the child has exited, so a crash during startup does not use up the whole
// deadline.
QCoro::Task<void> BridgeService::waitUntilReady(CancellationToken token)
{
    QPointer<BridgeService> self(this);
    const QDeadlineTimer deadline(m_description.readinessDeadline);
    for (;;) {
        if (deadline.hasExpired() || !isOwnProcessRunning())
            throw startupError();
        auto probe = probeHealth(1000);
        const std::optional<BridgeHealthResponse> reply = co_await std::move(probe);
        if (!self)
            throw CancellationError();
        if (isTrustedServer(reply, true))
            co_return;
        // Half a second between probes, but a server that was not listening yet is asked again as
        // soon as its socket appears: a cheap kernel query every 50 ms.
        const bool wasListening = !BridgeListeners::listeningSockets(m_port).empty();
        const QDeadlineTimer pause(500ms);
        while (!pause.hasExpired()) {
            auto step = sleepCancellable(50ms, token);
            co_await std::move(step);
            if (!self)
                throw CancellationError();
            if (!wasListening && !BridgeListeners::listeningSockets(m_port).empty())
                break;
        }
    }
}

// Appends the last 12 log lines to the bridge's failure text, or returns that text alone when the
// log has none.
QuenlaError BridgeService::startupError() const
{
    const QString lines = BridgeDiagnostics::lastLines(logPath(), 12);
    const QString description =
        lines.isEmpty() ? m_description.startFailureText
                        : m_description.startFailureText + QStringLiteral("\n\n") + lines;
    return QuenlaError(m_description.errorDomain, 1, description);
}

// Returns without waiting for the process to exit. Requests are aborted first, then the process is
// handed over for stopping; calling it with no process and no requests is harmless.
void BridgeService::stopServer(bool waitForPort)
{
    // Iterates over a copy, because abort() emits finished() synchronously and code reacting to it
    // may change m_inFlight.
    const QSet<QNetworkReply *> inFlight = m_inFlight;
    for (QNetworkReply *reply : inFlight) {
        // Set before the abort, so that code run by finished() already sees a cancellation and not
        // a network error.
        reply->setProperty(kCancelledProperty, true);
        reply->abort();
    }
    if (m_process) {
        QProcess *process = m_process;
        // Cleared first, so isOwnProcessRunning() is false from here on although the process may
        // live a little longer; the list below keeps its pid known.
        m_process = nullptr;
        if (process->state() != QProcess::NotRunning)
            m_stoppingProcesses.append(process);
        BridgeProcessRunner::stopOwned(process, 2000);
    }
    // Drops the entries whose process object has since been deleted.
    m_stoppingProcesses.removeAll(nullptr);
    if (waitForPort) {
        // Nobody awaits this task, so its exceptions are swallowed here. The guarded pointer is a
        // parameter, and so lives in the coroutine's own frame and not in the lambda, which is
        // gone when stopServer() returns.
        auto cleanup = [](QPointer<BridgeService> self) -> QCoro::Task<void> {
            try {
                if (self) {
                    auto run = self->terminateStaleListeners({});
                    co_await std::move(run);
                }
            } catch (const std::exception &) {
            }
        };
        cleanup(QPointer<BridgeService>(this));
    }
}

// Ends the current process and those still stopping from earlier calls, after cancelling an active
// generation.
void BridgeService::quit()
{
    // Both copies are taken before stopServer(), which clears m_process and changes the list. They
    // are guarded pointers because a process object may be deleted in between.
    QPointer<QProcess> process = m_process;
    const QList<QPointer<QProcess>> stopping = m_stoppingProcesses;
    if (m_activeGenerationID)
        m_generationToken.cancel();
    stopServer(false);
    if (process)
        BridgeProcessRunner::terminateBeforeQuit(process, 0.5);
    for (const QPointer<QProcess> &earlier : stopping) {
        if (earlier)
            BridgeProcessRunner::terminateBeforeQuit(earlier, 0.5);
    }
}

} // namespace quenla
