#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class WindowHistory;

// One text waiting in, or done by, the batch queue.
struct BatchQueueBlock {
    enum class Status { pending, generating, completed, failed };

    QUuid id;
    QString text;
    SpeechGenerationRequest request;
    Status status = Status::pending;
    // Held in memory only: a restored queue has no audio for its finished blocks.
    std::optional<SpeechGenerationResult> result;
    std::optional<QString> errorMessage;
    double progress = 0;

    bool operator==(const BatchQueueBlock &) const = default;
};

QString rawValue(BatchQueueBlock::Status status);

// The batch queue of the application: its blocks, saved as a snapshot in the queue folder after
// every change and restored when the queue is made. Lives on the GUI thread.
class BatchQueueViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kSnapshotFileName = "queue.json";

    // The "Queue" folder of the application's support folder when `queueDirectory` is empty.
    explicit BatchQueueViewModel(QString queueDirectory = {}, QObject *parent = nullptr);

    const std::vector<BatchQueueBlock> &blocks() const { return m_blocks; }
    bool isProcessing() const { return m_isProcessing; }
    int queueBadgeCount() const;
    bool hasCompletedBlocks() const;
    std::vector<SpeechGenerationResult> completedResults() const;
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    QString snapshotPath() const;

    WindowHistory *historyService() const { return m_historyService; }
    // Every finished block is also added to this history.
    void setHistoryService(WindowHistory *history);

    // False without a change for a blank text, or when the snapshot cannot be saved (the blocks
    // are put back and the failure is shown).
    bool addBlock(const QString &text, const SpeechGenerationRequest &request);

    void setProcessing(bool processing);

signals:
    void changed();

private:
    void restore();
    void save() const;

    QString m_directory;
    std::vector<BatchQueueBlock> m_blocks;
    bool m_isProcessing = false;
    std::optional<QString> m_persistenceError;
    WindowHistory *m_historyService = nullptr;
};

} // namespace quenla
