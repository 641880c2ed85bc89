#pragma once

#include "automation/AutomationCommands.h"
#include "automation/AutomationEngine.h"
#include "automation/AutomationGenerator.h"
#include "automation/AutomationListings.h"
#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QFileSystemWatcher;

namespace quenla {

class SettingsService;

// The application's side of the automation spool: takes the request files that clients drop,
// runs them one long job at a time beside any number of short ones, and answers with job
// snapshots. The spool is its own: the lock, the claim of each request, the recovery of jobs an
// earlier run left, the files that cannot be taken, the cancellation markers and the start and
// final snapshots; the work of each command is its handler's. Lives on the GUI thread. Clients
// learn everything from the snapshots; the one thing it logs and shows is a spool it cannot
// serve. One service per spool: it holds the spool's lock while it serves, and a second one waits
// for that lock.
class QuenlaAutomationService : public QObject {
    Q_OBJECT

public:
    // The pauses of the service's polling; tests shorten them.
    struct Timing {
        std::chrono::milliseconds idlePause{250};
        std::chrono::milliseconds cancellationPoll{150};
        std::chrono::milliseconds lockRetry{250};
        // How long a request file that can be neither removed nor claimed is passed over.
        std::chrono::milliseconds stuckFileHold{5000};
    };

    QuenlaAutomationService(AutomationEngine &engine, SettingsService &settings,
                            std::function<bool()> setupComplete, Timing timing,
                            QObject *parent = nullptr);
    QuenlaAutomationService(AutomationEngine &engine, SettingsService &settings,
                            std::function<bool()> setupComplete, QObject *parent = nullptr);
    ~QuenlaAutomationService() override;

    // Serves the spool until `token` is cancelled, then stops the long job and the engine's
    // generation and returns once that job has written its final snapshot. When the spool's
    // folders cannot be prepared it serves nothing: it logs why, says so in refusal(), and waits
    // for `token`. Never throws.
    QCoro::Task<void> run(CancellationToken token);

    // Whether the service holds the spool's lock and serves it.
    bool isServing() const { return m_lockFd >= 0; }
    // Why the spool cannot be served, once run() has found that it cannot.
    const std::optional<QString> &refusal() const { return m_refusal; }

    // For a program that ends without waiting for run() to wind down: stops everything at once,
    // ends every claimed job with its final cancelled snapshot, and lets the lock go.
    void stopNow();

signals:
    void servingChanged();
    // After a job's final snapshot has been written.
    void jobFinished(const QUuid &id);
    // The loop found nothing to do and pauses before it looks again.
    void idle();
    void longJobFinished();
    void refusalChanged();

private:
    enum class Slot { operation, watcher };
    enum class Outcome { notClaimed, handled };
    struct StuckKey {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        bool operator==(const StuckKey &) const = default;
    };
    friend size_t qHash(const StuckKey &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.device, key.inode, key.modifiedNs);
    }

    bool takeLock();
    void releaseLock();
    void recoverInterruptedRequests();
    std::optional<QString> nextRequestURL(bool includeLongRunning);
    void holdStuckFile(const QString &path);
    QCoro::Task<Outcome> process(QString requestPath, CancellationToken jobToken);
    QCoro::Task<void> runLongJob(QString requestPath, CancellationToken jobToken);
    QCoro::Task<void> watchForCancellation(QUuid requestID, CancellationToken jobToken,
                                           CancellationToken watcherToken);
    // Until `duration` has passed, `token` is cancelled or, when given, `changes` sees its
    // folder change; false when cancelled.
    QCoro::Task<bool> pause(std::chrono::milliseconds duration, CancellationToken token,
                            const QFileSystemWatcher *changes = nullptr);
    void restoreLatestProgress(QuenlaAutomationJobSnapshot &snapshot) const;
    void markCancelled(QuenlaAutomationJobSnapshot &snapshot) const;
    void finishClaimedJobsAsCancelled();
    void refuse(const QString &why);
    QCoro::Task<void> awaitCancellation(CancellationToken token);

    AutomationEngine &m_engine;
    Timing m_timing;
    AutomationListings m_listings;
    AutomationGenerator m_generator;
    AutomationCommandServices m_services;
    int m_lockFd = -1;
    int m_refusalFd = -1;
    std::optional<QString> m_refusal;
    // The jobs between their claim and their final snapshot: the claimed file, and the snapshot
    // that the job's coroutine holds.
    struct ClaimedJob {
        QString claimedPath;
        QuenlaAutomationJobSnapshot *snapshot = nullptr;
    };
    QHash<QUuid, ClaimedJob> m_claimedJobs;
    bool m_longJobActive = false;
    QElapsedTimer m_clock;
    QHash<StuckKey, qint64> m_stuckUntil;
    TaskScope m_tasks;
};

} // namespace quenla
