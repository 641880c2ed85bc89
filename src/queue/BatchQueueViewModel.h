#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/CancellationToken.h"
#include "foundation/TaskScope.h"
#include "audio/HistoryService.h"
#include "queue/TextBlock.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quenla {

class AudioPlayerManager;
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

// The batch queue of the application: its blocks, generated one after another through the engine
// manager and recorded in the history, played one by one or as one mix, and kept across launches
// in "queue.json" with one "result-<ID>.wav" per finished block. Lives on the GUI thread.
//
// The queue shows nothing itself: what the user must be told goes out through noticePosted(),
// and the last failed save or restore stays in persistenceError() until a save succeeds. A restore
// fails inside the constructor, before anyone can listen, so the owner shows persistenceError()
// once it has connected.
class BatchQueueViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kSnapshotFileName = "queue.json";
    static constexpr double kSecondsPerWord = 0.42;
    static constexpr double kSilenceBetweenResults = 0.5;

    // The "Queue" folder of the application's support folder when `queueDirectory` is empty. Both
    // services must outlive the queue.
    BatchQueueViewModel(SpeechEngineManager &speechEngineManager,
                        AudioPlayerManager &audioPlayerService, QString queueDirectory = {},
                        QObject *parent = nullptr);
    // Stops a run in flight (and the engine's generation with it) and deletes the queue's mix
    // files.
    ~BatchQueueViewModel() override;

    const std::vector<TextBlock> &blocks() const { return m_blocks; }
    const TextBlock *block(const QUuid &id) const;
    std::optional<QUuid> currentBlockId() const { return m_currentBlockId; }
    bool isProcessing() const { return m_isProcessing; }
    bool isCancelled() const { return m_isCancelled; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    QString queueDirectory() const { return m_queueDirectory; }
    QString snapshotPath() const;

    HistoryService *historyService() const { return m_historyService; }
    // Every block that finishes is also recorded in this history.
    void setHistoryService(HistoryService *history);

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

    // Each change of the list saves the snapshot; a failed save puts the list back and returns
    // false.
    // The text is stored as given and the request unchanged; a blank text is refused.
    bool addBlock(const QString &text, const SpeechGenerationRequest &request);
    // Refused while processing. Ids without a block are ignored; the removed blocks' result
    // files are deleted after the save.
    bool removeBlocks(const QSet<QUuid> &ids);
    bool clearQueue();
    // Refused while processing, for completed and generating blocks and for a blank text. Trims
    // the text, normalises the request and puts the block back to pending.
    bool updateBlock(const QUuid &id, const QString &draftText,
                     const SpeechGenerationRequest &draftRequest);

    // Requests, voices and models are read from the engine manager's current state.
    // The request fitted to its model, after switching it to `modelID` when one is given.
    SpeechGenerationRequest normalizedRequest(const SpeechGenerationRequest &request,
                                              const std::optional<QString> &modelID = {}) const;
    QString voiceLabel(const SpeechGenerationRequest &request) const;
    // Bundled and installed models in catalogue order.
    std::vector<SpeechModelDescriptor> editableModels() const;
    // The engine manager's voice samples as an item's editor offers them: imported ones first,
    // then the shipped demos, then any temporary one, each group by name (case-insensitive, in
    // the user's locale); names that compare equal keep the manager's order.
    std::vector<ReferenceVoiceProfile> availableReferenceProfiles() const;
    SpeechEngineManager &speechEngineManager() const { return m_speechEngineManager; }
    AudioPlayerManager &audioPlayerService() const { return m_audioPlayerService; }

    // Starts a run over the pending blocks unless one is in progress or nothing is pending.
    void generateAll();
    void cancelProcessing();
    void retryAllFailed();
    QCoro::Task<void> retryBlock(QUuid id);
    QCoro::Task<void> retryBlocks(QSet<QUuid> ids);

    // Failures of the player or of the mix are thrown.
    // Pauses or resumes the block when it is the player's track, else plays it from memory.
    QCoro::Task<void> playBlock(QUuid id);
    // Plays every finished block as one mix from its start; the mix file is reused until the
    // queue changes.
    QCoro::Task<void> playAll();
    // The results of the completed blocks in queue order, shared, not copied.
    std::vector<std::shared_ptr<const SpeechGenerationResult>> completedResults() const;

    // At start-up: removes the mix files an earlier run left behind, those last written before
    // `madeBefore`.
    static int removeLeftoverMixFiles(const QDateTime &madeBefore);

signals:
    void blocksChanged();
    void currentBlockIdChanged();
    void isProcessingChanged();
    void isCancelledChanged();
    void persistenceErrorChanged();
    // The engine's catalogue, install states, voice samples or Kokoro voices changed, so labels,
    // editable models and normalisation may read differently now.
    void voiceChoicesChanged();
    void noticePosted(const quenla::BatchQueueNotice &notice);

private:
    int indexOf(const QUuid &id) const;
    int countOf(TextBlock::Status status) const;
    void setBlocks(std::vector<TextBlock> blocks);
    void setCurrentBlockId(std::optional<QUuid> id);
    void setProcessing(bool processing);
    void setCancelled(bool cancelled);
    void setPersistenceError(std::optional<QString> error);
    void post(BatchQueueNotice::Kind kind, const QString &message, double seconds);
    void reportPersistenceFailure(const QString &message);

    std::optional<QString> preferredKokoroVoiceID(SpeechLanguage language,
                                                  const std::optional<QString> &current) const;
    std::vector<SpeechVoiceOption> voicesOf(const QString &modelID) const;
    QString modelName(const QString &modelID) const;

    QCoro::Task<void> runQueue(CancellationToken task);
    QCoro::Task<void> generateQueuedBlock(QUuid id, CancellationToken task);
    // The retries: the blocks in turn, each put back to pending first.
    QCoro::Task<void> regenerate(std::vector<QUuid> ids);
    void finishRun();

    QCoro::Task<QString>
    queuePlaybackFile(std::vector<std::shared_ptr<const SpeechGenerationResult>> results,
                      int sampleRate);
    void invalidateQueuePlaybackFile();
    void cleanupQueuePlaybackFiles();

    bool persistQueueSnapshot();
    void restoreQueue();
    std::shared_ptr<const SpeechGenerationResult>
    restoredResult(const QUuid &blockID, const QueueSnapshotResult &entry) const;

    SpeechEngineManager &m_speechEngineManager;
    AudioPlayerManager &m_audioPlayerService;
    const QString m_queueDirectory;
    std::vector<TextBlock> m_blocks;
    std::optional<QUuid> m_currentBlockId;
    bool m_isProcessing = false;
    bool m_isCancelled = false;
    std::optional<QString> m_persistenceError;
    // The run started by generateAll(); retries run in their caller's task.
    TaskScope m_tasks;
    std::optional<QString> m_queuePlaybackURL;
    std::set<QString> m_staleQueuePlaybackURLs;
    QPointer<HistoryService> m_historyService;
    // Cancelled first thing in the destructor: a coroutine that resumes after that, even from
    // inside the destructor's own cancellation, leaves the queue alone.
    const CancellationToken m_lifetime;
};

} // namespace quenla
