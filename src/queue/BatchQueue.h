#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "queue/QueueSnapshotWriter.h"
#include "queue/QueueVoiceChoices.h"
#include "queue/TextBlock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class SpeechEngineManager;
struct QueueSnapshotResult;

// A message for the user that the queue's owner shows as a toast.
struct BatchQueueNotice {
    enum class Kind { success, info, error };

    Kind kind = Kind::info;
    QString message;
    double seconds = 3;

    bool operator==(const BatchQueueNotice &) const = default;
};

// The batch queue of the application: its blocks in queue order, kept across launches in
// "queue.json" with one "result-<ID>.wav" per finished block. A BatchQueueRunner generates them,
// a BatchQueuePlayer plays them. Lives on the GUI thread.
//
// Every change is saved: the edits of the list at once (they say whether the save took them), the
// runner's changes of a block's status by the end of the event-loop turn they were made in, so
// that the changes of one turn cost one write. Whatever is still to be saved when the queue ends
// is saved then.
//
// The queue shows nothing itself: what the user must be told goes out through noticePosted(),
// and the last failed save or restore stays in persistenceError() until a save succeeds. A restore
// fails inside the constructor, before anyone can listen, so the owner shows persistenceError()
// once it has connected.
class BatchQueue : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kSnapshotFileName = "queue.json";
    static constexpr double kSecondsPerWord = 0.42;

    // The "Queue" folder of the application's support folder when `queueDirectory` is empty. The
    // engine manager must outlive the queue.
    explicit BatchQueue(SpeechEngineManager &speechEngineManager, QString queueDirectory = {},
                        QObject *parent = nullptr);
    // Saves what a change of this turn left unsaved.
    ~BatchQueue() override;

    const std::vector<TextBlock> &blocks() const { return m_blocks; }
    const TextBlock *block(const QUuid &id) const;
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    QString queueDirectory() const { return m_queueDirectory; }
    QString snapshotPath() const;
    // Requests, voices and models as the engine manager has them now.
    const QueueVoiceChoices &voiceChoices() const { return m_voiceChoices; }

    bool hasPendingBlocks() const;
    bool hasCompletedBlocks() const;
    bool hasFailedBlocks() const;
    int completedCount() const;
    int failedCount() const;
    // Pending and generating blocks.
    int queueBadgeCount() const;
    // "~42s of audio pending", "~1m 3s of audio pending"; nothing without pending or generating
    // blocks.
    std::optional<QString> estimatedPendingAudioDuration() const;
    // The results of the completed blocks in queue order, shared, not copied.
    std::vector<std::shared_ptr<const SpeechGenerationResult>> completedResults() const;

    // Each change of the list saves the snapshot; a failed save puts the list back and returns
    // false.
    // The text is stored as given and the request unchanged; a blank text is refused.
    bool addBlock(const QString &text, const SpeechGenerationRequest &request);
    // Refused while a run holds the queue. Ids without a block are ignored; the removed blocks'
    // result files are deleted after the save.
    bool removeBlocks(const QSet<QUuid> &ids);
    bool clearQueue();
    // Refused while a run holds the queue, for completed and generating blocks and for a blank
    // text. Trims the text, normalises the request and puts the block back to pending.
    bool updateBlock(const QUuid &id, const QString &draftText,
                     const SpeechGenerationRequest &draftRequest);

    // What the runner changes. While it holds the queue, removing and editing blocks are refused.
    bool isHeldByRun() const { return m_heldByRun; }
    void setHeldByRun(bool held) { m_heldByRun = held; }
    // Sets one block's status and message in place and tells blocksChanged(); false without such
    // a block. Saving is left to the caller.
    bool setBlockStatus(const QUuid &id, TextBlock::Status status,
                        std::optional<QString> errorMessage = std::nullopt);
    // Every failed block back to pending without its message, told once; saving is left to the
    // caller.
    void resetFailedBlocks();
    // The block's new result, its status completed; saved soon. The mix goes out of date only
    // when that save took the result: a mix still in use stays current otherwise.
    void completeBlock(const QUuid &id, std::shared_ptr<const SpeechGenerationResult> result);
    // Writes "queue.json" from the blocks as they are; a failure is reported and returns false.
    bool saveSnapshot();
    // Saves the snapshot once control is back in the event loop, together with every other
    // change of this turn.
    void saveSoon();
    // Saves now what saveSoon() still holds; nothing when it holds nothing.
    void finishPendingSave();
    // Tells the user through noticePosted().
    void post(BatchQueueNotice::Kind kind, const QString &message, double seconds);

signals:
    void blocksChanged();
    void persistenceErrorChanged();
    void noticePosted(const quenla::BatchQueueNotice &notice);
    // The list changed so that a mix of it made before may no longer match it.
    void mixOutdated();

private:
    int indexOf(const QUuid &id) const;
    int countOf(TextBlock::Status status) const;
    void setPersistenceError(std::optional<QString> error);
    void reportPersistenceFailure(const QString &message);

    void restoreQueue();
    std::shared_ptr<const SpeechGenerationResult>
    restoredResult(const QUuid &blockID, const QueueSnapshotResult &entry) const;

    QueueVoiceChoices m_voiceChoices;
    const QString m_queueDirectory;
    std::vector<TextBlock> m_blocks;
    std::optional<QString> m_persistenceError;
    bool m_heldByRun = false;
    QueueSnapshotWriter m_writer;
    bool m_saveScheduled = false;
    // A block completed since the last save: that save, if it succeeds, outdates the mix.
    bool m_completedSinceSave = false;
};

} // namespace quenla
