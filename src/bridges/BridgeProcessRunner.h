#pragma once

#include "foundation/CancellationToken.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quenla {

struct BridgeProcessResult {
    int terminationStatus = 0;
    // Standard output and standard error as they interleaved; empty when not valid UTF-8.
    QString output;

    bool operator==(const BridgeProcessResult &) const = default;
};

// Runs the helper commands of the speech engines and ends their servers.
namespace BridgeProcessRunner {

// Runs the command to its end on the calling thread (never the GUI thread) with one pipe for both
// output streams. Without an environment the child inherits the application's. Throws a
// QuenlaError when the child cannot be started.
BridgeProcessResult runBlocking(const QString &executable, const QStringList &arguments,
                                const std::optional<QProcessEnvironment> &environment = {},
                                const std::function<void(qint64 pid)> &onLaunch = {});

// The same without blocking. Cancelling `token` ends the child (SIGTERM, then SIGKILL 2 s later
// while it still runs, both through its QProcess) and the call throws CancellationError once the
// child has exited. Helpers still running when the application quits are killed.
QCoro::Task<BridgeProcessResult> run(QString executable, QStringList arguments,
                                     std::optional<QProcessEnvironment> environment = {},
                                     CancellationToken token = {});

// Kills every helper started by run() that is still alive. Connected to the application's
// aboutToQuit on the first run().
void killAll();
int liveHelperCount();

// Asks a running server to end and waits at most `graceSeconds` in 20 ms steps before killing it.
void terminateBeforeQuit(QProcess *process, double graceSeconds);

// Ends a child through its own QProcess: SIGTERM now, SIGKILL after `killDelayMs` while it still
// runs. Takes ownership: the object deletes itself once the child has been collected.
void stopOwned(QProcess *process, int killDelayMs = 2000);

// UTF-8 text of a child's output; empty when the bytes are not valid UTF-8.
QString decodeOutput(const QByteArray &bytes);

} // namespace BridgeProcessRunner

} // namespace quenla
