#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/QuenlaError.h"
#include "foundation/TaskScope.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// One local server program that the application launches on a loopback port: the launch with its
// output appended to a log, the token it is handed, the stale servers of earlier runs on its port,
// the wait until it answers, and its stop. A server that is asked to stop counts as this
// program's own until it has gone, so that it is never taken for a stranger nor adopted again.
class BridgeServerProcess : public QObject {
    Q_OBJECT
public:
    struct Launch {
        QString program;
        QStringList arguments;
        // The child's whole environment; the application's when absent.
        std::optional<QProcessEnvironment> environment;
        // The log file that gets the child's merged output, appended.
        QString logFile;
    };

    // How the servers of earlier runs that still hold the port are ended: SIGTERM, up to `grace`
    // for the port to clear (looked at every `poll`), then SIGKILL to those a fresh lookup still
    // finds.
    struct StaleCleanup {
        // A listener is ours to end only when its command line carries one of these.
        QStringList marks;
        std::chrono::milliseconds grace{2000};
        std::chrono::milliseconds poll{200};
        // This program's own stopping servers end through their QProcess, never by signal.
        bool spareOwnServers = true;
        // Waits once more for the port after SIGKILL.
        bool waitAfterKill = true;
        // Told the pids about to be signalled, when there are any.
        std::function<void(const QStringList &pids)> announce;
    };

    struct Readiness {
        std::chrono::milliseconds deadline{300000};
        // Whether the server that answers now is the own one and ready.
        std::function<QCoro::Task<bool>()> answers;
        // What a server that ended or never answered in time reads as.
        std::function<QuenlaError()> failure;
        // A server still running at the deadline is stopped before the failure is thrown.
        bool stopOnTimeout = false;
        // A server that was not listening yet is asked again as soon as its socket appears
        // instead of after the whole pause.
        bool askAgainOnceListening = false;
    };

    BridgeServerProcess(int port, QString errorDomain, QObject *parent = nullptr);
    // A server still running is ended within half a second.
    ~BridgeServerProcess() override;

    int port() const { return m_port; }
    bool isRunning() const;
    // The server this instance launched, while it runs.
    std::optional<qint64> processId() const;
    // The running server and every one still stopping.
    std::vector<pid_t> ownServerPids() const;
    // Whether the running server holds a socket of this user that listens on the port.
    bool ownServerListens() const;
    // Whether a socket of this user listens on the port that none of this program's servers
    // (running or stopping) holds.
    bool onlyStrangerListens() const;

    // Whether the running server is still there once a dying one has had a moment to be reaped:
    // a server that exits closes its socket just before the program learns of its end.
    QCoro::Task<bool> isRunningAfterExitGrace();

    // Starts the program; throws `failure(reason)` when it cannot be started.
    QCoro::Task<void> launch(Launch launch, std::function<QuenlaError(QString reason)> failure);
    // Polls until `readiness.answers` says yes; throws `readiness.failure()` once the server has
    // ended or the deadline has passed.
    QCoro::Task<void> waitUntilReady(Readiness readiness, CancellationToken token);
    QCoro::Task<void> terminateStaleListeners(StaleCleanup cleanup, CancellationToken token);
    // The same in the background, owned by this instance; a newer one replaces an older one.
    void terminateStaleListenersLater(StaleCleanup cleanup);

    // Ends the running server through its own QProcess: SIGTERM now, SIGKILL after 2 s while it
    // still runs.
    void stop();
    // The application is quitting: every server of this instance, running or stopping, is
    // ended within `graceSeconds`.
    void endBeforeQuit(double graceSeconds);

    // A fresh random token, written to `path` (this user only, replaced whole) before it is
    // returned; the server is handed it in its environment.
    QString issueToken(const QString &path) const;
    // The token a running server of an earlier start was handed; none when the file holds none.
    static std::optional<QString> readToken(const QString &path);

    // Waits in steps of at most 50 ms, so that cancelling `token` ends the wait soon.
    static QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token);

private:
    enum class Task { portCleanup };

    std::vector<quint64> ownUserListeningInodes() const;

    int m_port = 0;
    QString m_errorDomain;
    QPointer<QProcess> m_process;
    QList<QPointer<QProcess>> m_stopping;
    TaskScope m_tasks;
};

} // namespace quenla
