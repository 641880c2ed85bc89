/*
 * Holds the batch queue in memory, mirrors it to a JSON snapshot, and generates, retries and plays
 * its blocks. The constructor restores the queue; later additions, edits and removals are undone
 * if the snapshot cannot be saved, while generation carries on. Runs and retries take one block at
 * a time through the engine manager, and the processing flag meanwhile refuses removals and edits.
 * Finished audio is kept in the block and in a file beside the snapshot. The mix of completed
 * blocks is cached until a change makes it stale. Coroutines test a lifetime token after waiting,
 * before they touch members.
 */
#include "queue/BatchQueueViewModel.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/HistoryService.h"
#include "domain/AudioExportFormat.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "queue/QueueAudioFiles.h"
#include "queue/QueueSnapshot.h"
#include "reporting/AnalyticsService.h"

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

enum class Slot { run };

// Shown on a block that was stored as completed but whose audio could not be brought back by
// restoreQueue().
const QString kMissingAudio =
    QStringLiteral("The generated queue audio is missing. Retry this item.");

// The code tells the failures of this domain apart: 1 when the queue folder cannot be created, 2
// when the snapshot exists but cannot be opened.
QuenlaError queueError(int code, const QString &description)
{
    return QuenlaError(QStringLiteral("BatchQueueViewModel"), code, description);
}

bool isKokoro(const QString &modelID)
{
    return modelID == SpeechModelDescriptor::kokoro().id;
}

// The name suggested when the user exports the mix. The mix file itself gets its path from
// QueueAudioFiles::newMixFilePath().
const QString kMixExportName = QStringLiteral("quenla_queue_mix.wav");

} // namespace

BatchQueueViewModel::BatchQueueViewModel(SpeechEngineManager &speechEngineManager,
                                         AudioPlayerManager &audioPlayerService,
                                         QString queueDirectory, QObject *parent)
    : QObject(parent)
    , m_speechEngineManager(speechEngineManager)
    , m_audioPlayerService(audioPlayerService)
    , m_queueDirectory(queueDirectory.isEmpty()
                           ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Queue"))
                           : std::move(queueDirectory))
{
    // The voices on offer depend on the Kokoro voices, the reference profiles and the install
    // states, so a change in one of them is passed on as a single signal.
    for (auto signal :
         {&SpeechEngineManager::kokoroVoicesChanged, &SpeechEngineManager::referenceProfilesChanged,
          &SpeechEngineManager::installStatesChanged})
        connect(&m_speechEngineManager, signal, this, &BatchQueueViewModel::voiceChoicesChanged);
    // Nobody can be connected to this object yet, so the restored blocks appear without
    // blocksChanged(). A failure to restore stays readable in m_persistenceError.
    restoreQueue();
}

BatchQueueViewModel::~BatchQueueViewModel()
{
    // The lifetime token is cancelled first: the calls below may resume a waiting coroutine at
    // once, and it must then return without touching the blocks or the snapshot.
    m_lifetime.cancel();
    m_tasks.cancelAll();
    if (m_isProcessing)
        m_speechEngineManager.cancelGeneration();
    // Moves the current mix into the stale set, so that the cleanup on the next line deletes it
    // along with the older ones.
    invalidateQueuePlaybackFile();
    cleanupQueuePlaybackFiles();
}

QString BatchQueueViewModel::snapshotPath() const
{
    return QDir(m_queueDirectory).filePath(QString::fromLatin1(kSnapshotFileName));
}

void BatchQueueViewModel::setHistoryService(HistoryService *history)
{
    m_historyService = history;
}

// Gives -1 for an unknown id. An index holds only until the list changes, so it has to be looked
// up again after a wait.
int BatchQueueViewModel::indexOf(const QUuid &id) const
{
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [&](const TextBlock &block) { return block.id == id; });
    return found == m_blocks.end() ? -1 : int(found - m_blocks.begin());
}

// The pointer leads into m_blocks and becomes invalid when the vector changes size. Copy what is
// needed before waiting or adding a block.
const TextBlock *BatchQueueViewModel::block(const QUuid &id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &m_blocks[size_t(index)];
}

int BatchQueueViewModel::countOf(TextBlock::Status status) const
{
    return int(std::count_if(m_blocks.begin(), m_blocks.end(),
                             [status](const TextBlock &block) { return block.status == status; }));
}

void BatchQueueViewModel::setBlocks(std::vector<TextBlock> blocks)
{
    if (blocks == m_blocks)
        return;
    m_blocks = std::move(blocks);
    emit blocksChanged();
}

void BatchQueueViewModel::setCurrentBlockId(std::optional<QUuid> id)
{
    if (m_currentBlockId == id)
        return;
    m_currentBlockId = id;
    emit currentBlockIdChanged();
}

void BatchQueueViewModel::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void BatchQueueViewModel::setCancelled(bool cancelled)
{
    if (m_isCancelled == cancelled)
        return;
    m_isCancelled = cancelled;
    emit isCancelledChanged();
}

// Holds the last failure to load or save the queue; the next successful save clears it.
void BatchQueueViewModel::setPersistenceError(std::optional<QString> error)
{
    if (m_persistenceError == error)
        return;
    m_persistenceError = std::move(error);
    emit persistenceErrorChanged();
}

void BatchQueueViewModel::post(BatchQueueNotice::Kind kind, const QString &message, double seconds)
{
    emit noticePosted(BatchQueueNotice{kind, message, seconds});
}

void BatchQueueViewModel::reportPersistenceFailure(const QString &message)
{
    qCWarning(lcApp).noquote() << message;
    setPersistenceError(message);
    post(BatchQueueNotice::Kind::error, message, 5);
}

bool BatchQueueViewModel::hasPendingBlocks() const
{
    return countOf(TextBlock::Status::pending) > 0;
}

bool BatchQueueViewModel::hasCompletedBlocks() const
{
    return completedCount() > 0;
}

bool BatchQueueViewModel::hasFailedBlocks() const
{
    return failedCount() > 0;
}

int BatchQueueViewModel::completedCount() const
{
    return countOf(TextBlock::Status::completed);
}

int BatchQueueViewModel::failedCount() const
{
    return countOf(TextBlock::Status::failed);
}

// The block in work still counts: three pending and one generating give 4, and the number drops
// only when that block is settled.
int BatchQueueViewModel::queueBadgeCount() const
{
    return countOf(TextBlock::Status::pending) + countOf(TextBlock::Status::generating);
}

std::optional<QString> BatchQueueViewModel::estimatedPendingAudioDuration() const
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
    // Without pending or generating blocks there is no estimate at all, rather than one of zero
    // seconds.
    if (!any)
        return std::nullopt;
    const double seconds = double(words) * kSecondsPerWord;
    // Fractions are cut off, not rounded: 59.9 seconds give "~59s", and 125.7 seconds give "~2m
    // 5s".
    if (seconds < 60)
        return QStringLiteral("~%1s of audio pending").arg(qint64(std::trunc(seconds)));
    return QStringLiteral("~%1m %2s of audio pending")
        .arg(qint64(std::trunc(seconds / 60)))
        .arg(qint64(std::trunc(std::fmod(seconds, 60.0))));
}

// Blocks may be added during a run, unlike removals and edits; runQueue() searches the list anew
// after each block and so reaches them. The request is stored as given, and generation later reads
// only the request, not the block's text.
bool BatchQueueViewModel::addBlock(const QString &text, const SpeechGenerationRequest &request)
{
    if (isBlank(text))
        return false;
    TextBlock block;
    block.id = QUuid::createUuid();
    block.text = text;
    block.request = request;
    m_blocks.push_back(std::move(block));
    // Saved before the signal: when the snapshot cannot be written, the block is taken off the end
    // again and listeners never hear of it.
    if (!persistQueueSnapshot()) {
        m_blocks.pop_back();
        return false;
    }
    emit blocksChanged();
    invalidateQueuePlaybackFile();
    return true;
}

bool BatchQueueViewModel::removeBlocks(const QSet<QUuid> &ids)
{
    // Refused during a run or a retry, when the engine may be working on one of these blocks.
    if (m_isProcessing)
        return false;
    // The whole list is copied, because erasing loses the positions that a rollback needs.
    std::vector<TextBlock> previous = m_blocks;
    std::vector<QUuid> removed;
    std::erase_if(m_blocks, [&](const TextBlock &block) {
        if (!ids.contains(block.id))
            return false;
        removed.push_back(block.id);
        return true;
    });
    // The snapshot is saved even if no id matched. The call then still succeeds, only without
    // blocksChanged().
    if (!persistQueueSnapshot()) {
        m_blocks = std::move(previous);
        return false;
    }
    if (!removed.empty())
        emit blocksChanged();
    invalidateQueuePlaybackFile();
    // The audio files go last, once the saved snapshot no longer names them. A failed save has
    // returned above with the files untouched, so the blocks put back still have their audio.
    const QDir folder(m_queueDirectory);
    for (const QUuid &id : removed)
        QFile::remove(folder.filePath(QueueAudioFiles::resultFileName(id)));
    return true;
}

// Goes through removeBlocks(), so it is likewise refused during a run and undone when the save
// fails.
bool BatchQueueViewModel::clearQueue()
{
    QSet<QUuid> all;
    for (const TextBlock &block : m_blocks)
        all.insert(block.id);
    return removeBlocks(all);
}

bool BatchQueueViewModel::updateBlock(const QUuid &id, const QString &draftText,
                                      const SpeechGenerationRequest &draftRequest)
{
    if (m_isProcessing)
        return false;
    const int index = indexOf(id);
    if (index < 0)
        return false;
    const TextBlock::Status status = m_blocks[size_t(index)].status;
    // Only pending and failed blocks can be edited. A completed block keeps the text and request
    // its audio was made from.
    if (status != TextBlock::Status::pending && status != TextBlock::Status::failed)
        return false;
    const QString text = trimmedWhitespaceAndNewlines(draftText);
    if (text.isEmpty())
        return false;
    // Normalizing fits the draft to its model; the trimmed text is then written into the request
    // as well, so that the block and its request agree.
    SpeechGenerationRequest request = normalizedRequest(draftRequest);
    request.text = text;

    // A copy of the whole block, so that a failed save brings back text, request, status and
    // message together.
    const TextBlock previous = m_blocks[size_t(index)];
    TextBlock &edited = m_blocks[size_t(index)];
    edited.text = text;
    edited.request = std::move(request);
    // A failed block loses its old message and becomes pending along with the edit, so the next
    // run takes it up.
    edited.errorMessage.reset();
    edited.status = TextBlock::Status::pending;
    if (!persistQueueSnapshot()) {
        m_blocks[size_t(index)] = previous;
        return false;
    }
    emit blocksChanged();
    invalidateQueuePlaybackFile();
    return true;
}

// Kokoro's voices come from the engine manager's own list, those of other models from their
// descriptor. An unknown model has no voices.
std::vector<SpeechVoiceOption> BatchQueueViewModel::voicesOf(const QString &modelID) const
{
    if (isKokoro(modelID))
        return m_speechEngineManager.kokoroVoices();
    const std::optional<SpeechModelDescriptor> model = m_speechEngineManager.descriptor(modelID);
    return model ? model->voiceOptions : std::vector<SpeechVoiceOption>{};
}

// For a model the manager does not know, the id stands in for the name, so the caller still has
// something to show.
QString BatchQueueViewModel::modelName(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> model = m_speechEngineManager.descriptor(modelID);
    return model ? model->displayName : modelID;
}

// Keeps the current voice if it speaks the language, otherwise takes the first voice that does,
// otherwise the first voice of all. If the current voice speaks another language and the second
// and third voices both match, the second is chosen. The result is empty only when there are no
// voices.
std::optional<QString>
BatchQueueViewModel::preferredKokoroVoiceID(SpeechLanguage language,
                                            const std::optional<QString> &current) const
{
    const std::vector<SpeechVoiceOption> &voices = m_speechEngineManager.kokoroVoices();
    if (current) {
        const auto found =
            std::find_if(voices.begin(), voices.end(),
                         [&](const SpeechVoiceOption &v) { return v.id == *current; });
        if (found != voices.end() && found->language == language)
            return current;
    }
    if (voices.empty())
        return std::nullopt;
    for (const SpeechVoiceOption &voice : voices) {
        if (voice.language == language)
            return voice.id;
    }
    return voices.front().id;
}

// Fits a request to its model: fields the model does not support are cleared or reset, and a voice
// or language it does not offer is replaced by the first one it does. The steps depend on their
// order: the voice is settled before the cloning fields are cleared, and the language before
// Kokoro's voice. For an unknown model nothing changes except the model id, if one was passed.
SpeechGenerationRequest
BatchQueueViewModel::normalizedRequest(const SpeechGenerationRequest &request,
                                       const std::optional<QString> &modelID) const
{
    SpeechGenerationRequest result = request;
    if (modelID)
        result.modelID = *modelID;
    const std::optional<SpeechModelDescriptor> model =
        m_speechEngineManager.descriptor(result.modelID);
    if (!model)
        return result;
    const SpeechModelFeatures &features = model->features;
    // Decided on the fields as they came in, before the cloning rule below may clear them.
    const bool usesVoiceSample =
        result.referenceProfileID.has_value() || result.temporaryReferenceAudioPath.has_value();

    if (!features.supportsPresetVoices) {
        result.voiceID.reset();
    } else if (usesVoiceSample) {
        // A voice sample takes the place of a preset voice, so a request does not carry both.
        result.voiceID.reset();
    } else {
        // With voices a and b on offer, the id b stays, while an unknown id or none becomes a.
        // With no voices on offer the id is cleared.
        const std::vector<SpeechVoiceOption> voices = voicesOf(result.modelID);
        const bool offered =
            result.voiceID && std::any_of(voices.begin(), voices.end(), [&](const auto &voice) {
                return voice.id == *result.voiceID;
            });
        if (!offered)
            result.voiceID = voices.empty() ? std::nullopt : std::optional(voices.front().id);
    }

    // The four fields go together. A temporary name left behind would still be shown by
    // voiceLabel(), although the model cannot use the sample.
    if (!features.supportsReferenceCloning) {
        result.referenceProfileID.reset();
        result.temporaryReferenceAudioPath.reset();
        result.temporaryReferenceTranscript.reset();
        result.temporaryReferenceName.reset();
    }

    const std::vector<SpeechLanguage> &languages = model->supportedLanguages;
    // A model without a choice of language carries none. Otherwise a missing or unsupported
    // language becomes the first one the model lists.
    if (!features.supportsLanguageSelection) {
        result.language.reset();
    } else if (!result.language ||
               std::find(languages.begin(), languages.end(), *result.language) == languages.end()) {
        result.language =
            languages.empty() ? std::nullopt : std::optional<SpeechLanguage>(languages.front());
    }

    // Runs after the language is settled, because the voice has to match it. A voice that was kept
    // above because the model offers it can still be replaced here if it speaks another language.
    if (isKokoro(model->id) && result.language)
        result.voiceID = preferredKokoroVoiceID(*result.language, result.voiceID);

    if (!features.supportsStyleInstruction)
        result.styleInstruction.clear();
    if (!features.supportsVoiceDesign)
        result.voiceDesignPrompt.clear();
    // A pacing or fade-out set for a model with these controls does not travel on to one without
    // them.
    if (!features.supportsSpeedControl)
        result.voiceSettings.pacing = 1.0f;
    if (!features.supportsFadeOutControl)
        result.voiceSettings.fadeOutLength = 0.0f;
    return result;
}

// The first match wins, in the order saved profile, temporary sample, preset voice, designed
// voice, default. A profile id whose profile is gone ends in "Missing voice" and does not fall
// through, while a preset id the model does not offer does.
QString BatchQueueViewModel::voiceLabel(const SpeechGenerationRequest &request) const
{
    if (request.referenceProfileID) {
        const std::optional<ReferenceVoiceProfile> profile =
            m_speechEngineManager.profile(*request.referenceProfileID);
        return profile ? profile->name : QStringLiteral("Missing voice");
    }
    if (request.temporaryReferenceName && !isBlank(*request.temporaryReferenceName))
        return *request.temporaryReferenceName;
    if (request.voiceID) {
        for (const SpeechVoiceOption &voice : voicesOf(request.modelID)) {
            if (voice.id == *request.voiceID)
                return voice.name;
        }
    }
    const std::optional<SpeechModelDescriptor> model =
        m_speechEngineManager.descriptor(request.modelID);
    if (model && model->features.supportsVoiceDesign && !isBlank(request.voiceDesignPrompt))
        return QStringLiteral("Designed voice");
    return QStringLiteral("Model default");
}

// Keeps the order of the catalog. A model without an entry in the install states is left out, like
// one whose state is neither bundled nor installed.
std::vector<SpeechModelDescriptor> BatchQueueViewModel::editableModels() const
{
    const auto &states = m_speechEngineManager.installStates();
    std::vector<SpeechModelDescriptor> models;
    for (const SpeechModelDescriptor &model : m_speechEngineManager.catalog()) {
        const auto state = states.constFind(model.id);
        if (state != states.constEnd() && (*state == SpeechModelInstallState::bundled ||
                                           *state == SpeechModelInstallState::installed))
            models.push_back(model);
    }
    return models;
}

std::vector<ReferenceVoiceProfile> BatchQueueViewModel::availableReferenceProfiles() const
{
    // The lower rank sorts first. The return after the switch covers a value outside the
    // enumeration and puts it last, beside the temporary profiles.
    const auto rank = [](ReferenceVoiceProfile::Origin origin) {
        switch (origin) {
        case ReferenceVoiceProfile::Origin::imported:
            return 0;
        case ReferenceVoiceProfile::Origin::bundledDemo:
            return 1;
        case ReferenceVoiceProfile::Origin::temporary:
            return 2;
        }
        return 2;
    };
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<ReferenceVoiceProfile> profiles = m_speechEngineManager.referenceProfiles();
    // Origin decides before name, so an imported "zoe" comes before a bundled "Anna". Within one
    // origin, names compare without regard to case, and equal names keep the manager's order
    // because the sort is stable.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [&](const ReferenceVoiceProfile &a, const ReferenceVoiceProfile &b) {
                         if (a.origin != b.origin)
                             return rank(a.origin) < rank(b.origin);
                         return collator.compare(a.name, b.name) < 0;
                     });
    return profiles;
}

// Writes the whole queue on each call. A failure is reported here and returned as false, not
// thrown, so each caller decides what it means: additions, edits and removals roll back,
// generation goes on.
bool BatchQueueViewModel::persistQueueSnapshot()
{
    try {
        if (!QDir().mkpath(m_queueDirectory))
            throw queueError(1, QStringLiteral("The queue folder could not be created."));
        const QDir folder(m_queueDirectory);
        QueueSnapshot snapshot;
        snapshot.blocks.reserve(m_blocks.size());
        for (const TextBlock &block : m_blocks) {
            QueueSnapshotBlock stored;
            stored.id = block.id;
            stored.text = block.text;
            stored.request = block.request;
            stored.status = storedStatus(block.status);
            stored.errorMessage = block.errorMessage;
            const QString fileName = QueueAudioFiles::resultFileName(block.id);
            // The result is listed only if its file is there at the time of saving, so audio files
            // must be written before the snapshot. The samples themselves stay out of the JSON.
            if (block.generatedResult && QFileInfo::exists(folder.filePath(fileName))) {
                const SpeechGenerationResult &result = *block.generatedResult;
                stored.result = QueueSnapshotResult{fileName,          result.sampleRate,
                                                    result.modelID,    result.modelName,
                                                    result.voiceLabel, result.referenceProfileID};
            }
            snapshot.blocks.push_back(std::move(stored));
        }
        writeJsonAtomically(snapshotPath(), toJson(snapshot));
    } catch (const std::exception &error) {
        reportPersistenceFailure(QStringLiteral("Queue could not be saved: ") +
                                 userFacingDescription(error));
        return false;
    }
    setPersistenceError(std::nullopt);
    return true;
}

std::shared_ptr<const SpeechGenerationResult>
BatchQueueViewModel::restoredResult(const QUuid &blockID, const QueueSnapshotResult &entry) const
{
    // The file must be this block's own result in the queue folder: a name from the snapshot is
    // never followed elsewhere, and a rate no player can use counts as no audio.
    if (entry.audioFilename != QueueAudioFiles::resultFileName(blockID) ||
        entry.sampleRate < QueueAudioFiles::kMinimumSampleRate ||
        entry.sampleRate > QueueAudioFiles::kMaximumSampleRate)
        return nullptr;
    // An unreadable file costs only this block its audio. The error becomes a null result instead
    // of leaving the function, so the other blocks are still restored.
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

// Fills m_blocks from the snapshot. Blocks come back in their stored order, and an error that
// concerns the snapshot as a whole leaves the queue empty.
void BatchQueueViewModel::restoreQueue()
{
    const QString path = snapshotPath();
    try {
        if (!QDir().mkpath(m_queueDirectory))
            throw queueError(1, QStringLiteral("The queue folder could not be created."));
        QFile file(path);
        // No snapshot yet is the normal state of a new queue folder, not an error.
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw queueError(2, file.errorString());
        const QueueSnapshot snapshot = QueueSnapshot::decode(file.readAll());
        // Every result is read before the queue is shown, on all cores: a long queue holds
        // hundreds of megabytes of audio.
        std::vector<std::shared_ptr<const SpeechGenerationResult>> results(snapshot.blocks.size());
        // Only blocks with a stored result become work items: with results on blocks 0, 2 and 5,
        // item 1 reads block 2. Each item writes its own element of a vector whose size is already
        // fixed, so the threads need no lock.
        std::vector<size_t> withResult;
        for (size_t i = 0; i < snapshot.blocks.size(); ++i) {
            if (snapshot.blocks[i].result)
                withResult.push_back(i);
        }
        forEachInParallel(withResult.size(), [&](std::size_t n) {
            const size_t i = withResult[n];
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
            // A completed block must have its audio. One without it comes back as failed, so that
            // it shows a message and can be retried.
            if (block.status == TextBlock::Status::completed && !block.generatedResult) {
                block.status = TextBlock::Status::failed;
                block.errorMessage = kMissingAudio;
            } else {
                block.errorMessage = stored.errorMessage;
            }
            restored.push_back(std::move(block));
        }
        // The list is put in place only once it is built in full.
        m_blocks = std::move(restored);
    } catch (const std::exception &error) {
        m_blocks.clear();
        // The next save would replace the file: a copy keeps every block of it, for a newer
        // version of the program or for the user.
        QString message =
            QStringLiteral("Queue could not be restored: ") + userFacingDescription(error);
        // The message mentions a copy only if a file name came back.
        const QString kept = keepUnreadableFileAside(path);
        if (!kept.isEmpty()) {
            // Avoids a doubled full stop: an error text with or without one at its end is followed
            // by exactly one before the next sentence.
            if (!message.endsWith(QLatin1Char('.')))
                message += QLatin1Char('.');
            message += QStringLiteral(" The file was kept as %1.").arg(kept);
        }
        reportPersistenceFailure(message);
    }
}

int BatchQueueViewModel::removeLeftoverMixFiles(const QDateTime &madeBefore)
{
    return QueueAudioFiles::removeLeftoverMixFiles(madeBefore);
}

// Running the queue: one block after another through the engine manager, cancel and retry.
void BatchQueueViewModel::generateAll()
{
    if (m_isProcessing || !hasPendingBlocks())
        return;
    // The mark of an earlier stop would make runQueue() leave its loop before the first block.
    setCancelled(false);
    setProcessing(true);
    AnalyticsService::track(
        QStringLiteral("BatchQueue.started"),
        {{QStringLiteral("itemCount"), QString::number(countOf(TextBlock::Status::pending))}});
    // Its state lives in the flags above; the destructor stops it through its token.
    m_tasks.start(Slot::run, [this](CancellationToken task) { return runQueue(task); });
}

QCoro::Task<void> BatchQueueViewModel::runQueue(CancellationToken task)
{
    // A copy held by the coroutine itself. After the view model is destroyed, m_lifetime can no
    // longer be read, but this token can.
    const CancellationToken lifetime = m_lifetime;
    for (;;) {
        // Searched from the front on each pass, so a block added during the wait is found too. A
        // failed block is no longer pending and is not tried twice in one run.
        const auto next = std::find_if(m_blocks.begin(), m_blocks.end(), [](const TextBlock &b) {
            return b.status == TextBlock::Status::pending;
        });
        if (next == m_blocks.end() || m_isCancelled || task.isCancelled())
            break;
        // Only the id is kept over the wait: addBlock() may make the vector move its elements,
        // which leaves the iterator invalid.
        const QUuid id = next->id;
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (lifetime.isCancelled())
            co_return;
    }
    finishRun();
}

void BatchQueueViewModel::finishRun()
{
    setCurrentBlockId(std::nullopt);
    // The flag falls before the notice goes out, so whoever reacts to the notice can already edit
    // the queue or start another run.
    setProcessing(false);
    // A stopped run ends without a summary. The flag stays set until the next run or retry clears
    // it.
    if (m_isCancelled)
        return;
    // The counts cover the whole queue: two blocks generated now beside three completed earlier
    // are reported as 5.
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

// Takes one block from start to a settled status: completed with audio, failed with a message, or
// pending again after a stop. Errors from the engine and from writing the file end here, so one
// bad block does not end the run.
QCoro::Task<void> BatchQueueViewModel::generateQueuedBlock(QUuid id, CancellationToken task)
{
    const CancellationToken lifetime = m_lifetime;
    int index = indexOf(id);
    if (index < 0)
        co_return;
    // A copy, since the block may move or change during the wait. The history later receives the
    // same request that the engine got.
    const SpeechGenerationRequest request = m_blocks[size_t(index)].request;
    m_blocks[size_t(index)].status = TextBlock::Status::generating;
    m_blocks[size_t(index)].errorMessage.reset();
    emit blocksChanged();
    setCurrentBlockId(id);
    // The return value is not needed: a failed save has already been reported, and generation goes
    // ahead regardless.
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
        cancelled = true;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // This test comes before the first use of a member after the wait, as the view model may be
    // gone by now.
    if (lifetime.isCancelled())
        co_return;
    // Audio that arrives after a stop is dropped: no result file, no history recording.
    if (result && (task.isCancelled() || m_isCancelled)) {
        result.reset();
        cancelled = true;
    }

    if (result) {
        // The index from before the wait may no longer fit, so the block is looked up again. If it
        // is gone, its audio is dropped and no file is written.
        index = indexOf(id);
        if (index < 0) {
            if (m_currentBlockId == id)
                setCurrentBlockId(std::nullopt);
            co_return;
        }
        // The file must exist before persistQueueSnapshot() runs, which lists a result only if it
        // finds the file. A failed write empties the result and leads to the failure branch below.
        try {
            QueueAudioFiles::writeResult(*result, id, m_queueDirectory);
        } catch (const std::exception &error) {
            failure = userFacingDescription(error);
            result.reset();
        }
    }

    if (result) {
        // One shared result serves the block and the history. The local pointer keeps the samples
        // alive during the recording, even if the block lets go of them.
        auto finished = std::make_shared<const SpeechGenerationResult>(std::move(*result));
        TextBlock &block = m_blocks[size_t(index)];
        block.generatedResult = finished;
        block.status = TextBlock::Status::completed;
        emit blocksChanged();
        // A mix still in use stays current when the snapshot could not take the new block.
        if (persistQueueSnapshot())
            invalidateQueuePlaybackFile();
        // Nanoseconds to seconds: 2,500,000,000 become 2.5. The span covers generation, writing
        // the file and saving the snapshot, but not the recording that follows.
        const double seconds = double(started.nsecsElapsed()) / 1e9;
        if (HistoryService *history = m_historyService.data()) {
            // The history store reports its own failures; the block stays completed.
            try {
                auto recording = history->addRecord(request, *finished, seconds);
                // The run waits for the recording, so the next block starts only after this one
                // has been handed to the history.
                co_await std::move(recording);
            } catch (const std::exception &error) {
                qCWarning(lcApp).noquote() << "A queue block was not recorded in the history:"
                                           << userFacingDescription(error);
            }
            if (lifetime.isCancelled())
                co_return;
        }
    } else {
        index = indexOf(id);
        if (index < 0)
            co_return;
        TextBlock &block = m_blocks[size_t(index)];
        // After a stop the block returns to pending whatever error came back, so stopping does not
        // leave it marked as failed.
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
    // Cleared only if this block is still the current one. Between two blocks of a run the current
    // id is therefore empty for a moment.
    if (m_currentBlockId == id)
        setCurrentBlockId(std::nullopt);
}

void BatchQueueViewModel::cancelProcessing()
{
    if (!m_isProcessing)
        return;
    // The flag is set before the cancellations: they may resume the waiting coroutine at once,
    // which has to see the stop to return its block to pending.
    setCancelled(true);
    m_tasks.cancel(Slot::run);
    m_speechEngineManager.cancelGeneration();
    persistQueueSnapshot();
}

QCoro::Task<void> BatchQueueViewModel::retryBlock(QUuid id)
{
    // The block may have any status, so a completed one can be generated anew. retryBlocks() takes
    // only failed ones.
    if (m_isProcessing || indexOf(id) < 0)
        co_return;
    auto retrying = regenerate({id});
    co_await std::move(retrying);
}

QCoro::Task<void> BatchQueueViewModel::retryBlocks(QSet<QUuid> ids)
{
    if (m_isProcessing)
        co_return;
    // The ids are gathered before the first generation, because blocks change during the waits.
    // They follow the order of the queue, which the set does not keep.
    std::vector<QUuid> failed;
    for (const TextBlock &block : m_blocks) {
        if (ids.contains(block.id) && block.status == TextBlock::Status::failed)
            failed.push_back(block.id);
    }
    if (failed.empty())
        co_return;
    auto retrying = regenerate(std::move(failed));
    co_await std::move(retrying);
}

QCoro::Task<void> BatchQueueViewModel::regenerate(std::vector<QUuid> ids)
{
    const CancellationToken lifetime = m_lifetime;
    // A retry does not run in m_tasks, so cancelling the slot does not reach this token. A stop
    // acts through m_isCancelled, tested before each block, and through the engine's cancellation.
    const CancellationToken task;
    setCancelled(false);
    setProcessing(true);
    for (const QUuid &id : ids) {
        if (m_isCancelled || task.isCancelled())
            break;
        const int index = indexOf(id);
        // A block that has left the queue in the meantime is skipped, and the retry goes on with
        // the next id.
        if (index < 0)
            continue;
        // Each block goes back to pending only when its turn comes: after a stop, those not
        // reached keep their status and message.
        m_blocks[size_t(index)].status = TextBlock::Status::pending;
        m_blocks[size_t(index)].errorMessage.reset();
        emit blocksChanged();
        auto generation = generateQueuedBlock(id, task);
        co_await std::move(generation);
        if (lifetime.isCancelled())
            co_return;
    }
    // Unlike finishRun(), this posts no summary and tracks no event; the statuses of the blocks
    // show how the retry went.
    setCurrentBlockId(std::nullopt);
    setProcessing(false);
}

void BatchQueueViewModel::retryAllFailed()
{
    if (m_isProcessing || !hasFailedBlocks())
        return;
    // All failed blocks become pending first and are announced with one signal. The new statuses
    // reach the snapshot when the run saves at the start of its first block.
    for (TextBlock &block : m_blocks) {
        if (block.status != TextBlock::Status::failed)
            continue;
        block.status = TextBlock::Status::pending;
        block.errorMessage.reset();
    }
    emit blocksChanged();
    // A slot connected to blocksChanged() may already have started a run, which then picks up
    // these blocks by itself.
    if (!m_isProcessing)
        generateAll();
}

// Playing the finished blocks and the mix of the whole queue.
std::vector<std::shared_ptr<const SpeechGenerationResult>>
BatchQueueViewModel::completedResults() const
{
    // Shared pointers in queue order: the audio stays alive while a mix is built from it, even if
    // its blocks are removed or generated again meanwhile.
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results;
    for (const TextBlock &block : m_blocks) {
        if (block.status == TextBlock::Status::completed && block.generatedResult)
            results.push_back(block.generatedResult);
    }
    return results;
}

QCoro::Task<void> BatchQueueViewModel::playBlock(QUuid id)
{
    // Only the identifier decides: a track kept from an earlier generation of this block is
    // paused or resumed, not replaced.
    if (m_audioPlayerService.playingQueueBlockId() == id) {
        m_audioPlayerService.togglePlayPause();
        co_return;
    }
    const TextBlock *found = block(id);
    if (!found || !found->generatedResult)
        co_return;
    // Holds the samples through playback's start, since the block may be removed during the wait.
    // The pointer to the block is not used after it.
    const std::shared_ptr<const SpeechGenerationResult> result = found->generatedResult;
    TrackMetadata metadata;
    metadata.text = found->text;
    metadata.voiceName = voiceLabel(found->request);
    metadata.modelName = modelName(found->request.modelID);
    // The first eight characters of the id keep the names of different blocks apart: a text
    // beginning 3f2a91c4 gives quenla_queue_3f2a91c4.wav.
    metadata.suggestedExportFilename =
        QStringLiteral("quenla_queue_") + uuidText(id).left(8) + QStringLiteral(".wav");
    const std::optional<QUuid> noRecord;
    const std::optional<QUuid> queueBlock = id;
    auto playing = m_audioPlayerService.play(result->samples, result->sampleRate, metadata,
                                             noRecord, queueBlock, true);
    co_await std::move(playing);
}

QCoro::Task<void> BatchQueueViewModel::playAll()
{
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results = completedResults();
    if (results.empty())
        co_return;
    const CancellationToken lifetime = m_lifetime;
    // The first completed block sets the sample rate of the whole mix.
    const int sampleRate = results.front()->sampleRate;
    auto building = queuePlaybackFile(std::move(results), sampleRate);
    const QString path = co_await std::move(building);
    if (lifetime.isCancelled())
        co_return;

    // The queue may have changed while the mix was written: the details follow it as it is now.
    std::vector<const TextBlock *> completed;
    for (const TextBlock &block : m_blocks) {
        if (block.status == TextBlock::Status::completed)
            completed.push_back(&block);
    }
    TrackMetadata metadata;
    // A single completed block lends the track its own voice and model. Several share general
    // labels and the text of the first. None are left if the queue was emptied during the wait,
    // and then a fixed text is used.
    if (completed.size() == 1) {
        metadata.text = completed.front()->text;
        metadata.voiceName = voiceLabel(completed.front()->request);
        metadata.modelName = modelName(completed.front()->request.modelID);
    } else {
        metadata.text =
            completed.empty() ? QStringLiteral("Queue playback") : completed.front()->text;
        metadata.voiceName = QStringLiteral("Batch Queue");
        metadata.modelName = QStringLiteral("Mixed models");
    }
    metadata.suggestedExportFilename = kMixExportName;
    m_audioPlayerService.play(path, metadata, std::nullopt, std::nullopt, true);
}

// Returns the cached mix if there is one, otherwise builds and caches a new one. The cache does
// not look at the arguments, so a change to the completed blocks must call
// invalidateQueuePlaybackFile(), or the old mix would be played.
QCoro::Task<QString> BatchQueueViewModel::queuePlaybackFile(
    std::vector<std::shared_ptr<const SpeechGenerationResult>> results, int sampleRate)
{
    // The file itself is checked too, since it may have been deleted while the path was still
    // remembered.
    if (m_queuePlaybackURL && QFileInfo::exists(*m_queuePlaybackURL)) {
        // A copy: co_return of a member would move the member's text away.
        QString current = *m_queuePlaybackURL;
        co_return current;
    }
    const CancellationToken lifetime = m_lifetime;
    // Stale mixes are deleted only now that a new one is needed, not at the moment the queue
    // changes, when one may still be playing.
    cleanupQueuePlaybackFiles();
    const QString path = QueueAudioFiles::newMixFilePath();
    const AudioExportService service(sampleRate);
    auto writing = service.exportConcatenated(std::move(results), kSilenceBetweenResults,
                                              AudioExportFormat::wav, path);
    co_await std::move(writing);
    // The destructor's cleanup has already run and did not know this path, so the file is removed
    // here. The exception keeps the caller from receiving the path of a deleted file.
    if (lifetime.isCancelled()) {
        QFile::remove(path);
        throw CancellationError();
    }
    // Two plays that overlapped each built a mix: the older one waits for deletion.
    if (m_queuePlaybackURL)
        m_staleQueuePlaybackURLs.insert(*m_queuePlaybackURL);
    // Remembered only after the export has finished, so a second call during the wait does not get
    // a file that is still being written.
    m_queuePlaybackURL = path;
    co_return path;
}

// Only marks the mix as stale and leaves the file in place; cleanupQueuePlaybackFiles() deletes it
// later. With no current mix the call does nothing, so it may be repeated freely.
void BatchQueueViewModel::invalidateQueuePlaybackFile()
{
    if (!m_queuePlaybackURL)
        return;
    m_staleQueuePlaybackURLs.insert(*m_queuePlaybackURL);
    m_queuePlaybackURL.reset();
}

// Deletes stale mixes only. The current one is spared unless it was invalidated first, as the
// destructor does.
void BatchQueueViewModel::cleanupQueuePlaybackFiles()
{
    for (const QString &path : m_staleQueuePlaybackURLs)
        QFile::remove(path);
    m_staleQueuePlaybackURLs.clear();
}

} // namespace quenla
