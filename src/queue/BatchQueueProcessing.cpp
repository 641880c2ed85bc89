/*
 * Generates queue blocks one after another and moves each from pending through generating to
 * completed, failed or back to pending, saving the snapshot along the way. A full run looks up the
 * next pending block each time, while a retry of chosen blocks walks a fixed list of ids; both end
 * up in the same per-block coroutine. The processing flag keeps a second run from starting, and
 * the cancelled flag stops either kind. Each wait may outlast a block or the view model itself, so
 * the code then checks a shared alive flag and looks blocks up again by id.
 */
#include "queue/BatchQueueViewModel.h"

#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "queue/QueueAudioFiles.h"
#include "reporting/AnalyticsService.h"

#include <QElapsedTimer>

namespace quenla {

void BatchQueueViewModel::generateAll()
{
    if (m_isProcessing || !hasPendingBlocks())
        return;
    // The flags are set before runQueue() is called because a QCoro task starts at once and runs
    // up to its first suspension inside this call.
    setCancelled(false);
    setProcessing(true);
    AnalyticsService::track(
        QStringLiteral("BatchQueue.started"),
        {{QStringLiteral("itemCount"), QString::number(countOf(TextBlock::Status::pending))}});
    const CancellationToken task;
    m_processingTask = task;
    // The coroutine is not kept: its state lives in the flags above, and the destructor stops it
    // through the token.
    auto run = runQueue(task);
    Q_UNUSED(run);
}

QCoro::Task<void> BatchQueueViewModel::runQueue(CancellationToken task)
{
    // The copy keeps the flag readable after the view model is gone; no member may be touched
    // after an await before it is checked.
    const std::shared_ptr<bool> alive = m_alive;
    for (;;) {
        // The search starts anew each round since the list may change during the wait, which would
        // leave an iterator dangling. Blocks added meanwhile are thus picked up. With completed,
        // failed, pending, pending, the third is taken first and the failed one is passed over.
        const auto next = std::find_if(m_blocks.begin(), m_blocks.end(), [](const TextBlock &b) {
            return b.status == TextBlock::Status::pending;
        });
        if (next == m_blocks.end() || m_isCancelled || task.isCancelled())
            break;
        const QUuid id = next->id;
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (!*alive)
            co_return;
    }
    finishRun();
}

void BatchQueueViewModel::finishRun()
{
    setCurrentBlockId(std::nullopt);
    setProcessing(false);
    m_processingTask.reset();
    if (m_isCancelled)
        return;
    // Both counts cover the whole list, not just this run. With 3 completed and 1 failed the user
    // gets the longer info notice; a stopped run ends above without one.
    const int completed = completedCount();
    const int failed = failedCount();
    if (failed > 0) {
        post(BatchQueueNotice::Kind::info,
             QStringLiteral("Queue finished: %1 ready, %2 failed. Edit or retry failed items.")
                 .arg(completed)
                 .arg(failed),
             6);
    } else if (completed > 0) {
        AnalyticsService::track(QStringLiteral("BatchQueue.completed"),
                                {{QStringLiteral("itemCount"), QString::number(completed)}});
        post(BatchQueueNotice::Kind::success,
             QStringLiteral("Queue complete \u2014 %1 items generated").arg(completed), 3);
    }
}

QCoro::Task<void> BatchQueueViewModel::generateQueuedBlock(QUuid id, CancellationToken task)
{
    const std::shared_ptr<bool> alive = m_alive;
    int index = indexOf(id);
    if (index < 0)
        co_return;
    // Copied, because the block may move in memory or be removed while the engine works.
    const SpeechGenerationRequest request = m_blocks[size_t(index)].request;
    m_blocks[size_t(index)].status = TextBlock::Status::generating;
    m_blocks[size_t(index)].errorMessage.reset();
    emit blocksChanged();
    setCurrentBlockId(id);
    persistQueueSnapshot();

    QElapsedTimer started;
    started.start();
    std::optional<SpeechGenerationResult> result;
    bool cancelled = false;
    QString failure;
    try {
        auto generation = m_speechEngineManager.performGenerate(request);
        result = co_await std::move(generation);
    } catch (const CancellationError &) {
        // A cancellation is kept apart from a failure: it puts the block back to pending without a
        // message.
        cancelled = true;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    if (!*alive)
        co_return;
    // Audio that arrives after a stop is dropped: no result file, no history recording.
    if (result && (task.isCancelled() || m_isCancelled)) {
        result.reset();
        cancelled = true;
    }

    if (result) {
        // The block may have been removed during the wait; its audio is then dropped before a file
        // is written. The index stays valid down to the block's update, as nothing suspends in
        // between.
        index = indexOf(id);
        if (index < 0) {
            if (m_currentBlockId == id)
                setCurrentBlockId(std::nullopt);
            co_return;
        }
        // The file is written before the block is marked completed and the snapshot saved. If
        // writing fails, clearing the result sends the block into the failure branch below.
        try {
            QueueAudioFiles::writeResult(*result, id, m_queueDirectory);
        } catch (const std::exception &error) {
            failure = userFacingDescription(error);
            result.reset();
        }
    }

    if (result) {
        auto finished = std::make_shared<const SpeechGenerationResult>(std::move(*result));
        TextBlock &block = m_blocks[size_t(index)];
        block.generatedResult = finished;
        block.status = TextBlock::Status::completed;
        emit blocksChanged();
        // A mix still in use stays current when the snapshot could not take the new block.
        if (persistQueueSnapshot())
            invalidateQueuePlaybackFile();
        // The time runs from just before the engine call until the snapshot is saved; 2500000000
        // ns gives 2.5 s.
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
            if (!*alive)
                co_return;
        }
    } else {
        index = indexOf(id);
        if (index < 0)
            co_return;
        TextBlock &block = m_blocks[size_t(index)];
        // The flag is tested too, so that after a stop an engine error of another type also leaves
        // the block pending instead of failed.
        if (cancelled || m_isCancelled) {
            block.status = TextBlock::Status::pending;
            block.errorMessage.reset();
        } else {
            block.status = TextBlock::Status::failed;
            block.errorMessage = failure;
        }
        emit blocksChanged();
        persistQueueSnapshot();
    }
    if (m_currentBlockId == id)
        setCurrentBlockId(std::nullopt);
}

void BatchQueueViewModel::cancelProcessing()
{
    if (!m_isProcessing)
        return;
    // The flag is set before the engine is told, so that a generation ending at once already sees
    // the stop. Only generateAll() stores a token; a retry stops through the flag. The processing
    // flag is left for the run to clear when it unwinds.
    setCancelled(true);
    if (m_processingTask)
        m_processingTask->cancel();
    m_speechEngineManager.cancelGeneration();
    persistQueueSnapshot();
}

QCoro::Task<void> BatchQueueViewModel::retryBlock(QUuid id)
{
    // Unlike retryBlocks(), this does not ask for a failed status: a completed block is generated
    // again as well.
    if (m_isProcessing || indexOf(id) < 0)
        co_return;
    auto retrying = regenerate({id});
    co_await std::move(retrying);
}

QCoro::Task<void> BatchQueueViewModel::retryBlocks(QSet<QUuid> ids)
{
    if (m_isProcessing)
        co_return;
    std::vector<QUuid> failed;
    // Walking the list instead of the set gives queue order: for ids C and A, both failed, in a
    // queue A, B, C, the order is A, C.
    for (const TextBlock &block : m_blocks) {
        if (ids.contains(block.id) && block.status == TextBlock::Status::failed)
            failed.push_back(block.id);
    }
    if (failed.empty())
        co_return;
    auto retrying = regenerate(std::move(failed));
    co_await std::move(retrying);
}

// Other pending blocks are left alone, and no closing notice is posted. An id whose block was
// removed before its turn is skipped.
QCoro::Task<void> BatchQueueViewModel::regenerate(std::vector<QUuid> ids)
{
    const std::shared_ptr<bool> alive = m_alive;
    const CancellationToken task;
    setCancelled(false);
    setProcessing(true);
    for (const QUuid &id : ids) {
        if (m_isCancelled || task.isCancelled())
            break;
        const int index = indexOf(id);
        if (index < 0)
            continue;
        // Each block goes back to pending only when its turn comes: after a stop, those not
        // reached keep their status and message.
        m_blocks[size_t(index)].status = TextBlock::Status::pending;
        m_blocks[size_t(index)].errorMessage.reset();
        emit blocksChanged();
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (!*alive)
            co_return;
    }
    setCurrentBlockId(std::nullopt);
    setProcessing(false);
}

void BatchQueueViewModel::retryAllFailed()
{
    if (m_isProcessing || !hasFailedBlocks())
        return;
    // Reset blocks join those already pending, and generateAll() takes them together: 2 failed and
    // 3 pending make a run of 5.
    for (TextBlock &block : m_blocks) {
        if (block.status != TextBlock::Status::failed)
            continue;
        block.status = TextBlock::Status::pending;
        block.errorMessage.reset();
    }
    emit blocksChanged();
    // Checked again because a slot connected to blocksChanged() may have started a run.
    if (!m_isProcessing)
        generateAll();
}

} // namespace quenla
