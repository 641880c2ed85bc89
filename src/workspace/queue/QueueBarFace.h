#pragma once

#include <QString>

#include <optional>

namespace quenla {

class BatchQueue;
class BatchQueueRunner;

// What the bottom bar reads of the queue.
struct QueueRunState {
    bool isEmpty = true;
    bool isProcessing = false;
    bool isCancelled = false;
    bool hasPendingBlocks = false;
    bool hasCompletedBlocks = false;
    bool hasFailedBlocks = false;
    int completedCount = 0;
    int failedCount = 0;
    std::optional<QString> estimatedPendingAudioDuration{};

    static QueueRunState of(const BatchQueue &queue, const BatchQueueRunner &runner);
};

// The bottom bar's controls as the queue's state shows them: empty, idle with or without pending
// blocks, processing, stopping.
struct QueueBarFace {
    bool clearEnabled = false;
    QString clearHelp{};
    bool showsClearCompleted = false;
    bool showsPlayAll = false;
    bool showsExport = false;
    bool showsRetryFailed = false;
    bool showsGenerateAll = true;
    bool generateAllEnabled = false;
    bool showsIndicator = false;
    // Shown verbatim; none while stopping.
    std::optional<QString> estimate{};
    // "N ready · M failed" or "Stopping…".
    QString statusText{};
    bool stopEnabled = false;

    bool operator==(const QueueBarFace &) const = default;

    static QueueBarFace of(const QueueRunState &state);
};

} // namespace quenla
