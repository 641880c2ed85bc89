/*
 * Runs helper commands as child processes, blocking or as a coroutine, and ends servers that
 * callers hold as QProcess objects. Both ways of running share one setup and report a crash as
 * status -1. Children of run() sit in a shared set from launch until they have ended, and a quit
 * handler connected by run() kills those still in it. Both stopping functions send SIGTERM first
 * and kill later: terminateBeforeQuit waits in place, stopOwned leaves the rest to the event loop.
 */
#include "bridges/BridgeProcessRunner.h"

#include "foundation/PrivateFolder.h"
#include "foundation/QuenlaError.h"
#include "foundation/SignalRace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <memory>

namespace quenla::BridgeProcessRunner {

namespace {

// Helpers of run() that have not been collected yet. Touched only on the GUI thread, where run()
// creates its children.
QSet<QProcess *> &liveHelpers()
{
    static QSet<QProcess *> helpers;
    return helpers;
}

// Without an application object the flag stays false, so a later run() tries again. Once set, it
// keeps a second handler from being connected.
void watchQuitOnce()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [] { killAll(); });
}

QuenlaError launchError(const QString &executable, const QString &reason)
{
    return QuenlaError(QStringLiteral("BridgeProcessRunner"), 1,
                       QStringLiteral("%1 could not be started.").arg(executable), reason);
}

void configure(QProcess &process, const QString &executable, const QStringList &arguments,
               const std::optional<QProcessEnvironment> &environment)
{
    process.setProgram(executable);
    process.setArguments(arguments);
    if (environment)
        process.setProcessEnvironment(*environment);
    // With merged channels a single readAll() returns both streams; otherwise error text would be
    // missing from the result.
    process.setProcessChannelMode(QProcess::MergedChannels);
    keepChildFilesPrivate(process);
}

} // namespace

QString decodeOutput(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode() converts only when its result becomes a QString, so the text must exist before
    // hasError() is asked.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text;
}

BridgeProcessResult runBlocking(const QString &executable, const QStringList &arguments,
                                const std::optional<QProcessEnvironment> &environment,
                                const std::function<void(qint64 pid)> &onLaunch)
{
    QProcess process;
    configure(process, executable, arguments, environment);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw launchError(executable, process.errorString());
    if (onLaunch)
        onLaunch(process.processId());
    process.waitForFinished(-1);
    // A child ended by a signal counts as a crash and has no meaningful exit code, so it is
    // reported as -1.
    const int status = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    return {status, decodeOutput(process.readAll())};
}

QCoro::Task<BridgeProcessResult> run(QString executable, QStringList arguments,
                                     std::optional<QProcessEnvironment> environment,
                                     CancellationToken token)
{
    watchQuitOnce();
    auto process = std::make_unique<QProcess>();
    configure(*process, executable, arguments, environment);
    QProcess *child = process.get();
    auto started = startProcess(*child, QIODevice::ReadOnly);
    const bool launched = co_await std::move(started);
    if (!launched)
        throw launchError(executable, child->errorString());
    liveHelpers().insert(child);
    QPointer<QProcess> guard(child);
    const int cancelId = token.onCancel([guard] {
        if (!guard)
            return;
        // QProcess may be used only on its own thread: the call is queued there when the
        // cancellation comes from another one. The child may be gone by then, hence the second
        // look at the guard.
        QMetaObject::invokeMethod(guard, [guard] {
            if (!guard || guard->state() == QProcess::NotRunning)
                return;
            guard->terminate();
            QTimer::singleShot(2000, guard, [guard] {
                if (guard && guard->state() != QProcess::NotRunning)
                    guard->kill();
            });
        });
    });
    // The state decides, not the return of the wait: a wait that ends early just goes round again.
    while (child->state() != QProcess::NotRunning) {
        auto finished = waitForProcessEnd(*child, std::chrono::milliseconds(-1));
        co_await std::move(finished);
    }
    token.removeCallback(cancelId);
    // The set holds raw pointers and the child dies with this coroutine, so an entry left behind
    // would dangle in killAll().
    liveHelpers().remove(child);
    const int status = child->exitStatus() == QProcess::CrashExit ? -1 : child->exitCode();
    BridgeProcessResult result{status, decodeOutput(child->readAll())};
    // Checked last, so a cancelled call has also collected its child and unregistered it. The
    // result is dropped even if the child ended normally.
    token.throwIfCancelled();
    co_return result;
}

void killAll()
{
    const QSet<QProcess *> helpers = liveHelpers();
    for (QProcess *helper : helpers) {
        if (helper->state() != QProcess::NotRunning)
            helper->kill();
    }
}

int liveHelperCount()
{
    return int(liveHelpers().size());
}

void terminateBeforeQuit(QProcess *process, double graceSeconds)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QDeadlineTimer deadline(qint64(graceSeconds * 1000));
    while (process->state() != QProcess::NotRunning && !deadline.hasExpired())
        process->waitForFinished(20);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
}

void stopOwned(QProcess *process, int killDelayMs)
{
    if (!process)
        return;
    // Without a parent the child outlives the object that held it; destroying a running QProcess
    // would kill it at once.
    process->setParent(nullptr);
    // A process that has already ended emits no further finished(), so the deletion is scheduled
    // directly.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    QPointer<QProcess> guard(process);
    QTimer::singleShot(killDelayMs, process, [guard] {
        if (guard && guard->state() != QProcess::NotRunning)
            guard->kill();
    });
}

} // namespace quenla::BridgeProcessRunner
