/*
 * Hands finished results to the global audio player, straight from memory for one block or as one
 * concatenated WAV file for the whole queue. A mix path is current until the queue reports it
 * outdated, then waits in a set of stale paths, which is emptied before the next mix is built and
 * on destruction. Writing a mix suspends, so after it the coroutines check a copied token before
 * they touch this object again.
 */
#include "queue/BatchQueuePlayer.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "domain/AudioExportFormat.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"
#include "queue/BatchQueue.h"
#include "queue/QueueAudioFiles.h"

#include <QFile>
#include <QFileInfo>

namespace quenla {

namespace {

const QString kMixExportName = QStringLiteral("quenla_queue_mix.wav");

} // namespace

BatchQueuePlayer::BatchQueuePlayer(BatchQueue &queue, AudioPlayerManager &audioPlayerService,
                                   QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_audioPlayerService(audioPlayerService)
{
    connect(&m_queue, &BatchQueue::mixOutdated, this,
            &BatchQueuePlayer::invalidateQueuePlaybackFile);
}

BatchQueuePlayer::~BatchQueuePlayer()
{
    // Cancelling comes first so that a mix still being written deletes its own file, as its path
    // is in neither member yet. The current path then joins the stale ones and a single pass
    // deletes them.
    m_lifetime.cancel();
    invalidateQueuePlaybackFile();
    cleanupQueuePlaybackFiles();
}

int BatchQueuePlayer::removeLeftoverMixFiles(const QDateTime &madeBefore)
{
    return QueueAudioFiles::removeLeftoverMixFiles(madeBefore);
}

QCoro::Task<void> BatchQueuePlayer::playBlock(QUuid id)
{
    // Only the identifier decides: a track kept from an earlier generation of this block is
    // paused or resumed, not replaced.
    if (m_audioPlayerService.playingQueueBlockId() == id) {
        m_audioPlayerService.togglePlayPause();
        co_return;
    }
    const TextBlock *found = m_queue.block(id);
    if (!found || !found->generatedResult)
        co_return;
    // This copy of the shared pointer keeps the samples alive across the await below, even if the
    // block is removed meanwhile.
    const std::shared_ptr<const SpeechGenerationResult> result = found->generatedResult;
    TrackMetadata metadata;
    metadata.text = found->text;
    metadata.voiceName = m_queue.voiceChoices().voiceLabel(found->request);
    metadata.modelName = m_queue.voiceChoices().modelName(found->request.modelID);
    metadata.suggestedExportFilename =
        QStringLiteral("quenla_queue_") + uuidText(id).left(8) + QStringLiteral(".wav");
    const std::optional<QUuid> noRecord;
    const std::optional<QUuid> queueBlock = id;
    auto playing = m_audioPlayerService.play(result->samples, result->sampleRate, metadata,
                                             noRecord, queueBlock, true);
    co_await std::move(playing);
}

QCoro::Task<void> BatchQueuePlayer::playAll()
{
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results = m_queue.completedResults();
    if (results.empty())
        co_return;
    const CancellationToken lifetime = m_lifetime;
    // The first result sets the rate of the mix: with results at 24000 and 48000 in that order,
    // the export service is made for 24000. It is read before the vector is moved away.
    const int sampleRate = results.front()->sampleRate;
    auto building = queuePlaybackFile(std::move(results), sampleRate);
    const QString path = co_await std::move(building);
    if (lifetime.isCancelled())
        co_return;

    // The queue may have changed while the mix was written: the details follow it as it is now.
    std::vector<const TextBlock *> completed;
    for (const TextBlock &block : m_queue.blocks()) {
        if (block.status == TextBlock::Status::completed)
            completed.push_back(&block);
    }
    TrackMetadata metadata;
    // A single finished block lends the mix its own text, voice and model; with three, the text is
    // the first one's and the other two are general labels. None may be left if blocks were
    // removed during the wait, hence the fallback text.
    if (completed.size() == 1) {
        metadata.text = completed.front()->text;
        metadata.voiceName = m_queue.voiceChoices().voiceLabel(completed.front()->request);
        metadata.modelName = m_queue.voiceChoices().modelName(completed.front()->request.modelID);
    } else {
        metadata.text =
            completed.empty() ? QStringLiteral("Queue playback") : completed.front()->text;
        metadata.voiceName = QStringLiteral("Batch Queue");
        metadata.modelName = QStringLiteral("Mixed models");
    }
    metadata.suggestedExportFilename = kMixExportName;
    m_audioPlayerService.play(path, metadata, std::nullopt, std::nullopt, true);
}

QCoro::Task<QString> BatchQueuePlayer::queuePlaybackFile(
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results, int sampleRate)
{
    // A reused mix ignores both arguments. The file's existence is checked because something else
    // may have emptied the temporary folder.
    if (m_queuePlaybackURL && QFileInfo::exists(*m_queuePlaybackURL)) {
        // A copy: co_return of a member would move the member's text away.
        QString current = *m_queuePlaybackURL;
        co_return current;
    }
    const CancellationToken lifetime = m_lifetime;
    cleanupQueuePlaybackFiles();
    const QString path = QueueAudioFiles::newMixFilePath();
    const AudioExportService service(sampleRate);
    auto writing = service.exportConcatenated(std::move(results), kSilenceBetweenResults,
                                              AudioExportFormat::wav, path);
    co_await std::move(writing);
    if (lifetime.isCancelled()) {
        QFile::remove(path);
        throw CancellationError();
    }
    // Two plays that overlapped each built a mix: the older one waits for deletion.
    if (m_queuePlaybackURL)
        m_staleQueuePlaybackURLs.insert(*m_queuePlaybackURL);
    // Set only after the export has finished: one that throws at the await never becomes the
    // current mix.
    m_queuePlaybackURL = path;
    co_return path;
}

void BatchQueuePlayer::invalidateQueuePlaybackFile()
{
    // Nothing is deleted here, since the player may still be reading the file;
    // cleanupQueuePlaybackFiles() does that later.
    if (!m_queuePlaybackURL)
        return;
    m_staleQueuePlaybackURLs.insert(*m_queuePlaybackURL);
    m_queuePlaybackURL.reset();
}

void BatchQueuePlayer::cleanupQueuePlaybackFiles()
{
    for (const QString &path : m_staleQueuePlaybackURLs)
        QFile::remove(path);
    m_staleQueuePlaybackURLs.clear();
}

} // namespace quenla
