/*
 * Launches one server on a port, polls it until it answers, and ends both it and the leftovers of
 * earlier runs. m_process holds the current child and m_stopping those told to stop; the listener
 * checks match the sockets on the port against both, to tell own servers from strangers. The
 * launch and readiness coroutines keep a QPointer to this object and look at it after waiting,
 * because it can be destroyed while they are suspended.
 */
#include "bridges/BridgeServerProcess.h"

#include "bridges/BridgeError.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "foundation/AtomicFile.h"
#include "foundation/PrivateFolder.h"
#include "foundation/SignalRace.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace quenla {

namespace {

using namespace std::chrono_literals;

QString randomToken()
{
    // The generator fills the whole buffer as eight 32-bit words, so it needs no initial value. In
    // hex this makes 64 lowercase digits, the form readToken insists on.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

BridgeServerProcess::BridgeServerProcess(int port, QString errorDomain, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_errorDomain(std::move(errorDomain))
{
}

BridgeServerProcess::~BridgeServerProcess()
{
    // The QProcess is a child object of this one, and destroying a running QProcess kills its
    // program; this gives the server half a second to end by itself first.
    if (m_process)
        BridgeProcessRunner::terminateBeforeQuit(m_process, 0.5);
}

QCoro::Task<void> BridgeServerProcess::sleep(std::chrono::milliseconds duration,
                                             CancellationToken token)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        token.throwIfCancelled();
        // A wait of 120 ms takes steps of 50, 50 and about 20 ms. The lower bound of 1 ms keeps a
        // remainder that rounds to zero from becoming an empty pause.
        const auto step = std::min<std::chrono::milliseconds>(
            50ms, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        auto pause = QCoro::sleepFor(step);
        co_await std::move(pause);
    }
    // Reports a cancellation that came during the last step, and also one that preceded a wait of
    // zero length.
    token.throwIfCancelled();
}

bool BridgeServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

std::optional<qint64> BridgeServerProcess::processId() const
{
    if (!isRunning())
        return std::nullopt;
    return m_process->processId();
}

std::vector<pid_t> BridgeServerProcess::ownServerPids() const
{
    std::vector<pid_t> pids;
    if (isRunning())
        pids.push_back(pid_t(m_process->processId()));
    for (const QPointer<QProcess> &stopping : m_stopping) {
        // An entry turns null once its QProcess is deleted; one that has finished but not been
        // deleted yet is left out by its state.
        if (stopping && stopping->state() != QProcess::NotRunning)
            pids.push_back(pid_t(stopping->processId()));
    }
    return pids;
}

std::vector<quint64> BridgeServerProcess::ownUserListeningInodes() const
{
    // Sockets of other users are left out, so neither ownServerListens nor onlyStrangerListens
    // counts them.
    const uid_t me = ::getuid();
    std::vector<quint64> inodes;
    for (const auto &[uid, inode] : BridgeListeners::listeningSockets(m_port)) {
        if (uid == me)
            inodes.push_back(inode);
    }
    return inodes;
}

bool BridgeServerProcess::ownServerListens() const
{
    if (!isRunning())
        return false;
    // A running child is not proof enough: a leftover server may hold the port while the new one
    // has yet to bind it, so the listening socket must be among the child's own.
    const std::vector<quint64> inodes = ownUserListeningInodes();
    return !inodes.empty() && BridgeListeners::holdsAnyOf(pid_t(m_process->processId()), inodes);
}

bool BridgeServerProcess::onlyStrangerListens() const
{
    const std::vector<quint64> inodes = ownUserListeningInodes();
    if (inodes.empty())
        return false;
    // A server of ours that is being stopped answers until it is gone: never adopt it.
    const std::vector<pid_t> servers = ownServerPids();
    return std::none_of(servers.begin(), servers.end(),
                        [&](pid_t server) { return BridgeListeners::holdsAnyOf(server, inodes); });
}

QCoro::Task<bool> BridgeServerProcess::isRunningAfterExitGrace()
{
    QPointer<BridgeServerProcess> self(this);
    constexpr std::chrono::milliseconds step(50);
    // At most 20 steps of 50 ms. A server that stays alive costs the caller the whole second; one
    // that ends is reported at the next step.
    for (std::chrono::milliseconds waited(0); waited < std::chrono::seconds(1) && isRunning();
         waited += step) {
        auto pause = QCoro::sleepFor(step);
        co_await std::move(pause);
        if (!self)
            co_return false;
    }
    co_return isRunning();
}

// The child is stored in m_process only after it has started, so isRunning() ignores a start under
// way. An earlier child must have been stopped before, since the pointer is overwritten without
// ending it.
QCoro::Task<void> BridgeServerProcess::launch(Launch launch,
                                              std::function<QuenlaError(QString reason)> failure)
{
    QPointer<BridgeServerProcess> self(this);
    auto *process = new QProcess(this);
    process->setProgram(launch.program);
    process->setArguments(launch.arguments);
    if (launch.environment)
        process->setProcessEnvironment(*launch.environment);
    // Standard error joins standard output in the log, so a Python traceback is among the last
    // lines that a startup error quotes.
    process->setProcessChannelMode(QProcess::MergedChannels);
    keepChildFilesPrivate(*process);
    process->setStandardOutputFile(launch.logFile, QIODevice::Append);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = startProcess(*process, QIODevice::ReadOnly);
    if (!co_await std::move(started)) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw failure(reason);
    }
    // The QProcess went with its parent, so it must not be touched any more.
    if (!self)
        throw CancellationError();
    m_process = process;
}

QCoro::Task<void> BridgeServerProcess::waitUntilReady(Readiness readiness, CancellationToken token)
{
    QPointer<BridgeServerProcess> self(this);
    const QDeadlineTimer deadline(readiness.deadline);
    for (;;) {
        // Looked at before each probe, not after it: a probe begun in time still counts when its
        // yes arrives past the deadline.
        if (deadline.hasExpired()) {
            // Built before stop(), so that the error describes the server as the timeout found it.
            const QuenlaError error = readiness.failure();
            if (readiness.stopOnTimeout)
                stop();
            throw error;
        }
        // A child that has ended cannot answer any more; failing here spares the caller the rest
        // of the deadline, five minutes by default.
        if (!isRunning())
            throw readiness.failure();
        auto probe = readiness.answers();
        const bool ready = co_await std::move(probe);
        if (!self)
            throw CancellationError();
        if (ready)
            co_return;
        if (!readiness.askAgainOnceListening) {
            auto pause = sleep(500ms, token);
            co_await std::move(pause);
            if (!self)
                throw CancellationError();
            continue;
        }
        // Half a second between probes, but a server that was not listening yet is asked again as
        // soon as its socket appears: a cheap kernel query every 50 ms.
        const bool wasListening = !BridgeListeners::listeningSockets(m_port).empty();
        const QDeadlineTimer pause(500ms);
        while (!pause.hasExpired()) {
            auto step = sleep(50ms, token);
            co_await std::move(step);
            if (!self)
                throw CancellationError();
            // A server that was listening before the pause gets the full half second, as its
            // socket tells nothing new. Leaving early leads back through the deadline and exit
            // checks to the next probe.
            if (!wasListening && !BridgeListeners::listeningSockets(m_port).empty())
                break;
        }
    }
}

QCoro::Task<void> BridgeServerProcess::terminateStaleListeners(StaleCleanup cleanup,
                                                               CancellationToken token)
{
    QPointer<BridgeServerProcess> self(this);
    const int port = m_port;
    // Looks the pids up anew on each call. Own servers are taken out unless the cleanup says
    // otherwise, because stop() already ends those.
    const auto strangers = [&] {
        std::vector<pid_t> pids = BridgeListeners::ownBridgePids(port, cleanup.marks);
        if (cleanup.spareOwnServers) {
            const std::vector<pid_t> own = self ? ownServerPids() : std::vector<pid_t>();
            std::erase_if(pids, [&](pid_t pid) {
                return std::find(own.begin(), own.end(), pid) != own.end();
            });
        }
        return pids;
    };
    // Unlike strangers(), this also counts own servers that are still stopping: they get no signal
    // here, but the port is not free until they let go of it.
    const auto portClear = [&] {
        return BridgeListeners::ownBridgePids(port, cleanup.marks).empty();
    };
    const auto waitForClear = [&]() -> QCoro::Task<bool> {
        const QDeadlineTimer deadline(cleanup.grace);
        while (!deadline.hasExpired()) {
            if (portClear())
                co_return true;
            auto pause = sleep(cleanup.poll, token);
            co_await std::move(pause);
        }
        // A last look, for a port that cleared during the final pause.
        co_return portClear();
    };

    if (portClear())
        co_return;
    // Only strangers of this installation are signalled, and only by the pids of a fresh lookup.
    const std::vector<pid_t> stale = strangers();
    if (cleanup.announce && !stale.empty()) {
        QStringList pids;
        for (pid_t pid : stale)
            pids.append(QString::number(pid));
        cleanup.announce(pids);
    }
    BridgeListeners::signal(stale, SIGTERM);
    auto first = waitForClear();
    if (co_await std::move(first))
        co_return;
    // The lookup is repeated because a pid of the first list may have ended during the grace time
    // and been given to another process.
    BridgeListeners::signal(strangers(), SIGKILL);
    if (!cleanup.waitAfterKill)
        co_return;
    // The outcome is not passed on, so a normal return does not promise the caller a free port.
    auto second = waitForClear();
    co_await std::move(second);
}

void BridgeServerProcess::terminateStaleListenersLater(StaleCleanup cleanup)
{
    // The coroutine takes the cleanup by value and so does not depend on the lambda's copy living
    // on.
    m_tasks.start(Task::portCleanup, [this, cleanup](CancellationToken token) {
        return terminateStaleListeners(cleanup, token);
    });
}

void BridgeServerProcess::stop()
{
    if (m_process) {
        // Clearing m_process first makes isRunning() false at once, so a new launch can follow,
        // while the entry in m_stopping keeps the old server counted as own until it has gone.
        QProcess *process = m_process;
        m_process = nullptr;
        if (process->state() != QProcess::NotRunning)
            m_stopping.append(process);
        BridgeProcessRunner::stopOwned(process, 2000);
    }
    m_stopping.removeAll(nullptr);
}

void BridgeServerProcess::endBeforeQuit(double graceSeconds)
{
    // Loops over a copy, so that a change to m_stopping during a termination cannot upset the
    // iteration.
    const QList<QPointer<QProcess>> stopping = m_stopping;
    if (m_process)
        BridgeProcessRunner::terminateBeforeQuit(m_process, graceSeconds);
    for (const QPointer<QProcess> &earlier : stopping) {
        if (earlier)
            BridgeProcessRunner::terminateBeforeQuit(earlier, graceSeconds);
    }
}

QString BridgeServerProcess::issueToken(const QString &path) const
{
    const QString token = randomToken();
    // The staging file is in the same folder, which lets rename() replace the target in one step:
    // a reader sees the old token or the new one, never a part.
    const QString staging = hiddenTemporarySibling(path);
    const QByteArray stagingName = QFile::encodeName(staging);
    // O_EXCL refuses a file that already exists, mode 0600 applies from the moment of creation,
    // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(stagingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BridgeError(m_errorDomain, BridgeError::serverUnavailable,
                          QStringLiteral("The server token could not be written."), path);
    const QByteArray bytes = token.toLatin1();
    // A short write counts as a failure. The data is flushed before the rename, so that a crash
    // cannot leave the final name on an empty file.
    const bool written =
        ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    // On failure only the staging file is removed; an earlier token file stays as it was.
    if (!written || ::rename(stagingName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(stagingName.constData());
        throw BridgeError(m_errorDomain, BridgeError::serverUnavailable,
                          QStringLiteral("The server token could not be written."), path);
    }
    return token;
}

std::optional<QString> BridgeServerProcess::readToken(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is bounded whatever the file's size, and surrounding white space is tolerated;
    // after that exactly 64 lowercase hex digits must remain.
    const QString token = QString::fromLatin1(file.read(256)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(token).hasMatch())
        return std::nullopt;
    return token;
}

} // namespace quenla
