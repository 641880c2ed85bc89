/*
 * Generates the queue's blocks one at a time: a run picks the first pending block, sends its
 * request to the engine, writes the audio file, marks the block completed or failed, and records
 * it in the history. Block statuses live in the queue; the runner keeps only the current block and
 * the processing and cancelled flags. Runs and retries share one per-block coroutine but differ in
 * how blocks are chosen and how they end. The coroutines test a lifetime token after a wait,
 * because the runner may be destroyed while they are suspended.
 */
#include "queue/BatchQueueRunner.h"

#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "queue/BatchQueue.h"
#include "queue/QueueAudioFiles.h"
#include "reporting/AnalyticsService.h"

#include <QElapsedTimer>

#include <algorithm>

namespace quenla {

namespace {

enum class Slot { run };

} // namespace

BatchQueueRunner::BatchQueueRunner(BatchQueue &queue, SpeechEngineManager &speechEngineManager,
                                   QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_speechEngineManager(speechEngineManager)
{
}

BatchQueueRunner::~BatchQueueRunner()
{
    m_lifetime.cancel();
    m_tasks.cancelAll();
    if (m_isProcessing)
        m_speechEngineManager.cancelGeneration();
    // Released directly, not through setProcessing(), so that no change signal leaves a runner
    // that is being destroyed. The queue outlives the runner and must not stay held.
    m_queue.setHeldByRun(false);
}

HistoryService *BatchQueueRunner::historyService() const
{
    return m_historyService.data();
}

void BatchQueueRunner::setHistoryService(HistoryService *history)
{
    m_historyService = history;
}

void BatchQueueRunner::setCurrentBlockId(std::optional<QUuid> id)
{
    if (m_currentBlockId == id)
        return;
    m_currentBlockId = id;
    emit currentBlockIdChanged();
}

void BatchQueueRunner::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    // The queue is held or released before the signal goes out, so a slot that reacts to the
    // signal finds the queue already in the matching state.
    m_queue.setHeldByRun(processing);
    emit isProcessingChanged();
}

void BatchQueueRunner::setCancelled(bool cancelled)
{
    if (m_isCancelled == cancelled)
        return;
    m_isCancelled = cancelled;
    emit isCancelledChanged();
}

void BatchQueueRunner::generateAll()
{
    if (m_isProcessing || !m_queue.hasPendingBlocks())
        return;
    // Clears the mark of an earlier stop. With it still set, runQueue() would leave its loop
    // before the first block.
    setCancelled(false);
    setProcessing(true);
    const auto &blocks = m_queue.blocks();
    const auto pending = std::count_if(blocks.begin(), blocks.end(), [](const TextBlock &block) {
        return block.status == TextBlock::Status::pending;
    });
    AnalyticsService::track(QStringLiteral("BatchQueue.started"),
                            {{QStringLiteral("itemCount"), QString::number(pending)}});
    // Its state lives in the flags above; the destructor stops it through its token.
    m_tasks.start(Slot::run, [this](CancellationToken task) { return runQueue(task); });
}

QCoro::Task<void> BatchQueueRunner::runQueue(CancellationToken task)
{
    const CancellationToken lifetime = m_lifetime;
    for (;;) {
        const auto &blocks = m_queue.blocks();
        // The search starts from the front on each pass, because statuses may have changed during
        // the wait. With completed, failed, pending, pending, the third block is next; the failed
        // one is passed over until it is retried.
        const auto next = std::find_if(blocks.begin(), blocks.end(), [](const TextBlock &b) {
            return b.status == TextBlock::Status::pending;
        });
        if (next == blocks.end() || m_isCancelled || task.isCancelled())
            break;
        // The id is copied because the iterator may not survive the wait below.
        const QUuid id = next->id;
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (lifetime.isCancelled())
            co_return;
    }
    finishRun();
}

void BatchQueueRunner::finishRun()
{
    // The file holds the run's last state before anyone hears that the run has ended.
    m_queue.finishPendingSave();
    setCurrentBlockId(std::nullopt);
    setProcessing(false);
    if (m_isCancelled)
        return;
    // Both counts cover the whole queue, not just this run: one block generated beside four
    // completed earlier is reported as 5.
    const int completed = m_queue.completedCount();
    const int failed = m_queue.failedCount();
    if (failed > 0) {
        m_queue.post(
            BatchQueueNotice::Kind::info,
            QStringLiteral("Queue finished: %1 ready, %2 failed. Edit or retry failed items.")
                .arg(completed)
                .arg(failed),
            6);
    } else if (completed > 0) {
        AnalyticsService::track(QStringLiteral("BatchQueue.completed"),
                                {{QStringLiteral("itemCount"), QString::number(completed)}});
        m_queue.post(BatchQueueNotice::Kind::success,
                     QStringLiteral("Queue complete \u2014 %1 items generated").arg(completed), 3);
    }
}

QCoro::Task<void> BatchQueueRunner::generateQueuedBlock(QUuid id, CancellationToken task)
{
    const CancellationToken lifetime = m_lifetime;
    const TextBlock *queued = m_queue.block(id);
    if (!queued)
        co_return;
    // A copy, so that the engine and the history get the same request whatever happens to the
    // queue's block during the wait.
    const SpeechGenerationRequest request = queued->request;
    m_queue.setBlockStatus(id, TextBlock::Status::generating);
    setCurrentBlockId(id);
    m_queue.saveSoon();

    QElapsedTimer started;
    started.start();
    std::optional<SpeechGenerationResult> result;
    bool cancelled = false;
    QString failure;
    try {
        auto generation = m_speechEngineManager.performGenerate(request);
        result = co_await std::move(generation);
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    if (lifetime.isCancelled())
        co_return;
    // Audio that arrives after a stop is dropped: no result file, no history recording.
    if (result && (task.isCancelled() || m_isCancelled)) {
        result.reset();
        cancelled = true;
    }

    if (result) {
        if (!m_queue.block(id)) {
            if (m_currentBlockId == id)
                setCurrentBlockId(std::nullopt);
            co_return;
        }
        // The file is written before the block is marked completed. A failed write empties the
        // result, so the block takes the failure branch below with the write's message.
        try {
            QueueAudioFiles::writeResult(*result, id, m_queue.queueDirectory());
        } catch (const std::exception &error) {
            failure = userFacingDescription(error);
            result.reset();
        }
    }

    if (result) {
        auto finished = std::make_shared<const SpeechGenerationResult>(std::move(*result));
        m_queue.completeBlock(id, finished);
        const double seconds = double(started.nsecsElapsed()) / 1e9;
        if (HistoryService *history = m_historyService.data()) {
            // The history store reports its own failures; the block stays completed.
            try {
                auto recording = history->addRecord(request, *finished, seconds);
                co_await std::move(recording);
            } catch (const std::exception &error) {
                qCWarning(lcApp).noquote() << "A queue block was not recorded in the history:"
                                           << userFacingDescription(error);
            }
            if (lifetime.isCancelled())
                co_return;
        }
    } else {
        // An error that arrives after a stop counts as stopped too: the block returns to pending
        // without a message, and a later run takes it up again.
        const bool stopped = cancelled || m_isCancelled;
        if (!m_queue.setBlockStatus(
                id, stopped ? TextBlock::Status::pending : TextBlock::Status::failed,
                stopped ? std::nullopt : std::optional(failure)))
            co_return;
        m_queue.saveSoon();
    }
    if (m_currentBlockId == id)
        setCurrentBlockId(std::nullopt);
}

void BatchQueueRunner::cancelProcessing()
{
    if (!m_isProcessing)
        return;
    // The flag comes before the cancellations, since these may resume the waiting coroutine at
    // once and it must then see the stop.
    setCancelled(true);
    m_tasks.cancel(Slot::run);
    m_speechEngineManager.cancelGeneration();
    m_queue.saveSnapshot();
}

QCoro::Task<void> BatchQueueRunner::retryBlock(QUuid id)
{
    // The status is not tested here, unlike in retryBlocks(), so a completed block can be
    // generated again.
    if (m_isProcessing || !m_queue.block(id))
        co_return;
    auto retrying = regenerate({id});
    co_await std::move(retrying);
}

QCoro::Task<void> BatchQueueRunner::retryBlocks(QSet<QUuid> ids)
{
    if (m_isProcessing)
        co_return;
    std::vector<QUuid> failed;
    for (const TextBlock &block : m_queue.blocks()) {
        if (ids.contains(block.id) && block.status == TextBlock::Status::failed)
            failed.push_back(block.id);
    }
    if (failed.empty())
        co_return;
    auto retrying = regenerate(std::move(failed));
    co_await std::move(retrying);
}

QCoro::Task<void> BatchQueueRunner::regenerate(std::vector<QUuid> ids)
{
    const CancellationToken lifetime = m_lifetime;
    // This token is not tied to m_tasks, so a stop reaches a retry through m_isCancelled and the
    // engine's own cancellation.
    const CancellationToken task;
    setCancelled(false);
    setProcessing(true);
    for (const QUuid &id : ids) {
        if (m_isCancelled || task.isCancelled())
            break;
        // Each block goes back to pending only when its turn comes: after a stop, those not
        // reached keep their status and message.
        if (!m_queue.setBlockStatus(id, TextBlock::Status::pending))
            continue;
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (lifetime.isCancelled())
            co_return;
    }
    // A retry ends without the summary notice and the analytics event that finishRun() gives a
    // full run.
    m_queue.finishPendingSave();
    setCurrentBlockId(std::nullopt);
    setProcessing(false);
}

void BatchQueueRunner::retryAllFailed()
{
    if (m_isProcessing || !m_queue.hasFailedBlocks())
        return;
    m_queue.resetFailedBlocks();
    if (!m_isProcessing)
        generateAll();
}

} // namespace quenla
