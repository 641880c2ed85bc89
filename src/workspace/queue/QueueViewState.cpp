/*
 * Holds the view-side state of a queue workspace and turns what the user does into calls on the
 * queue, its runner, its player or the window's callbacks. Setters compare first and emit only on
 * a real change, while the confirmation flags emit on each opening and closing. Removal runs in
 * two steps: the ids are parked, then confirmed or dropped. Retries of chosen blocks and playback
 * run as tasks owned by this object. The queue's blocksChanged signal leads back here, so that the
 * selection keeps no ids of blocks that have left.
 */
#include "workspace/queue/QueueViewState.h"

#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "queue/BatchQueueParts.h"
#include "workspace/ToastManager.h"

#include <utility>

namespace quenla {

namespace {

// Keeps the queue's order, so comparing two results shows a reordering as well as an added or
// removed block.
std::vector<QUuid> idsOf(const std::vector<TextBlock> &blocks)
{
    std::vector<QUuid> ids;
    ids.reserve(blocks.size());
    for (const TextBlock &block : blocks)
        ids.push_back(block.id);
    return ids;
}

} // namespace

QueueViewState::QueueViewState(BatchQueueParts &queue, ToastManager &toasts,
                               QueueViewActions actions, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_toasts(toasts)
    , m_actions(std::move(actions))
    , m_blockIds(idsOf(queue.queue.blocks()))
{
    // The id list was filled in the initializer list, so the first signal is compared with the
    // blocks that were already there.
    connect(&m_queue.queue, &BatchQueue::blocksChanged, this, &QueueViewState::onBlocksChanged);
}

QueueViewState::~QueueViewState() = default;

BatchQueue &QueueViewState::queue() const
{
    return m_queue.queue;
}

BatchQueueRunner &QueueViewState::runner() const
{
    return m_queue.runner;
}

BatchQueuePlayer &QueueViewState::player() const
{
    return m_queue.player;
}

void QueueViewState::setInputs(QueueViewInputs inputs)
{
    // Has to be worked out before the move below replaces the old inputs, since it needs both the
    // old and the new downloading flag.
    const bool downloadEnded =
        m_inputs.window.isDownloadingCommunityVoice && !inputs.window.isDownloadingCommunityVoice;
    m_inputs = std::move(inputs);
    // Slots connected directly see the new inputs while the picker still shows; it closes only
    // afterwards.
    emit inputsChanged();
    // A failed download clears the community voice in the same change, so the picker stays.
    if (downloadEnded && m_showVoicePicker && m_inputs.selectedCommunityVoice)
        setShowVoicePicker(false);
}

QString QueueViewState::queueVoiceLabel() const
{
    if (m_inputs.selectedCommunityVoice)
        return m_inputs.selectedCommunityVoice->name;
    if (m_inputs.window.activeReferenceProfile)
        return m_inputs.window.activeReferenceProfile->name;
    if (m_inputs.window.currentPresetVoice)
        return m_inputs.window.currentPresetVoice->name;
    return QStringLiteral("Select");
}

bool QueueViewState::showsVoicePill() const
{
    const SpeechModelFeatures &features = m_inputs.window.currentModel.features;
    return features.supportsPresetVoices || features.supportsReferenceCloning;
}

void QueueViewState::setInlineText(const QString &text)
{
    // An equal text stops here, so a field that writes back the text it was just given does not
    // start another round of signals.
    if (text == m_inlineText)
        return;
    m_inlineText = text;
    emit inlineTextChanged();
}

bool QueueViewState::canSubmitInlineText() const
{
    return !isBlank(m_inlineText);
}

void QueueViewState::submitInlineText()
{
    const QString trimmed = trimmedWhitespaceAndNewlines(m_inlineText);
    if (trimmed.isEmpty() || !m_actions.onAddText)
        return;
    // A refusal leaves the draft as typed, with its outer whitespace, so that the user can try
    // again.
    if (m_actions.onAddText(trimmed))
        setInlineText(QString());
}

void QueueViewState::addCurrentText()
{
    if (m_actions.onAddCurrentText)
        m_actions.onAddCurrentText();
}

void QueueViewState::setSelectedIds(QSet<QUuid> ids)
{
    if (ids == m_selectedIds)
        return;
    m_selectedIds = std::move(ids);
    emit selectionChanged();
}

void QueueViewState::toggleSelect(const QUuid &id)
{
    QSet<QUuid> ids = m_selectedIds;
    // QSet::remove returns true when the id was in the set, so one call both deselects and tells
    // whether to insert instead.
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedIds(std::move(ids));
}

bool QueueViewState::isAllSelected() const
{
    // Comparing counts is enough only while the selection holds nothing but ids of blocks in the
    // queue, which onBlocksChanged keeps up. With 3 blocks, 3 selected ids mean all of them. An
    // empty queue gives 0 == 0 and counts as all selected.
    return qsizetype(m_selectedIds.size()) == qsizetype(m_queue.queue.blocks().size());
}

void QueueViewState::toggleSelectAll()
{
    if (isAllSelected()) {
        setSelectedIds({});
        return;
    }
    QSet<QUuid> all;
    for (const TextBlock &block : m_queue.queue.blocks())
        all.insert(block.id);
    setSelectedIds(std::move(all));
}

QSet<QUuid> QueueViewState::failedSelection() const
{
    QSet<QUuid> failed;
    for (const QUuid &id : m_selectedIds) {
        // An id the queue no longer knows gives null and is skipped.
        const TextBlock *block = m_queue.queue.block(id);
        if (block && block->status == TextBlock::Status::failed)
            failed.insert(id);
    }
    return failed;
}

template <class Factory> void QueueViewState::startTask(Factory &&factory)
{
    // The counter gives each task a key not used before, so a new start does not meet the key of a
    // running task.
    m_tasks.start(m_nextTask++, std::forward<Factory>(factory));
}

void QueueViewState::retrySelection()
{
    // Taken before the selection is emptied below; the lambda holds its own copy, so the retry
    // does not depend on the selection any more.
    QSet<QUuid> failed = failedSelection();
    // Capturing the runner rather than this keeps the retry task from touching the view state.
    BatchQueueRunner *runner = &m_queue.runner;
    startTask([runner, failed](CancellationToken) { return runner->retryBlocks(failed); });
    setSelectedIds({});
}

void QueueViewState::openRemoval(QSet<QUuid> ids)
{
    // The ids are fixed when the question opens: later changes of the selection do not alter what
    // a confirmation removes.
    m_pendingRemovalIDs = std::move(ids);
    m_showRemovalConfirmation = true;
    emit removalConfirmationChanged();
}

void QueueViewState::closeRemoval()
{
    m_pendingRemovalIDs.clear();
    m_showRemovalConfirmation = false;
    emit removalConfirmationChanged();
}

void QueueViewState::removeSelection()
{
    openRemoval(m_selectedIds);
}

void QueueViewState::removeBlock(const QUuid &id)
{
    openRemoval({id});
}

void QueueViewState::clearCompleted()
{
    QSet<QUuid> completed;
    for (const TextBlock &block : m_queue.queue.blocks()) {
        if (block.status == TextBlock::Status::completed)
            completed.insert(block.id);
    }
    // A block that completes while the question is open is not in this set and stays in the queue.
    openRemoval(std::move(completed));
}

QString QueueViewState::removalTitle() const
{
    return QStringLiteral("Remove %1 queue item(s)?").arg(m_pendingRemovalIDs.size());
}

QString QueueViewState::removalMessage()
{
    return QStringLiteral("Their queue text and generated queue audio will be removed. "
                          "Recordings already saved in History are kept.");
}

void QueueViewState::confirmRemoval()
{
    // A copy, so that slots run by the signals below cannot change the set halfway through.
    const QSet<QUuid> ids = m_pendingRemovalIDs;
    if (m_queue.queue.removeBlocks(ids)) {
        // If blocksChanged has already pruned the selection, this finds an equal set and emits
        // nothing. The copy is needed because subtract changes the set it is called on, and
        // setSelectedIds must compare with the old one.
        setSelectedIds(QSet<QUuid>(m_selectedIds).subtract(ids));
        // onBlocksChanged does not look at the editor, so a draft whose block was just removed is
        // closed here.
        if (m_editingState && ids.contains(m_editingState->id))
            setEditingState(std::nullopt);
    }
    // Runs whether or not the queue accepted the removal; after a refusal the selection and the
    // editor stay as they were.
    closeRemoval();
}

void QueueViewState::cancelRemoval()
{
    closeRemoval();
}

void QueueViewState::requestClearAll()
{
    m_showClearAllConfirmation = true;
    emit clearAllConfirmationChanged();
}

void QueueViewState::confirmClearAll()
{
    // The question is closed before the queue is asked, so it goes away even when clearQueue
    // refuses; the selection is then kept.
    m_showClearAllConfirmation = false;
    emit clearAllConfirmationChanged();
    if (m_queue.queue.clearQueue())
        setSelectedIds({});
}

void QueueViewState::cancelClearAll()
{
    m_showClearAllConfirmation = false;
    emit clearAllConfirmationChanged();
}

void QueueViewState::setShowVoicePicker(bool show)
{
    if (show == m_showVoicePicker)
        return;
    m_showVoicePicker = show;
    emit showVoicePickerChanged();
}

void QueueViewState::pickPresetVoice(const SpeechVoiceOption &voice)
{
    if (m_actions.onSelectPresetVoice)
        m_actions.onSelectPresetVoice(voice);
    // Closes even when no callback is set.
    setShowVoicePicker(false);
}

void QueueViewState::pickProfile(const ReferenceVoiceProfile &profile)
{
    if (m_actions.onSelectProfile)
        m_actions.onSelectProfile(profile);
    setShowVoicePicker(false);
}

// A coroutine that outlives the call that made it: the task, prefix and token are taken by value
// so that they live in its frame, where references to the caller's temporaries would dangle after
// the first suspension.
QCoro::Task<void> QueueViewState::reportPlaybackFailure(QCoro::Task<void> playing, QString prefix,
                                                        CancellationToken token)
{
    QString failure;
    try {
        co_await std::move(playing);
        co_return;
    } catch (const CancellationError &) {
        // Cancelled playback is no failure, so it ends without a toast.
        co_return;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // The view has gone: nobody is left to tell.
    if (token.isCancelled())
        co_return;
    // The toasts are reached through this object, so the token has to be checked before this line.
    m_toasts.show(ToastType::error, prefix + failure, 5);
}

void QueueViewState::playBlock(const QUuid &id)
{
    // The id is captured by value because the caller's reference need not last as long as the
    // factory.
    startTask([this, id](CancellationToken token) {
        return reportPlaybackFailure(m_queue.player.playBlock(id),
                                     QStringLiteral("Playback failed: "), token);
    });
}

void QueueViewState::retryBlock(const QUuid &id)
{
    BatchQueueRunner *runner = &m_queue.runner;
    startTask([runner, id](CancellationToken) { return runner->retryBlock(id); });
}

void QueueViewState::playAll()
{
    startTask([this](CancellationToken token) {
        // The empty prefix makes the toast show the error's description alone.
        return reportPlaybackFailure(m_queue.player.playAll(), QString(), token);
    });
}

void QueueViewState::generateAll()
{
    // Called directly rather than through m_tasks, so the view's task scope does not hold this
    // work.
    m_queue.runner.generateAll();
}

void QueueViewState::retryAllFailed()
{
    m_queue.runner.retryAllFailed();
}

void QueueViewState::cancelProcessing()
{
    m_queue.runner.cancelProcessing();
}

void QueueViewState::exportAll()
{
    if (m_actions.onExportAll)
        m_actions.onExportAll();
}

void QueueViewState::setEditingState(std::optional<QueueBlockEditState> state)
{
    if (state == m_editingState)
        return;
    m_editingState = std::move(state);
    emit editingStateChanged();
}

void QueueViewState::beginEdit(const QUuid &id)
{
    const TextBlock *block = m_queue.queue.block(id);
    if (!block)
        return;
    // Counted before the state is set, so slots of editingStateChanged already read the new
    // serial. It also rises when the same unchanged block is opened again, where setEditingState
    // emits nothing.
    ++m_editSerial;
    // The draft is a copy of the block's values; typing does not reach the queue until saveEdit.
    setEditingState(QueueBlockEditState{block->id, block->text, block->request});
}

void QueueViewState::setEditSheetPresentation(bool presented)
{
    // Only closing is handled: opening needs a block id and goes through beginEdit, so true
    // changes nothing.
    if (!presented)
        setEditingState(std::nullopt);
}

QString QueueViewState::editText() const
{
    return m_editingState ? m_editingState->text : QString();
}

void QueueViewState::setEditText(const QString &text)
{
    if (!m_editingState || m_editingState->text == text)
        return;
    m_editingState->text = text;
    emit editingStateChanged();
}

SpeechGenerationRequest QueueViewState::editRequest() const
{
    if (m_editingState)
        return m_editingState->request;
    const ComposerState &window = m_inputs.window;
    SpeechGenerationRequest request;
    request.modelID = window.currentModel.id;
    request.voiceID = window.currentPreferences.selectedVoiceID;
    request.referenceProfileID = window.currentPreferences.selectedReferenceProfileID;
    request.styleInstruction = window.currentPreferences.styleInstruction;
    request.voiceDesignPrompt = window.currentPreferences.voiceDesignPrompt;
    request.voiceSettings = window.currentPreferences.voiceSettings;
    request.language = window.selectedLanguage;
    return request;
}

void QueueViewState::setEditRequest(const SpeechGenerationRequest &request)
{
    if (!m_editingState || m_editingState->request == request)
        return;
    m_editingState->request = request;
    emit editingStateChanged();
}

bool QueueViewState::saveEdit()
{
    if (!m_editingState)
        return false;
    // When the queue refuses, the draft stays open with the user's changes.
    if (!m_queue.queue.updateBlock(m_editingState->id, m_editingState->text,
                                   m_editingState->request))
        return false;
    setEditingState(std::nullopt);
    return true;
}

void QueueViewState::cancelEdit()
{
    setEditingState(std::nullopt);
}

void QueueViewState::onBlocksChanged()
{
    std::vector<QUuid> ids = idsOf(m_queue.queue.blocks());
    // A change of a block's text or status leaves the ids equal and ends here, without touching
    // the selection.
    if (ids == m_blockIds)
        return;
    m_blockIds = std::move(ids);
    const QSet<QUuid> present(m_blockIds.begin(), m_blockIds.end());
    // With blocks A, B, C and B, C selected, removing B leaves only C selected. After a mere
    // reordering the intersection equals the old selection, so no signal follows.
    setSelectedIds(QSet<QUuid>(m_selectedIds).intersect(present));
}

} // namespace quenla
