#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quenla {

class BatchQueue;
class HistoryService;
class SpeechEngineManager;

// Generates the blocks of a batch queue one after another through the engine manager, stops and
// retries, records every finished block in the history and tells the end of a run through the
// queue's notices. While a run or a retry is in progress it holds the queue, which then refuses
// removals and edits. Lives on the GUI thread.
class BatchQueueRunner : public QObject {
    Q_OBJECT

public:
    // The queue and the engine manager must outlive the runner.
    BatchQueueRunner(BatchQueue &queue, SpeechEngineManager &speechEngineManager,
                     QObject *parent = nullptr);
    // Stops a run in flight, and the engine's generation with it.
    ~BatchQueueRunner() override;

    std::optional<QUuid> currentBlockId() const { return m_currentBlockId; }
    bool isProcessing() const { return m_isProcessing; }
    bool isCancelled() const { return m_isCancelled; }

    HistoryService *historyService() const;
    // Every block that finishes is also recorded in this history.
    void setHistoryService(HistoryService *history);

    // Starts a run over the pending blocks unless one is in progress or nothing is pending.
    void generateAll();
    void cancelProcessing();
    void retryAllFailed();
    QCoro::Task<void> retryBlock(QUuid id);
    QCoro::Task<void> retryBlocks(QSet<QUuid> ids);

signals:
    void currentBlockIdChanged();
    void isProcessingChanged();
    void isCancelledChanged();

private:
    void setCurrentBlockId(std::optional<QUuid> id);
    void setProcessing(bool processing);
    void setCancelled(bool cancelled);

    QCoro::Task<void> runQueue(CancellationToken task);
    QCoro::Task<void> generateQueuedBlock(QUuid id, CancellationToken task);
    // The retries: the blocks in turn, each put back to pending first.
    QCoro::Task<void> regenerate(std::vector<QUuid> ids);
    void finishRun();

    BatchQueue &m_queue;
    SpeechEngineManager &m_speechEngineManager;
    std::optional<QUuid> m_currentBlockId;
    bool m_isProcessing = false;
    bool m_isCancelled = false;
    // The run started by generateAll(); retries run in their caller's task.
    TaskScope m_tasks;
    QPointer<HistoryService> m_historyService;
    // Cancelled first thing in the destructor: a coroutine that resumes after that, even from
    // inside the destructor's own cancellation, leaves the queue alone.
    const CancellationToken m_lifetime;
};

} // namespace quenla
