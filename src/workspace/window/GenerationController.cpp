/*
 * Runs one spoken generation from the composer's text to a loaded player, and holds the busy flags
 * of document imports and document generation. A trigger builds a request and starts a coroutine
 * on the engine; its result goes to a second coroutine that stores the recording and then plays
 * it. Cancelling sets stop flags, which the coroutines read after their awaits, while a cancelled
 * token makes them leave in silence. Fields are written inside batches, so their signals go out
 * together when the outermost batch ends.
 */
#include "workspace/window/GenerationController.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "domain/SettingsService.h"
#include "domain/SpeechHardware.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/FirstClip.h"
#include "workspace/window/GenerationPreconditions.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowAnalytics.h"
#include "workspace/window/WindowHistory.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace quenla {

using Batch = WindowContext::Batch;

GenerationController::GenerationController(WindowContext &context, const ComposerDraft &draft,
                                           WindowNavigation &navigation,
                                           const VoiceSelection &voices, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_draft(draft)
    , m_navigation(navigation)
    , m_voices(voices)
    , m_isGenerating(context.changes, false, [this] { emit isGeneratingChanged(); })
    , m_isCancellingGeneration(context.changes, false,
                               [this] { emit isCancellingGenerationChanged(); })
    , m_isSavingRecording(context.changes, false, [this] { emit isSavingRecordingChanged(); })
    , m_isImportingDocument(context.changes, false, [this] { emit isImportingDocumentChanged(); })
    , m_documentImportName(context.changes, QString(), [this] { emit documentImportNameChanged(); })
    , m_isGeneratingDocument(context.changes, false, [this] { emit isGeneratingDocumentChanged(); })
    , m_documentGenerationName(context.changes, QString(),
                               [this] { emit documentGenerationNameChanged(); })
    , m_documentProgress(context.changes, {0, 0}, [this] { emit documentProgressChanged(); })
    , m_documentImportSessionID(context.changes, QUuid::createUuid(),
                                [this] { emit documentImportSessionIDChanged(); })
{
    // The check is passed by reference and filled in during the emit, so this slot has to run
    // directly. A refusal already set by another receiver is kept.
    connect(&navigation, &WindowNavigation::leaveRequested, this,
            [this](WindowNavigation::LeaveCheck &check) {
                if (!check.refusal && hasActiveComposerWork())
                    check.refusal = QStringLiteral(
                        "Finish or cancel the current operation before switching workspaces.");
            });
}

// The shared gate: while one of these holds, a new generation, the open panel and a change of
// workspace are all turned down.
bool GenerationController::hasActiveComposerWork() const
{
    return isGenerating() || isGeneratingDocument() || isImportingDocument() ||
           hasFinishGenerationTask();
}

std::optional<QString> GenerationController::validationMessage(const QString &text) const
{
    const ComposerChoices current = m_context.choices();
    return GenerationPreconditions(current, m_voices.isDownloadingCommunityVoice(),
                                   m_context.systemMemoryGB())
        .validationMessage(text);
}

std::optional<SpeechGenerationRequest>
GenerationController::buildRequest(const QString &text, bool applyFadeOutForSinglePass)
{
    Batch batch(m_context.changes);
    const ComposerChoices current = m_context.choices();
    return GenerationPreconditions(current, m_voices.isDownloadingCommunityVoice(),
                                   m_context.systemMemoryGB())
        .buildRequest(*m_context.services.settings, text, applyFadeOutForSinglePass);
}

// Published::set ignores an equal value, so the explicit noteWrite makes the after-flush callback
// run even when neither field changed.
void GenerationController::setDocumentImportState(bool importing, const QString &name)
{
    Batch batch(m_context.changes);
    m_isImportingDocument.set(importing);
    m_documentImportName.set(name);
    m_context.changes.noteWrite();
}

// Ending a document run also ends its cancelling state. Starting one or reporting progress leaves
// that flag alone, so a cancel already asked for stays visible through later progress updates.
void GenerationController::setDocumentGenerationState(bool generating, const QString &name,
                                                      qint64 current, qint64 total)
{
    Batch batch(m_context.changes);
    m_isGeneratingDocument.set(generating);
    if (!generating)
        m_isCancellingGeneration.set(false);
    m_documentGenerationName.set(name);
    m_documentProgress.set({current, total});
    m_context.changes.noteWrite();
}

void GenerationController::setCancellingGeneration(bool cancelling)
{
    Batch batch(m_context.changes);
    m_isCancellingGeneration.set(cancelling);
}

void GenerationController::setDocumentCancelHandler(std::function<void()> handler)
{
    m_documentCancelHandler = std::move(handler);
}

void GenerationController::setOpenPanelHandler(std::function<void()> handler)
{
    m_openPanelHandler = std::move(handler);
}

// Does nothing unless the composer is visible on the tts page with no work active, so a caller
// need not check first.
void GenerationController::showOpenPanel()
{
    const WindowNavigation &navigation = m_navigation;
    if (!navigation.isComposerVisible() || navigation.selectedNav() != NavigationItem::tts ||
        hasActiveComposerWork())
        return;
    if (m_openPanelHandler)
        m_openPanelHandler();
}

// Passes the request to the engine and touches no flag here. Without m_generationStopped, a result
// the engine still returns is treated as a normal one; cancelActiveGeneration is the call that
// discards it.
void GenerationController::cancelEngineGeneration()
{
    m_context.services.engine->cancelGeneration();
}

void GenerationController::setDocumentDisappearHandler(std::function<void()> handler)
{
    m_documentDisappearHandler = std::move(handler);
}

void GenerationController::cancelTasks()
{
    // The disappear handler takes precedence, and the cancel handler stands in when none was set.
    // Both operands are members of the same type, so this binds a reference and copies nothing.
    const std::function<void()> &stop =
        m_documentDisappearHandler ? m_documentDisappearHandler : m_documentCancelHandler;
    if (stop && (isImportingDocument() || isGeneratingDocument()))
        stop();
    // The flags do not interrupt a running coroutine. Once its await returns, a generation drops
    // its result and a save skips the player. The busy flags stay set until those coroutines clear
    // them.
    m_generationStopped = true;
    m_savingStopped = true;
}

void GenerationController::triggerGeneration()
{
    if (!m_navigation.isComposerVisible() || hasActiveComposerWork())
        return;
    Batch batch(m_context.changes);
    const QString current = m_draft.composerText(m_navigation.selectedNav());
    std::optional<SpeechGenerationRequest> request = buildRequest(current, true);
    if (!request) {
        // The message is worked out only after the build has failed. If validation finds nothing
        // to say, the trigger ends without a toast.
        if (auto message = validationMessage(current))
            m_context.toast(ToastType::error, *message, 5);
        return;
    }
    // These must be set before the start. A QCoro task runs at once up to its first suspension, so
    // a run that never suspends would clear isGenerating inside start, and setting it afterwards
    // would leave the composer busy for good.
    m_isGenerating.set(true);
    m_isCancellingGeneration.set(false);
    m_generationStopped = false;
    m_context.changes.noteWrite();
    // The lambda captures a local by reference, so it is valid only during this call. The request
    // is moved into the coroutine's own parameter, which lives as long as its frame.
    m_tasks.start(Slot::generate, [this, &request](CancellationToken token) {
        return generateCurrentText(std::move(*request), token);
    });
}

QCoro::Task<void> GenerationController::generateCurrentText(SpeechGenerationRequest request,
                                                            CancellationToken token)
{
    QElapsedTimer clock;
    clock.start();
    std::optional<SpeechGenerationResult> result;
    // The exception is kept instead of handled in the catch block, so that the token and the stop
    // flag are looked at before anything is shown or reported.
    std::exception_ptr failure;
    try {
        result = co_await m_context.services.engine->performGenerate(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A window that went away while the engine worked has nobody to tell.
    if (token.isCancelled())
        co_return;
    // Opened after the await on purpose: a batch held across a suspension would keep the depth
    // above zero and hold back the signals of unrelated operations.
    Batch batch(m_context.changes);
    // The engine may complete although a stop was asked for. Turning that result into a
    // CancellationError sends it down the same path as a real cancellation, so nothing is saved or
    // tracked.
    if (result && m_generationStopped) {
        result.reset();
        failure = std::make_exception_ptr(CancellationError());
    }
    if (result) {
        const double elapsed = clock.nsecsElapsed() / 1e9;
        finishGeneration(std::move(*result), request, request.modelID, elapsed);
        m_context.track(
            QStringLiteral("Speech.generated"),
            {{QStringLiteral("voice"), request.voiceID.value_or(QStringLiteral("default"))},
             {QStringLiteral("model"), request.modelID},
             {QStringLiteral("textLength"), QString::number(graphemeCount(request.text))},
             {QStringLiteral("durationSeconds"), QString::asprintf("%.1f", elapsed)}});
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError &) {
            m_context.toast(ToastType::info, QStringLiteral("Generation cancelled"), 3);
        } catch (const std::exception &error) {
            // After a stop, an engine error of another type is still told as a cancellation and is
            // not reported as a failure.
            if (m_generationStopped) {
                m_context.toast(ToastType::info, QStringLiteral("Generation cancelled"), 3);
            } else {
                reportGenerationFailure(error, request);
                m_context.toast(ToastType::error, userFacingDescription(error), 5);
            }
        }
    }
    // On success finishGeneration has already started the save. As both happen in one batch,
    // listeners hear of the end of generating and the state of saving in the same flush.
    m_isGenerating.set(false);
    m_isCancellingGeneration.set(false);
    m_tasks.release(Slot::generate, token);
    m_context.changes.noteWrite();
    ++m_finishedGenerationRuns;
}

void GenerationController::cancelActiveGeneration()
{
    Batch batch(m_context.changes);
    // A new UUID differs from the last one, so the session change is announced even when nothing
    // was running.
    m_documentImportSessionID.set(QUuid::createUuid());
    if (m_documentCancelHandler && (isImportingDocument() || isGeneratingDocument()))
        m_documentCancelHandler();
    // Set before the engine is told, so a run that ends during that call already sees the stop.
    m_generationStopped = true;
    // The document handler above may have updated these flags, and set stores at once, so this
    // reads the state after it. isGenerating is not cleared here: the run does that when the
    // engine returns, and isCancellingGeneration covers the time between.
    if (isGenerating() || isGeneratingDocument()) {
        m_isCancellingGeneration.set(true);
        m_context.services.engine->cancelGeneration();
    }
    m_isImportingDocument.set(false);
    m_documentImportName.set(QString());
    m_context.changes.noteWrite();
}

// Lower-casing comes first because the pattern keeps only a-z and 0-9. "Model-1.5 (Large)" becomes
// "model_1_5_large_" and, once trimmed, "model_1_5_large". A seed with no such characters shrinks
// to "_", then to nothing, and falls back to "speech".
QString GenerationController::makeFilename(const QString &seed, AudioExportFormat format)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    QString base = seed.toLower().replace(outside, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    if (base.isEmpty())
        base = QStringLiteral("speech");
    return AudioExportService::generateFilename(base) + QLatin1Char('.') + rawValue(format);
}

void GenerationController::endSaving(const CancellationToken &token)
{
    Batch batch(m_context.changes);
    // A save that was replaced no longer holds the slot's token, so it cannot clear the saving
    // flag of the newer one.
    if (m_tasks.token(Slot::save) == token) {
        m_tasks.release(Slot::save, token);
        m_isSavingRecording.set(false);
    }
    m_context.changes.noteWrite();
}

void GenerationController::finishGeneration(SpeechGenerationResult result,
                                            const SpeechGenerationRequest &request,
                                            const QString &filenameSeed, double generationTime)
{
    Batch batch(m_context.changes);
    m_navigation.clearSelectedHistoryRecord();
    FirstClip *firstClip = m_context.services.firstClip;
    if (firstClip && firstClip->isPending()) {
        firstClip->setPending(false);
        m_context.track(QStringLiteral("first_clip_completed"));
    }
    // Autoplay and the export format are read now and passed by value, so a settings change while
    // the recording is being stored does not affect this result.
    const AppSettings &settings = m_context.services.settings->settings();
    const bool autoplay = settings.autoPlayOnGenerate;
    const QString filename = makeFilename(filenameSeed, settings.defaultExportFormat);
    // A newer result supersedes a save still running: that one ends without a word.
    m_savingStopped = false;
    m_isSavingRecording.set(true);
    m_context.changes.noteWrite();
    // The captures are references to this call's locals. The coroutine takes its parameters by
    // value, which gives its frame copies that outlast this function.
    m_tasks.start(Slot::save, [&](CancellationToken token) {
        return storeAndLoad(request, std::move(result), generationTime, autoplay, filename, token);
    });
}

QCoro::Task<void> GenerationController::storeAndLoad(SpeechGenerationRequest request,
                                                     SpeechGenerationResult result,
                                                     double generationTime, bool autoplay,
                                                     QString filename, CancellationToken token)
{
    WindowHistory *history = m_context.services.history;
    // The audio is held once: History writes it from this same block, which is let go as soon
    // as the recording is stored (the player then reads the file); only a recording that could
    // not be stored is played from it. The adding task goes at once too, since its frame keeps
    // the block it was given until the task itself is destroyed.
    auto samples = std::make_shared<std::vector<float>>(std::move(result.samples));
    std::optional<GenerationRecord> record;
    {
        auto adding = history->addSharedRecord(request, result, samples, generationTime);
        record = co_await adding;
    }
    if (record)
        samples.reset();
    // Superseded by a newer save, or the window went away: nothing of this run is shown.
    if (token.isCancelled())
        co_return;
    // The recording may already be in History at this point; a stop only keeps it out of the
    // player. Unlike the cancelled-token exit above, this one still owns the slot and must end the
    // saving state itself.
    if (m_savingStopped) {
        endSaving(token);
        co_return;
    }
    AudioPlayerManager *player = m_context.services.player;
    bool loaded = false;
    if (record) {
        // The export suggestion follows the user's file-name setting, not the store's name.
        TrackMetadata metadata = trackMetadata(*record);
        metadata.generationDuration = generationTime;
        metadata.suggestedExportFilename = filename;
        try {
            player->play(history->audioPath(*record), metadata, record->id, std::nullopt, autoplay);
            loaded = true;
        } catch (const std::exception &error) {
            m_context.toast(ToastType::error, userFacingDescription(error), 5);
        }
    } else {
        TrackMetadata metadata{request.text, result.voiceLabel, result.modelName, generationTime,
                               filename};
        std::exception_ptr failure;
        try {
            // Moves the samples out when this is the last owner, and copies them if another holder
            // still shares the block, which must not be emptied under it.
            std::vector<float> unsaved = samples.use_count() == 1 ? std::move(*samples) : *samples;
            samples.reset();
            auto playing = player->play(std::move(unsaved), result.sampleRate, metadata,
                                        std::nullopt, std::nullopt, autoplay);
            co_await playing;
            loaded = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Playing was a second suspension, so the token is checked again before a failure is
        // shown.
        if (token.isCancelled())
            co_return;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                m_context.toast(ToastType::error, userFacingDescription(error), 5);
            }
        }
    }
    // One toast is chosen by weight: a failed store first, with any omitted sentences appended,
    // then omitted sentences alone, then plain success. A failed load has already shown its own
    // error.
    if (loaded) {
        const std::optional<QString> historyError =
            record ? std::nullopt : history->lastPersistenceError();
        // A sentence the engine left out is told, with why, where the user learns the audio is
        // ready: the recording holds the rest, and a gap nobody names is lost content.
        const QString omitted = omittedSentencesText(result.omittedSentences);
        if (historyError)
            m_context.toast(ToastType::error,
                            QStringLiteral("Audio is ready, but it was not saved to History. ") +
                                *historyError + (omitted.isEmpty() ? QString() : u' ' + omitted),
                            5);
        else if (!omitted.isEmpty())
            m_context.toast(ToastType::info,
                            readyText(QStringLiteral("Audio ready"), result.omittedSentences), 8);
        else
            m_context.toast(ToastType::success, QStringLiteral("Audio ready"), 3);
    }
    // Reached after a failed load too, so the saving flag does not stay set.
    endSaving(token);
    ++m_finishedGenerationRuns;
}

void GenerationController::reportGenerationFailure(const std::exception &error,
                                                   const SpeechGenerationRequest &request)
{
    WindowAnalytics *analytics = m_context.services.analytics;
    if (!analytics)
        return;
    const bool usesReferenceVoice =
        request.referenceProfileID.has_value() || request.temporaryReferenceAudioPath.has_value();
    const ComposerChoices current = m_context.choices();
    const std::optional<ReferenceVoiceProfile> stored = current.storedReferenceProfile();
    bool transcriptProvided = false;
    // A non-blank temporary transcript counts first; otherwise the stored profile's transcript
    // decides, and a blank one counts as not provided.
    if (nilIfBlank(request.temporaryReferenceTranscript))
        transcriptProvided = true;
    else if (stored)
        transcriptProvided = !isBlank(stored->transcript);
    // Stays -1 when there is no profile or its duration is unknown. A temporary profile without a
    // duration does not fall back to the stored one.
    double referenceDuration = -1;
    const std::optional<ReferenceVoiceProfile> &temporary = m_voices.temporaryReferenceProfile();
    const std::optional<ReferenceVoiceProfile> &sample = temporary ? temporary : stored;
    if (sample && sample->durationSeconds)
        referenceDuration = *sample->durationSeconds;
    const std::optional<SpeechModelDescriptor> model =
        m_context.services.engine->descriptor(request.modelID);
    const quint64 memory = SpeechHardware::physicalMemoryBytes();

    analytics->trackSpeechGenerationFailed(error, request.modelID, usesReferenceVoice);
    // Adding half a GiB before the integer division rounds memory to the nearest GiB:
    // 17,000,000,000 bytes is about 15.8 and is sent as 16, where plain division would give 15.
    analytics->captureError(
        error,
        {{QStringLiteral("action"), QStringLiteral("speechGeneration")},
         {QStringLiteral("modelID"), request.modelID},
         {QStringLiteral("backend"),
          model ? rawValue(model->backendKind) : QStringLiteral("unknown")},
         {QStringLiteral("textLength"), qint64(graphemeCount(request.text))},
         {QStringLiteral("usesReferenceVoice"), usesReferenceVoice},
         {QStringLiteral("referenceTranscriptProvided"), transcriptProvided},
         {QStringLiteral("referenceDurationSeconds"), referenceDuration},
         {QStringLiteral("unifiedMemoryGB"), qint64((memory + 536870912ull) / 1073741824ull)}});
}

} // namespace quenla
