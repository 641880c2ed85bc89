#pragma once

#include "domain/SpeechGenerationResult.h"
#include "foundation/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quenla {

class AudioPlayerManager;
class BatchQueue;

// Plays the finished blocks of a batch queue through the global player, one by one or all of them
// as one mix with a silence between results. The mix file, in the system's temporary folder, is
// reused until the queue changes; every mix file this player wrote is deleted when it ends. Lives
// on the GUI thread.
class BatchQueuePlayer : public QObject {
    Q_OBJECT

public:
    static constexpr double kSilenceBetweenResults = 0.5;

    // The queue and the player must outlive this one.
    BatchQueuePlayer(BatchQueue &queue, AudioPlayerManager &audioPlayerService,
                     QObject *parent = nullptr);
    // Deletes the queue's mix files.
    ~BatchQueuePlayer() override;

    // Failures of the player or of the mix are thrown.
    // Pauses or resumes the block when it is the player's track, else plays it from memory.
    QCoro::Task<void> playBlock(QUuid id);
    // Plays every finished block as one mix from its start.
    QCoro::Task<void> playAll();

    // At start-up: removes the mix files an earlier run left behind, those last written before
    // `madeBefore`.
    static int removeLeftoverMixFiles(const QDateTime &madeBefore);

private:
    QCoro::Task<QString>
    queuePlaybackFile(std::vector<std::shared_ptr<const SpeechGenerationResult>> results,
                      int sampleRate);
    void invalidateQueuePlaybackFile();
    void cleanupQueuePlaybackFiles();

    BatchQueue &m_queue;
    AudioPlayerManager &m_audioPlayerService;
    std::optional<QString> m_queuePlaybackURL;
    std::set<QString> m_staleQueuePlaybackURLs;
    // Cancelled first thing in the destructor: a mix that is written after that is deleted.
    const CancellationToken m_lifetime;
};

} // namespace quenla
