/*
 * Carries a voice sample draft from import through preview to save. Import and save are coroutines
 * started in their own task slots; when one resumes it tests its cancellation token before
 * touching the controller. An import also compares the draft's import token, so a discarded one
 * cannot alter the draft. Preview keeps a player, a token and a playing flag, and stopPreview
 * brings all three back to rest. It runs before the draft's audio is replaced, removed or saved.
 */
#include "workspace/voiceclone/VoiceCloneController.h"

#include "audio/PlaybackEngine.h"
#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Text.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/ToastManager.h"
#include "workspace/window/WindowAnalytics.h"

#include <QFileInfo>
#include <QTimer>

#include <cmath>

namespace quenla {

VoiceCloneController::VoiceCloneController(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
{
    // Another player starting stops this preview; this preview's own notices name its player.
    auto onStop = [this](QObject *origin) {
        // togglePreview stores its player before it posts the notices, which is what makes this
        // comparison recognise them.
        if (origin == static_cast<QObject *>(m_previewPlayer.get()))
            return;
        stopPreview();
    };
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, this, onStop);
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPreview, this, onStop);
}

VoiceCloneController::~VoiceCloneController()
{
    // Runs while the members still exist, so the player is disconnected and stopped before
    // destruction reaches them.
    stopPreview();
}

void VoiceCloneController::setVoiceName(const QString &name)
{
    m_draft.setVoiceName(name);
}

void VoiceCloneController::setVoiceDescription(const QString &description)
{
    m_draft.setVoiceDescription(description);
}

void VoiceCloneController::setTranscript(const QString &transcript)
{
    m_draft.setTranscript(transcript);
}

void VoiceCloneController::setCurrentTag(const QString &tag)
{
    m_draft.setCurrentTag(tag);
}

void VoiceCloneController::addTag()
{
    m_draft.addTag();
}

void VoiceCloneController::removeTag(const QString &tag)
{
    QStringList tags = m_draft.voiceTags();
    tags.removeAll(tag);
    m_draft.setVoiceTags(tags);
}

// Choosing the selected gender again sets it back to unknown; age and use case below go back to no
// value in the same way.
void VoiceCloneController::toggleGender(SpeechVoiceGender gender)
{
    m_draft.setSelectedGender(m_draft.selectedGender() == gender ? SpeechVoiceGender::unknown
                                                                 : gender);
}

void VoiceCloneController::toggleAge(VoiceProfileAge age)
{
    m_draft.setSelectedAge(m_draft.selectedAge() == age ? std::nullopt
                                                        : std::optional<VoiceProfileAge>(age));
}

void VoiceCloneController::toggleUseCase(VoiceProfileUseCase useCase)
{
    m_draft.setSelectedUseCase(m_draft.selectedUseCase() == useCase
                                   ? std::nullopt
                                   : std::optional<VoiceProfileUseCase>(useCase));
}

void VoiceCloneController::toggleQuality(VoiceProfileQuality quality)
{
    QSet<VoiceProfileQuality> qualities = m_draft.selectedQualities();
    // QSet::remove tells whether the value was there, so one call both tests and clears it. Unlike
    // the other traits, several qualities can be selected together.
    if (!qualities.remove(quality))
        qualities.insert(quality);
    m_draft.setSelectedQualities(qualities);
}

void VoiceCloneController::goToStep(VoiceCloneDraft::Step step)
{
    // Just the details step has a condition; going to another step needs no valid audio.
    if (step == VoiceCloneDraft::Step::voiceDetails && !m_draft.isSourceAudioValid())
        return;
    m_draft.setCurrentStep(step);
}

void VoiceCloneController::importChosenFile(const QString &path)
{
    if (m_draft.isSaving() || m_draft.isImporting())
        return;
    startImport(path, QStringLiteral("Couldn't import selected file: "));
}

// Returns whether the drop was taken, not whether the import will succeed: true means the task was
// started, and a later failure arrives as the draft's save error. Several files at once are
// refused with a message, while a drop during a save or an import is refused silently.
bool VoiceCloneController::importDrop(const QList<QUrl> &urls)
{
    if (m_draft.isSaving() || m_draft.isImporting() || urls.isEmpty())
        return false;
    if (urls.size() != 1) {
        m_draft.setSaveError(QStringLiteral("Choose one source recording at a time."));
        return false;
    }
    const QUrl &url = urls.first();
    // toLocalFile is empty for a URL that is not a local file, so such a URL is passed on as its
    // full text.
    startImport(url.isLocalFile() ? url.toLocalFile() : url.toString(),
                QStringLiteral("Couldn't import dropped file: "));
    return true;
}

void VoiceCloneController::startImport(QString path, QString failurePrefix)
{
    const QUuid importToken = m_draft.beginImport();
    // The lambda refers to this function's locals, so it must be called before start returns.
    // runImport takes its arguments by value, and the coroutine can go on using them after that.
    m_tasks.start(Slot::import, [&](CancellationToken token) {
        return runImport(token, importToken, std::move(path), std::move(failurePrefix));
    });
}

void VoiceCloneController::failImport(const QUuid &importToken, const QString &message)
{
    // A different token means this import was cancelled or replaced; its error must not appear on
    // the draft, nor may it clear the importing flag of a newer import.
    if (m_draft.importToken() != importToken)
        return;
    m_draft.setImporting(false);
    m_draft.setSaveError(message);
}

QCoro::Task<void> VoiceCloneController::runImport(CancellationToken token, QUuid importToken,
                                                  QString path, QString failurePrefix)
{
    auto steps = runImportSteps(token, importToken, std::move(path), std::move(failurePrefix));
    co_await std::move(steps);
    // Emitted after success, failure and a discarded import alike. A cancelled task stays silent
    // because the controller may be gone.
    if (!token.isCancelled())
        emit importEnded();
}

QCoro::Task<void> VoiceCloneController::runImportSteps(CancellationToken token, QUuid importToken,
                                                       QString path, QString failurePrefix)
{
    // A discard or a cancelled import changes the draft's import token and lets this task run to
    // its end; a newer import or the controller's end cancels it, and then it touches nothing of
    // the controller. Either way the staged copy is nobody's.
    auto isCurrent = [&] { return !token.isCancelled() && m_draft.importToken() == importToken; };
    QString staged;
    try {
        // The path is copied into the lambda because the work runs in the background.
        auto staging = runInBackground([path] { return VoiceCloneDraft::stageAudio(path); });
        staged = co_await std::move(staging);
    } catch (const std::exception &error) {
        // failImport reads the draft, so cancellation has to be ruled out first.
        if (!token.isCancelled())
            failImport(importToken, failurePrefix + userFacingDescription(error));
        co_return;
    }
    // Checked after each await, since the draft may have moved on meanwhile. isCurrent tests
    // cancellation first, so the draft is not read once the task is cancelled.
    if (!isCurrent()) {
        VoiceCloneDraft::removeStagedAudio(staged);
        co_return;
    }
    ReferenceAudioInspection inspection;
    try {
        // The staged copy is inspected, not the chosen file, so the duration belongs to the very
        // file the draft is given.
        auto inspecting =
            ReferenceAudioValidator::inspect(staged, ReferenceAudioValidator::kMaximumFileSize);
        inspection = co_await std::move(inspecting);
    } catch (const std::exception &error) {
        // Removing the copy is a static call that needs no controller, so it comes before the
        // cancellation test and happens on either outcome.
        VoiceCloneDraft::removeStagedAudio(staged);
        if (!token.isCancelled())
            failImport(importToken, userFacingDescription(error));
        co_return;
    }
    if (!isCurrent()) {
        VoiceCloneDraft::removeStagedAudio(staged);
        co_return;
    }
    // The preview may be playing the audio that is about to be replaced. There is no await from
    // here to the end, so the last isCurrent test still covers these changes.
    stopPreview();
    try {
        m_draft.acceptAudio(staged, inspection.durationSeconds);
    } catch (const std::exception &error) {
        // A refused copy is deleted here; an accepted one is left in place for the draft.
        VoiceCloneDraft::removeStagedAudio(staged);
        failImport(importToken, userFacingDescription(error));
        co_return;
    }
    m_draft.setImporting(false);
}

// Does not stop the running task. The fresh token makes its next isCurrent test fail, upon which
// it deletes its staged copy and ends. Clearing the flag at once lets another import begin without
// waiting for that.
void VoiceCloneController::cancelImport()
{
    m_draft.setImportToken(QUuid::createUuid());
    m_draft.setImporting(false);
}

void VoiceCloneController::removeAudio()
{
    stopPreview();
    m_draft.removeAudio();
}

void VoiceCloneController::discard()
{
    // A running save still works from the draft's audio, and its outcome is written back to this
    // draft.
    if (m_draft.isSaving())
        return;
    stopPreview();
    m_draft.reset();
}

void VoiceCloneController::save()
{
    // The request is a snapshot: runSave receives its own copy, so edits made during the save do
    // not reach it. Nothing happens when the draft cannot produce one.
    const std::optional<VoiceCloneDraft::SaveRequest> request = m_draft.makeSaveRequest();
    if (!request)
        return;
    stopPreview();
    // Set before the task starts; while it is on, imports and discard are refused.
    m_draft.setSaving(true);
    m_draft.setSaveError(std::nullopt);
    m_tasks.start(Slot::save,
                  [this, &request](CancellationToken token) { return runSave(token, *request); });
}

// Imports the sample into the store, publishes the new profile list and then resets the draft. An
// exception is merely stored at first, so that cancellation is tested before the controller is
// touched on both paths.
QCoro::Task<void> VoiceCloneController::runSave(CancellationToken token,
                                                VoiceCloneDraft::SaveRequest request)
{
    std::optional<ReferenceVoiceProfile> saved;
    std::exception_ptr failure;
    try {
        ReferenceVoiceProfileStore::ImportRequest import;
        import.sourcePath = request.sourceURL;
        import.name = request.name;
        import.transcript = request.transcript;
        import.traits = request.traits;
        auto importing = m_collaborators.store.importProfile(std::move(import));
        saved = co_await std::move(importing);
        if (token.isCancelled())
            co_return;
        if (m_collaborators.publishProfiles)
            m_collaborators.publishProfiles(m_collaborators.store.profiles());
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled())
        co_return;
    m_draft.setSaving(false);
    // The saved profile decides, not the stored exception: if publishing throws after the import
    // has succeeded, the save still counts as done.
    if (saved) {
        m_collaborators.analytics.track(QStringLiteral("Voice.sampleSaved"), {});
        m_collaborators.toasts.show(ToastType::success,
                                    QStringLiteral("Voice sample '%1' saved").arg(saved->name), 3);
        // save stopped the preview at the start, but togglePreview is not blocked during a save,
        // so one may be playing again.
        stopPreview();
        m_draft.reset();
        // Set after the reset so that the reset cannot clear it.
        m_draft.setSavedVoiceName(saved->name);
        co_return;
    }
    try {
        // Rethrowing sorts the failure by type. A std::exception gets the full report; anything
        // else has no description and leaves just a fixed message on the draft.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        reportSaveFailure(error, request);
    } catch (...) {
        m_draft.setSaveError(QStringLiteral("Couldn\u2019t save the voice sample."));
    }
}

void VoiceCloneController::reportSaveFailure(const std::exception &error,
                                             const VoiceCloneDraft::SaveRequest &request)
{
    const QString description = userFacingDescription(error);
    m_draft.setSaveError(description);
    // With the editor hidden the draft's error would go unseen, so a toast is added. The draft
    // itself is not reset and can be saved again.
    if (!m_editorVisible)
        m_collaborators.toasts.show(ToastType::error,
                                    QStringLiteral("Couldn't save the voice sample. Your draft is "
                                                   "kept in Clone Voice for retry."),
                                    5);
    m_collaborators.analytics.track(QStringLiteral("Voice.cloneFailed"),
                                    {{QStringLiteral("error"), description}});
    // Adding half a unit before the integer division rounds to the nearest 1,073,741,824 bytes:
    // 8,000,000,000 bytes give 7, and 16.6 units give 17.
    const quint64 memory = m_collaborators.physicalMemoryBytes;
    m_collaborators.analytics.captureError(
        error, {{QStringLiteral("action"), QStringLiteral("voiceSampleImport")},
                {QStringLiteral("durationSeconds"), request.duration},
                {QStringLiteral("fileExtension"), QFileInfo(request.sourceURL).suffix().toLower()},
                {QStringLiteral("transcriptProvided"), !request.transcript.isEmpty()},
                {QStringLiteral("unifiedMemoryGB"),
                 qulonglong((memory + 536'870'912ull) / 1'073'741'824ull)}});
}

void VoiceCloneController::setPlayingPreview(bool playing)
{
    if (m_isPlayingPreview == playing)
        return;
    m_isPlayingPreview = playing;
    emit isPlayingPreviewChanged();
}

// Can be called with nothing playing. The new token comes first, so end notices still queued for
// the old preview no longer match. The player is moved out and disconnected before it is stopped,
// so the member is already null and its finished signal cannot come back here; it is destroyed at
// the end of the block.
void VoiceCloneController::stopPreview()
{
    m_previewToken = QUuid::createUuid();
    if (m_previewPlayer) {
        std::unique_ptr<PlaybackEngine> player = std::move(m_previewPlayer);
        player->disconnect(this);
        player->stop();
    }
    setPlayingPreview(false);
}

void VoiceCloneController::togglePreview()
{
    if (m_isPlayingPreview) {
        stopPreview();
        return;
    }
    if (!m_draft.sourceAudioURL())
        return;
    try {
        m_previewPlayer = m_collaborators.players.openFile(*m_draft.sourceAudioURL());
    } catch (const std::exception &error) {
        stopPreview();
        m_draft.setSaveError(QStringLiteral("Could not play audio: ") +
                             userFacingDescription(error));
        return;
    }
    const QUuid token = QUuid::createUuid();
    // Ties the end handlers below to this preview; one left over from an earlier preview carries
    // another token and is ignored.
    m_previewToken = token;
    QObject *origin = m_previewPlayer.get();
    // Posted before play, so that other players are told to stop before this one is started.
    AudioFocus::instance().postStopAllAudioPlayback(origin);
    AudioFocus::instance().postStopAllAudioPreview(origin);
    m_previewPlayer->play();
    // A failed start shows in the player's state, not as an exception, so it is checked here
    // before the preview is marked as playing.
    if (!m_previewPlayer->isPlaying()) {
        stopPreview();
        m_draft.setSaveError(
            QStringLiteral("Could not start the preview. Check your audio output and try again."));
        return;
    }
    m_draft.setSaveError(std::nullopt);
    // Queued because onPreviewEnded destroys the player, which must not happen while the player is
    // still emitting its own signal.
    connect(
        m_previewPlayer.get(), &PlaybackEngine::finished, this,
        [this, token](bool) { onPreviewEnded(token); }, Qt::QueuedConnection);
    // A second way to notice the end, besides the finished signal. Rounding up keeps it from
    // firing early: 2.0004 seconds become 2001 milliseconds.
    const int milliseconds = int(std::ceil(m_previewPlayer->duration() * 1000));
    QTimer::singleShot(std::max(milliseconds, 0), this, [this, token] { onPreviewEnded(token); });
    setPlayingPreview(true);
}

void VoiceCloneController::onPreviewEnded(QUuid token)
{
    // A timer that fires while the player is still running is ignored, leaving the end to the
    // finished signal. If both arrive after the end, the second finds no player and an unchanged
    // flag, so it has no effect.
    if (token != m_previewToken || (m_previewPlayer && m_previewPlayer->isPlaying()))
        return;
    m_previewPlayer.reset();
    setPlayingPreview(false);
}

void VoiceCloneController::setEditorVisible(bool visible)
{
    // Also read by reportSaveFailure to decide on the toast. Hiding the editor ends the preview
    // but leaves a running import or save alone.
    m_editorVisible = visible;
    if (visible)
        m_draft.checkSourceAvailability();
    else
        stopPreview();
}

} // namespace quenla
