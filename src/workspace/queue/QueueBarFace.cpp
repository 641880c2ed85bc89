/*
 * Turns the queue and its runner into the bottom bar's controls in two steps. The first copies
 * what the bar needs into a plain value, and the second derives the face from that value alone.
 * Neither step keeps or watches anything, so a caller has to run both again after a change in the
 * queue or the runner.
 */
#include "workspace/queue/QueueBarFace.h"

#include "queue/BatchQueue.h"
#include "queue/BatchQueueRunner.h"

namespace quenla {

QueueRunState QueueRunState::of(const BatchQueue &queue, const BatchQueueRunner &runner)
{
    return {.isEmpty = queue.blocks().empty(),
            .isProcessing = runner.isProcessing(),
            .isCancelled = runner.isCancelled(),
            .hasPendingBlocks = queue.hasPendingBlocks(),
            .hasCompletedBlocks = queue.hasCompletedBlocks(),
            .hasFailedBlocks = queue.hasFailedBlocks(),
            .completedCount = queue.completedCount(),
            .failedCount = queue.failedCount(),
            .estimatedPendingAudioDuration = queue.estimatedPendingAudioDuration()};
}

QueueBarFace QueueBarFace::of(const QueueRunState &state)
{
    // Cancelled counts only while a run is still going: an idle runner with the flag left set
    // gives the idle face.
    const bool stopping = state.isProcessing && state.isCancelled;
    QueueBarFace face;
    face.clearEnabled = !state.isEmpty && !state.isProcessing;
    face.clearHelp = state.isProcessing
                         ? QStringLiteral("Stop generation before clearing the queue")
                         : QStringLiteral("Remove queue items");
    face.showsClearCompleted = state.hasCompletedBlocks;
    face.showsPlayAll = state.hasCompletedBlocks;
    face.showsExport = state.hasCompletedBlocks;
    face.showsRetryFailed = state.hasFailedBlocks && !state.isProcessing;
    face.showsGenerateAll = !state.isProcessing;
    face.generateAllEnabled = !state.isEmpty && state.hasPendingBlocks;
    face.showsIndicator = state.isProcessing;
    // When idle, the estimate, status text and stop button keep their defaults: none, empty and
    // disabled. A run with 3 completed and 1 failed block reads "3 ready · 1 failed".
    if (state.isProcessing) {
        if (!stopping)
            face.estimate = state.estimatedPendingAudioDuration;
        face.statusText = stopping ? QStringLiteral("Stopping…")
                                   : QStringLiteral("%1 ready · %2 failed")
                                         .arg(state.completedCount)
                                         .arg(state.failedCount);
        face.stopEnabled = !stopping;
    }
    return face;
}

} // namespace quenla
