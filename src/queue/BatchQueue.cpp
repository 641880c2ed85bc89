/*
 * Holds the text blocks of a queue in order and mirrors them to a snapshot file, with the audio of
 * results in files beside it. Edits by the user save at once and are rolled back if the save
 * fails; finished blocks only ask for a save, which the event loop, the application's quit or the
 * destructor carries out. m_writer.forget is called for a block whose stored fields change, ahead
 * of the next encode. On construction the snapshot is read back, and blocks whose audio cannot be
 * recovered become failed ones that can be retried.
 */
#include "queue/BatchQueue.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "queue/QueueAudioFiles.h"
#include "queue/QueueSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// Given to a block that was stored as completed but whose audio could not be read back.
const QString kMissingAudio =
    QStringLiteral("The generated queue audio is missing. Retry this item.");

// The codes used here are 1 for a folder that cannot be created and 2 for a snapshot that cannot
// be opened.
QuenlaError queueError(int code, const QString &description)
{
    return QuenlaError(QStringLiteral("BatchQueue"), code, description);
}

} // namespace

// m_writer is built from m_queueDirectory, not from the parameter, which may have been moved from
// by then. Members are initialised in declaration order, so the directory has to be declared
// before the writer.
BatchQueue::BatchQueue(SpeechEngineManager &speechEngineManager, QString queueDirectory,
                       QObject *parent)
    : QObject(parent)
    , m_voiceChoices(speechEngineManager)
    , m_queueDirectory(queueDirectory.isEmpty()
                           ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Queue"))
                           : std::move(queueDirectory))
    , m_writer(m_queueDirectory)
{
    restoreQueue();
    // A quit that never ends the queue still leaves the last change on disk.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &BatchQueue::finishPendingSave);
}

// Runs a save that is still waiting, as the queued call made by saveSoon will no longer arrive
// once the object is gone.
BatchQueue::~BatchQueue()
{
    // Nobody is left to tell of a failure now; it is logged.
    blockSignals(true);
    finishPendingSave();
}

QString BatchQueue::snapshotPath() const
{
    return QDir(m_queueDirectory).filePath(QString::fromLatin1(kSnapshotFileName));
}

// Returns -1 for an unknown id. The index holds only until the next insertion or removal.
int BatchQueue::indexOf(const QUuid &id) const
{
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [&](const TextBlock &block) { return block.id == id; });
    return found == m_blocks.end() ? -1 : int(found - m_blocks.begin());
}

// The pointer leads into m_blocks, so adding or removing blocks can invalidate it; use it at once
// and do not store it. Null means the id is unknown.
const TextBlock *BatchQueue::block(const QUuid &id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &m_blocks[size_t(index)];
}

int BatchQueue::countOf(TextBlock::Status status) const
{
    return int(std::count_if(m_blocks.begin(), m_blocks.end(),
                             [status](const TextBlock &block) { return block.status == status; }));
}

// Signals only a real change. A successful save passes nullopt here, which clears an earlier
// error.
void BatchQueue::setPersistenceError(std::optional<QString> error)
{
    if (m_persistenceError == error)
        return;
    m_persistenceError = std::move(error);
    emit persistenceErrorChanged();
}

void BatchQueue::post(BatchQueueNotice::Kind kind, const QString &message, double seconds)
{
    emit noticePosted(BatchQueueNotice{kind, message, seconds});
}

// A repeat of the same failure is logged and posted again, while persistenceErrorChanged is
// emitted only when the text differs.
void BatchQueue::reportPersistenceFailure(const QString &message)
{
    qCWarning(lcApp).noquote() << message;
    setPersistenceError(message);
    post(BatchQueueNotice::Kind::error, message, 5);
}

bool BatchQueue::hasPendingBlocks() const
{
    return countOf(TextBlock::Status::pending) > 0;
}

bool BatchQueue::hasCompletedBlocks() const
{
    return completedCount() > 0;
}

bool BatchQueue::hasFailedBlocks() const
{
    return failedCount() > 0;
}

int BatchQueue::completedCount() const
{
    return countOf(TextBlock::Status::completed);
}

int BatchQueue::failedCount() const
{
    return countOf(TextBlock::Status::failed);
}

// Counts the block being generated as well, unlike hasPendingBlocks, which looks at waiting blocks
// only.
int BatchQueue::queueBadgeCount() const
{
    return countOf(TextBlock::Status::pending) + countOf(TextBlock::Status::generating);
}

// Estimates from the word count of waiting and generating blocks. Empty means there are none;
// blocks without countable words still give "~0s of audio pending".
std::optional<QString> BatchQueue::estimatedPendingAudioDuration() const
{
    bool any = false;
    qsizetype words = 0;
    for (const TextBlock &block : m_blocks) {
        if (block.status != TextBlock::Status::pending &&
            block.status != TextBlock::Status::generating)
            continue;
        any = true;
        words += wordCount(block.text);
    }
    if (!any)
        return std::nullopt;
    const double seconds = double(words) * kSecondsPerWord;
    // Fractions are cut off, not rounded: 59.9 s reads "~59s", 60 s reads "~1m 0s" and 125.7 s
    // reads "~2m 5s".
    if (seconds < 60)
        return QStringLiteral("~%1s of audio pending").arg(qint64(std::trunc(seconds)));
    return QStringLiteral("~%1m %2s of audio pending")
        .arg(qint64(std::trunc(seconds / 60)))
        .arg(qint64(std::trunc(std::fmod(seconds, 60.0))));
}

// Does not look at m_heldByRun, so blocks can be added while a run holds the queue; removing and
// editing are refused then.
bool BatchQueue::addBlock(const QString &text, const SpeechGenerationRequest &request)
{
    if (isBlank(text))
        return false;
    TextBlock block;
    block.id = QUuid::createUuid();
    block.text = text;
    block.request = request;
    m_blocks.push_back(std::move(block));
    // The block is appended first because the snapshot is made from m_blocks. If the save fails it
    // is taken off again, and blocksChanged is not emitted.
    if (!saveSnapshot()) {
        m_blocks.pop_back();
        return false;
    }
    emit blocksChanged();
    emit mixOutdated();
    return true;
}

// Unknown ids are ignored. True means the snapshot without the blocks was saved, even if no id
// matched.
bool BatchQueue::removeBlocks(const QSet<QUuid> &ids)
{
    if (m_heldByRun)
        return false;
    // A full copy, so a failed save can restore the blocks in their old positions.
    std::vector<TextBlock> previous = m_blocks;
    std::vector<QUuid> removed;
    std::erase_if(m_blocks, [&](const TextBlock &block) {
        if (!ids.contains(block.id))
            return false;
        removed.push_back(block.id);
        return true;
    });
    if (!saveSnapshot()) {
        m_blocks = std::move(previous);
        return false;
    }
    // Only ids that were really removed are forgotten, and only after the save, when the removal
    // can no longer be rolled back.
    for (const QUuid &id : removed)
        m_writer.forget(id);
    if (!removed.empty())
        emit blocksChanged();
    emit mixOutdated();
    const QDir folder(m_queueDirectory);
    // Files go last: were they deleted before the save and the save then failed, the restored
    // blocks would point to audio that no longer exists.
    for (const QUuid &id : removed)
        QFile::remove(folder.filePath(QueueAudioFiles::resultFileName(id)));
    return true;
}

// Goes through removeBlocks, so it is refused during a run and rolled back on a failed save in the
// same way.
bool BatchQueue::clearQueue()
{
    QSet<QUuid> all;
    for (const TextBlock &block : m_blocks)
        all.insert(block.id);
    return removeBlocks(all);
}

// Every check comes before the first change, so a refused edit leaves the block untouched. Success
// turns a failed block back into a pending one and drops its error.
bool BatchQueue::updateBlock(const QUuid &id, const QString &draftText,
                             const SpeechGenerationRequest &draftRequest)
{
    if (m_heldByRun)
        return false;
    const int index = indexOf(id);
    if (index < 0)
        return false;
    const TextBlock::Status status = m_blocks[size_t(index)].status;
    // Blocks that are generating or completed cannot be edited, since their text has to stay the
    // one their audio is made from.
    if (status != TextBlock::Status::pending && status != TextBlock::Status::failed)
        return false;
    const QString text = trimmedWhitespaceAndNewlines(draftText);
    if (text.isEmpty())
        return false;
    SpeechGenerationRequest request = m_voiceChoices.normalizedRequest(draftRequest);
    // The block's text and the request's text must agree, so the trimmed text replaces whatever
    // the draft request carried.
    request.text = text;

    const TextBlock previous = m_blocks[size_t(index)];
    TextBlock &edited = m_blocks[size_t(index)];
    edited.text = text;
    edited.request = std::move(request);
    edited.errorMessage.reset();
    edited.status = TextBlock::Status::pending;
    m_writer.forget(id);
    if (!saveSnapshot()) {
        m_blocks[size_t(index)] = previous;
        // Needed a second time: the failed save may already have encoded the edited block, and the
        // old contents are back now.
        m_writer.forget(id);
        return false;
    }
    emit blocksChanged();
    emit mixOutdated();
    return true;
}

// Writes the whole queue now and returns false on failure, after reporting it. Callers that
// changed m_blocks must undo the change themselves.
bool BatchQueue::saveSnapshot()
{
    // Cleared first, so a queued finishPendingSave that arrives later finds nothing to do, and a
    // new saveSoon can schedule again even if this save fails.
    m_saveScheduled = false;
    const bool outdatesMix = std::exchange(m_completedSinceSave, false);
    try {
        if (!QDir().mkpath(m_queueDirectory))
            throw queueError(1, QStringLiteral("The queue folder could not be created."));
        m_writer.write(snapshotPath(), m_writer.encode(m_blocks));
    } catch (const std::exception &error) {
        reportPersistenceFailure(QStringLiteral("Queue could not be saved: ") +
                                 userFacingDescription(error));
        return false;
    }
    setPersistenceError(std::nullopt);
    // Announces blocks completed since the last save. Waiting for the write means listeners hear
    // of them only once they are on disk.
    if (outdatesMix)
        emit mixOutdated();
    return true;
}

// Several requests before the event loop runs lead to one save. The queued call lets the current
// code finish changing blocks first.
void BatchQueue::saveSoon()
{
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    QMetaObject::invokeMethod(this, &BatchQueue::finishPendingSave, Qt::QueuedConnection);
}

// Reached from the queued call, from the application's quit and from the destructor. The flag
// makes all but the first of them do nothing.
void BatchQueue::finishPendingSave()
{
    if (m_saveScheduled)
        saveSnapshot();
}

// Runs on several threads at once during a restore, so it only reads m_queueDirectory and its
// arguments. Failures become a null result instead of an exception, so one bad file does not cost
// the rest of the queue.
std::shared_ptr<const SpeechGenerationResult>
BatchQueue::restoredResult(const QUuid &blockID, const QueueSnapshotResult &entry) const
{
    // The file must be this block's own result in the queue folder: a name from the snapshot is
    // never followed elsewhere, and a rate no player can use counts as no audio.
    if (entry.audioFilename != QueueAudioFiles::resultFileName(blockID) ||
        entry.sampleRate < QueueAudioFiles::kMinimumSampleRate ||
        entry.sampleRate > QueueAudioFiles::kMaximumSampleRate)
        return nullptr;
    try {
        auto result = std::make_shared<SpeechGenerationResult>();
        result->samples =
            QueueAudioFiles::readSamples(QDir(m_queueDirectory).filePath(entry.audioFilename));
        result->sampleRate = entry.sampleRate;
        result->modelID = entry.modelID;
        result->modelName = entry.modelName;
        result->voiceLabel = entry.voiceLabel;
        result->referenceProfileID = entry.referenceProfileID;
        return result;
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote()
            << "A queue result could not be read:" << userFacingDescription(error);
        return nullptr;
    }
}

// Builds the complete list before assigning it to m_blocks. An exception on the way leaves an
// empty queue, never a partly restored one.
void BatchQueue::restoreQueue()
{
    const QString path = snapshotPath();
    try {
        if (!QDir().mkpath(m_queueDirectory))
            throw queueError(1, QStringLiteral("The queue folder could not be created."));
        QFile file(path);
        // No snapshot yet is a normal start with an empty queue, not an error.
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw queueError(2, file.errorString());
        const QueueSnapshot snapshot = QueueSnapshot::decode(file.readAll());
        // Every result is read before the queue is shown, on all cores: a long queue holds
        // hundreds of megabytes of audio.
        std::vector<std::shared_ptr<const SpeechGenerationResult>> results(snapshot.blocks.size());
        // Holds the positions of blocks that have a result, so the parallel work covers only
        // those. If blocks 0 and 2 of three have one, the list is {0, 2}, and n = 1 reads block 2.
        std::vector<size_t> withResult;
        for (size_t i = 0; i < snapshot.blocks.size(); ++i) {
            if (snapshot.blocks[i].result)
                withResult.push_back(i);
        }
        forEachInParallel(withResult.size(), [&](std::size_t n) {
            const size_t i = withResult[n];
            // Each task writes only its own slot of a vector that was sized beforehand, so the
            // tasks need no lock.
            results[i] = restoredResult(snapshot.blocks[i].id, *snapshot.blocks[i].result);
        });

        std::vector<TextBlock> restored;
        restored.reserve(snapshot.blocks.size());
        for (size_t i = 0; i < snapshot.blocks.size(); ++i) {
            const QueueSnapshotBlock &stored = snapshot.blocks[i];
            TextBlock block;
            block.id = stored.id;
            block.text = stored.text;
            block.request = stored.request;
            block.status = storedStatus(stored.status);
            block.generatedResult = std::move(results[i]);
            // A completed block without audio would have nothing to play or mix, so it becomes
            // failed, which resetFailedBlocks can send back to pending.
            if (block.status == TextBlock::Status::completed && !block.generatedResult) {
                block.status = TextBlock::Status::failed;
                block.errorMessage = kMissingAudio;
            } else {
                block.errorMessage = stored.errorMessage;
            }
            restored.push_back(std::move(block));
        }
        m_blocks = std::move(restored);
    } catch (const std::exception &error) {
        m_blocks.clear();
        // The next save would replace the file: a copy keeps every block of it, for a newer
        // version of the program or for the user.
        QString message =
            QStringLiteral("Queue could not be restored: ") + userFacingDescription(error);
        const QString kept = keepUnreadableFileAside(path);
        if (!kept.isEmpty()) {
            // The error text may or may not end with a full stop; one is added only where it is
            // missing, before the next sentence.
            if (!message.endsWith(QLatin1Char('.')))
                message += QLatin1Char('.');
            message += QStringLiteral(" The file was kept as %1.").arg(kept);
        }
        reportPersistenceFailure(message);
    }
}

// Results come in queue order. The pointers share the audio with the blocks, so no samples are
// copied.
std::vector<std::shared_ptr<const SpeechGenerationResult>> BatchQueue::completedResults() const
{
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results;
    for (const TextBlock &block : m_blocks) {
        if (block.status == TextBlock::Status::completed && block.generatedResult)
            results.push_back(block.generatedResult);
    }
    return results;
}

// The given message replaces the old one, and nullopt clears it. Nothing is saved here: the new
// status reaches the disk with the next save.
bool BatchQueue::setBlockStatus(const QUuid &id, TextBlock::Status status,
                                std::optional<QString> errorMessage)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    TextBlock &block = m_blocks[size_t(index)];
    block.status = status;
    block.errorMessage = std::move(errorMessage);
    m_writer.forget(id);
    emit blocksChanged();
    return true;
}

// Like setBlockStatus, this changes memory only and leaves saving to a later call.
void BatchQueue::resetFailedBlocks()
{
    for (TextBlock &block : m_blocks) {
        if (block.status != TextBlock::Status::failed)
            continue;
        block.status = TextBlock::Status::pending;
        block.errorMessage.reset();
        m_writer.forget(block.id);
    }
    emit blocksChanged();
}

// An unknown id is ignored and its result dropped, as the block may have left the queue in the
// meantime.
void BatchQueue::completeBlock(const QUuid &id,
                               std::shared_ptr<const SpeechGenerationResult> result)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    TextBlock &block = m_blocks[size_t(index)];
    block.generatedResult = std::move(result);
    block.status = TextBlock::Status::completed;
    m_writer.forget(id);
    emit blocksChanged();
    // Set before saveSoon, so the save that follows knows it has to announce an outdated mix.
    m_completedSinceSave = true;
    saveSoon();
}

} // namespace quenla
