/*
 * Decides whether the selected script can be turned into speech, runs the speech generation and
 * folds the result back into the working project. The queries share one cached analysis of the
 * script's text and end in a single block reason, which the whole-script route must clear before
 * it starts. A run then saves, sets the in-flight flag and starts a cancellable coroutine on
 * copies of the script. When the coroutine resumes, it finds its script again by id, merges the
 * new audio, saves and shows a toast. The flag is cleared last, so a second run cannot start
 * during a merge.
 */
#include "workspace/projects/editor/ProjectEditorModel.h"

#include "domain/ReferenceSamplePolicy.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/QuenlaError.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/production/ProjectGenerationService.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/editor/ProjectEditorUpdates.h"
#include "workspace/timeline/ClipControlsText.h"

#include <algorithm>

namespace quenla {

namespace {

// Whole-script runs and single-clip runs share this one slot, so cancelling it reaches whichever
// of the two is under way.
enum class Slot { generation };

constexpr double kToastSeconds = 3;

// A text of nothing but spaces or line breaks counts as blank too.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Fills the cache on demand, though const. The returned reference points into the cache, so its
// contents change at the first call after the selection or the markup has changed; copy what must
// outlast that.
const ProjectEditorModel::ScriptAnalysis &ProjectEditorModel::currentAnalysis() const
{
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index) {
        // With no script selected the cache is emptied, so callers see no segments instead of
        // those of the script shown before.
        m_analysis = ScriptAnalysis{};
        return m_analysis;
    }
    const Script &script = m_workingProject.scripts[size_t(*index)];
    // One decode and one segmentation per change of the text, whoever asks.
    if (m_analysis.valid && m_analysis.scriptID == script.id &&
        m_analysis.markup == script.bodyMarkup)
        return m_analysis;
    m_analysis.valid = true;
    m_analysis.scriptID = script.id;
    m_analysis.markup = script.bodyMarkup;
    const ScriptDocument document = ScriptMarkupCodec::decode(script.bodyMarkup);
    m_analysis.hasExpressionTags =
        std::any_of(document.runs.begin(), document.runs.end(), [](const ScriptDocument::Run &run) {
            return run.asExpressionTag() != nullptr;
        });
    m_analysis.segments = ScriptSegmenter::segment(document, script.id);
    return m_analysis;
}

const std::vector<ScriptSegmenter::Segment> &ProjectEditorModel::currentSegments() const
{
    return currentAnalysis().segments;
}

// The flag covers the stretches in which the service is idle but a run is not finished: before the
// coroutine calls it and while the result is merged. A busy service counts even when the flag is
// off.
bool ProjectEditorModel::isGenerationRunning() const
{
    return m_generationInFlight || (m_generationService && m_generationService->isGenerating());
}

// Kokoro's voices come from the engine, other models' from their descriptor. A model id the engine
// does not know has none.
std::vector<SpeechVoiceOption> ProjectEditorModel::presetVoices() const
{
    const SpeechEngineManager &engine = m_collaborators.engine;
    if (m_workingProject.modelID == SpeechModelDescriptor::kokoro().id)
        return engine.kokoroVoices();
    if (const std::optional<SpeechModelDescriptor> model =
            engine.descriptor(m_workingProject.modelID))
        return model->voiceOptions;
    return {};
}

// Works through the project's speakers, not the script's. A speaker counts as assigned when a
// voice label can be made for it under the current model, so changing the model can change the
// answer.
QSet<QUuid> ProjectEditorModel::assignedSpeakerIDs() const
{
    QSet<QUuid> assigned;
    const std::optional<qsizetype> index = currentScriptIndex();
    if (!index)
        return assigned;
    const std::optional<SpeechModelDescriptor> model = editorModel();
    const std::vector<SpeechVoiceOption> presets = presetVoices();
    const auto &profiles = m_collaborators.engine.referenceProfiles();
    for (const Speaker &speaker : m_workingProject.speakers) {
        if (speaker.voiceAssignmentLabel(model ? &*model : nullptr, presets, profiles))
            assigned.insert(speaker.id);
    }
    return assigned;
}

// Keeps the script's speakers that at least one segment names, in the order of the script's cast
// and not of their first line.
std::vector<Speaker>
ProjectEditorModel::usedSpeakers(const Script &script,
                                 const std::vector<ScriptSegmenter::Segment> &segments)
{
    std::vector<Speaker> used;
    for (const Speaker &speaker : script.speakers) {
        if (std::any_of(segments.begin(), segments.end(), [&](const ScriptSegmenter::Segment &s) {
                return s.speakerID == speaker.id;
            }))
            used.push_back(speaker);
    }
    return used;
}

// Joins the script's cast to the project's by id, so a speaker the project does not hold counts as
// unassigned. Speakers without a line in the script are not reported and so cannot block
// generation.
std::vector<Speaker> ProjectEditorModel::unassignedSpeakersForCurrentModel() const
{
    const std::optional<Script> script = currentScript();
    if (!script)
        return {};
    const QSet<QUuid> assigned = assignedSpeakerIDs();
    std::vector<Speaker> unassigned;
    for (const Speaker &speaker : usedSpeakers(*script, currentSegments())) {
        if (!assigned.contains(speaker.id))
            unassigned.push_back(speaker);
    }
    return unassigned;
}

// Names the used speakers whose reference profile has a blank transcript, when the model in use
// needs one. An unknown model, or one that cannot clone from a reference, yields an empty list.
QStringList ProjectEditorModel::speakersMissingRequiredTranscripts(const Script &script) const
{
    const std::optional<SpeechModelDescriptor> model = editorModel();
    if (!model)
        return {};
    const SpeechEngineManager &engine = m_collaborators.engine;
    // The need can come from the model itself or from the variant in use, so one model may ask for
    // transcripts in one variant and not in another.
    const bool applies = model->features.requiresReferenceTranscript ||
                         isEightBitFishRepository(engine.variantInUse(*model).repository);
    if (!applies || !model->features.supportsReferenceCloning)
        return {};
    const std::optional<ReferenceSamplePolicy> policy = engine.referenceSamplePolicy(*model);
    if (!policy || !policy->requiresTranscript)
        return {};
    // The script passed in need not be the selected one, so the cached segments serve only when
    // both id and markup match; otherwise the text is segmented here and the cache stays as it
    // was.
    const std::vector<ScriptSegmenter::Segment> segments =
        script.id == m_analysis.scriptID && script.bodyMarkup == m_analysis.markup
            ? m_analysis.segments
            : ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
    QStringList missing;
    for (const Speaker &speaker : usedSpeakers(script, segments)) {
        // A speaker without a reference profile has no transcript to lack. One whose profile
        // cannot be found is passed over below in the same way.
        if (!speaker.referenceProfileID)
            continue;
        const std::optional<ReferenceVoiceProfile> profile =
            engine.profile(*speaker.referenceProfileID);
        if (profile && isBlank(profile->transcript))
            missing << speaker.name;
    }
    return missing;
}

bool ProjectEditorModel::scriptHasUnsupportedTags() const
{
    if (!currentScriptIndex())
        return false;
    const std::optional<SpeechModelDescriptor> model = editorModel();
    if (!model)
        return false;
    const SpeechModelFeatures &features = model->features;
    // Support for any one of the three kinds of tag is enough to keep the warning away; which kind
    // the script uses is not examined.
    if (features.supportsFishControls || features.supportsChatterboxTurboTags ||
        features.supportsBreezeControls)
        return false;
    return currentAnalysis().hasExpressionTags;
}

std::optional<ProjectEditorModel::GenerationProgress> ProjectEditorModel::generationProgress() const
{
    if (!m_generationService || !m_generationService->isGenerating())
        return std::nullopt;
    return GenerationProgress{m_generationService->currentSegment(),
                              m_generationService->totalSegments()};
}

// Returns the first obstacle found, or nothing when generation may start. The order matters: later
// checks rely on there being a script and segments, and the user is told one thing to put right at
// a time.
std::optional<QString> ProjectEditorModel::generationBlockReason() const
{
    const std::optional<Script> script = currentScript();
    if (!script)
        return QStringLiteral("Select a script first.");
    // This reference into the cache stays good through the calls below: they ask for the analysis
    // of the same unchanged text, which returns the cached one without refilling it.
    const std::vector<ScriptSegmenter::Segment> &segments = currentSegments();
    if (segments.empty())
        return QStringLiteral("Write something in the editor first.");
    const SpeechModelInstallState state = m_collaborators.engine.installStates().value(
        m_workingProject.modelID, SpeechModelInstallState::notInstalled);
    const bool hasState = m_collaborators.engine.installStates().contains(m_workingProject.modelID);
    const std::optional<SpeechModelDescriptor> model = editorModel();
    if (!hasState ||
        (state != SpeechModelInstallState::bundled && state != SpeechModelInstallState::installed))
        return QStringLiteral("Install ") +
               (model ? model->displayName : QStringLiteral("Kokoro")) +
               QStringLiteral(" in Settings, or choose an installed model.");
    // A script with no cast is not held up here; its text has no speaker to assign and is judged
    // by the narrator check below.
    if (!script->speakers.empty()) {
        const std::vector<Speaker> unassigned = unassignedSpeakersForCurrentModel();
        if (!unassigned.empty()) {
            QStringList names;
            for (const Speaker &speaker : unassigned)
                names << speaker.name;
            return QStringLiteral("Assign a voice to ") + names.join(QStringLiteral(", ")) +
                   QStringLiteral(".");
        }
    }
    const QStringList missing = speakersMissingRequiredTranscripts(*script);
    if (!missing.isEmpty())
        return QStringLiteral("Add a voice transcript for ") + missing.join(QStringLiteral(", ")) +
               QStringLiteral(".");
    // Text before the first speaker pill has no speaker id. A model with preset voices can still
    // read it, but one that only clones has no reference to speak it from, so a single such
    // segment blocks the run.
    const bool narratorText = std::any_of(segments.begin(), segments.end(),
                                          [](const auto &segment) { return !segment.speakerID; });
    if (narratorText && model && !model->features.supportsPresetVoices &&
        model->features.supportsReferenceCloning)
        return QStringLiteral("Add a narrator speaker, assign a voice, and insert its speaker "
                              "pill before the unassigned text.");
    return std::nullopt;
}

// Generated clips already on the timeline make this ask first, and the run then waits for
// answerReplaceDialogue. Clips of other kinds do not raise the question.
void ProjectEditorModel::requestGeneration()
{
    if (isGenerationRunning() || generationBlockReason())
        return;
    // Safe to dereference below, because a missing script is itself a block reason and has already
    // returned.
    const std::optional<qsizetype> index = currentScriptIndex();
    const auto &clips = m_workingProject.scripts[size_t(*index)].timeline.clips;
    if (std::any_of(clips.begin(), clips.end(), [](const TimelineClip &clip) {
            return clip.kind == TimelineClip::Kind::generated;
        })) {
        setConfirmReplaceDialogue(true);
        return;
    }
    generate();
}

// The question is closed before the run starts, whichever answer came. generate() repeats the
// checks, since the project may have changed while the question stood open.
void ProjectEditorModel::answerReplaceDialogue(bool replace)
{
    setConfirmReplaceDialogue(false);
    if (replace)
        generate();
}

void ProjectEditorModel::setConfirmReplaceDialogue(bool confirm)
{
    if (m_confirmReplaceDialogue == confirm)
        return;
    m_confirmReplaceDialogue = confirm;
    emit confirmReplaceDialogueChanged();
}

// Saving comes last in the condition, so a blocked request writes nothing, and a failed save stops
// the run before any audio is made.
void ProjectEditorModel::generate()
{
    if (isGenerationRunning() || generationBlockReason() || !saveNow())
        return;
    const std::optional<Script> script = currentScript();
    if (!script || !m_generationService)
        return;
    // Set before the task starts, so a second request is refused from this moment on.
    setGenerationInFlight(true);
    m_tasks.start(Slot::generation,
                  [this, script = *script, id = m_workingProject.id](CancellationToken token) {
                      return runGeneration(script, id, token);
                  });
}

// The script and the id are taken by value because they must live in the coroutine across the
// wait, during which the user may edit or delete the original.
QCoro::Task<void> ProjectEditorModel::runGeneration(Script script, QUuid projectID,
                                                    CancellationToken token)
{
    // Turns null if the model is destroyed during the wait. After the co_await no member may be
    // touched until it has been checked.
    QPointer<ProjectEditorModel> self(this);
    // The service goes on to its next check even when the editor goes meanwhile.
    const std::shared_ptr<ProjectGenerationService> service = m_generationService;
    std::exception_ptr failure;
    Script generated;
    if (!token.isCancelled()) {
        try {
            generated = co_await service->generate(script, projectID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // The token is looked at again after the wait, so a result that arrives after a cancel is
    // dropped even though the service succeeded.
    if (token.isCancelled() || failure) {
        reportGenerationError(failure, QStringLiteral("Generation failed"), token.isCancelled());
        setGenerationInFlight(false);
        co_return;
    }
    mergeGeneration(generated, script.id, projectID);
    setGenerationInFlight(false);
}

// The script is looked up anew because it may have been edited or deleted during the run. A
// deleted one drops the result; an edited one is merged with its present state, not with the copy
// the run began from.
void ProjectEditorModel::mergeGeneration(const Script &generated, const QUuid &scriptID,
                                         const QUuid &projectID)
{
    auto &scripts = m_workingProject.scripts;
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [&](const Script &s) { return s.id == scriptID; });
    if (found == scripts.end())
        return;
    // The undo history belongs to the selected script's timeline, so a script left behind during
    // the run gets no snapshot. The snapshot must precede storeScript, which replaces the old
    // timeline.
    const bool selected = m_selectedScriptID == scriptID;
    if (selected)
        m_editingController.pushUndoSnapshot(found->timeline);
    const Script merged = ProjectEditorUpdates::applyingGeneratedScript(generated, *found);
    storeScript(merged);
    // When the save fails the merged audio stays in the working copy, but neither the success
    // toast nor playback follows.
    if (!saveNow())
        return;
    const auto count = std::count_if(
        merged.timeline.clips.begin(), merged.timeline.clips.end(),
        [](const TimelineClip &clip) { return clip.kind == TimelineClip::Kind::generated; });
    m_collaborators.toasts.show(
        ToastType::success,
        QStringLiteral("Generated %1 clip%2 for ").arg(count).arg(count == 1 ? "" : "s") +
            merged.name + QStringLiteral(" \u00b7 ") +
            ClipControlsText::formatClipDuration(merged.timeline.totalDuration()),
        kToastSeconds);
    // Only a script still selected is played. A player already running is told of the new timeline
    // and not started again.
    if (selected && m_player) {
        const bool wasPlaying = m_player->isPlaying();
        m_player->noteTimelineChanged(merged, projectID, true);
        if (!wasPlaying)
            m_player->play(merged, projectID);
    }
}

// Other scripts are replaced in place by id, and this function then announces the change and marks
// the project dirty itself.
void ProjectEditorModel::storeScript(const Script &script)
{
    // The selected script changes through its binding, so that every pane hears of it.
    if (m_binding && m_binding->scriptID() == script.id) {
        m_binding->write(script);
        return;
    }
    for (Script &stored : m_workingProject.scripts) {
        if (stored.id == script.id)
            stored = script;
    }
    emit workingProjectChanged();
    markDirty();
}

// Makes new audio for one clip: a further take when appendTake is set, otherwise a replacement for
// its takes. The clip is copied into the task, since the iterator points into a local script.
void ProjectEditorModel::generateClipVersion(const QUuid &clipID, bool appendTake)
{
    if (isGenerationRunning() || !saveNow() || !m_generationService)
        return;
    const std::optional<Script> script = currentScript();
    if (!script)
        return;
    const auto &clips = script->timeline.clips;
    const auto clip = std::find_if(clips.begin(), clips.end(),
                                   [&](const TimelineClip &c) { return c.id == clipID; });
    if (clip == clips.end())
        return;
    setGenerationInFlight(true);
    m_tasks.start(Slot::generation, [this, script = *script, clip = *clip, appendTake,
                                     id = m_workingProject.id](CancellationToken token) {
        return runClipVersion(script, clip, appendTake, id, token);
    });
}

QCoro::Task<void> ProjectEditorModel::runClipVersion(Script script, TimelineClip clip,
                                                     bool appendTake, QUuid projectID,
                                                     CancellationToken token)
{
    QPointer<ProjectEditorModel> self(this);
    const std::shared_ptr<ProjectGenerationService> service = m_generationService;
    const QString prefix = appendTake ? QStringLiteral("Could not generate another take")
                                      : QStringLiteral("Could not regenerate clip");
    std::exception_ptr failure;
    TimelineClip result;
    if (!token.isCancelled()) {
        try {
            // Two statements: GCC 12 miscompiles a co_await in each arm of a conditional.
            if (appendTake)
                result = co_await service->generateAnotherTake(clip, script, projectID);
            else
                result = co_await service->regenerateClip(clip, script, projectID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (token.isCancelled() || failure) {
        reportGenerationError(failure, prefix, token.isCancelled());
        setGenerationInFlight(false);
        co_return;
    }
    // The clip is found again by the id it had at the start, not by the id of the result.
    mergeClipVersion(result, clip.id, appendTake, script);
    setGenerationInFlight(false);
}

// Does nothing if the script or the clip was deleted during the run.
void ProjectEditorModel::mergeClipVersion(const TimelineClip &result, const QUuid &clipID,
                                          bool appendTake, const Script &started)
{
    const auto found =
        std::find_if(m_workingProject.scripts.begin(), m_workingProject.scripts.end(),
                     [&](const Script &s) { return s.id == started.id; });
    if (found == m_workingProject.scripts.end())
        return;
    // The edits go into a copy, so found still holds the old timeline for the undo snapshot, and
    // the change reaches the project in one step through storeScript.
    Script script = *found;
    const auto clip = std::find_if(script.timeline.clips.begin(), script.timeline.clips.end(),
                                   [&](const TimelineClip &c) { return c.id == clipID; });
    if (clip == script.timeline.clips.end())
        return;
    if (m_selectedScriptID == started.id)
        m_editingController.pushUndoSnapshot(found->timeline);
    // Only the text, the source segment, the speaker and the takes are brought over, so other
    // changes made to the clip during the run survive.
    clip->sourceText = result.sourceText;
    clip->sourceSegmentID = result.sourceSegmentID;
    clip->speakerID = result.speakerID;
    if (appendTake) {
        if (!result.takes.empty()) {
            // Only the newest take is added, so takes already on the clip are not doubled: if it
            // holds two and the result three, the third is appended and becomes the active one.
            clip->takes.push_back(result.takes.back());
            clip->activeTakeID = result.takes.back().id;
        }
    } else {
        clip->replaceTakes(result.takes, result.activeTakeID);
    }
    storeScript(script);
    if (!saveNow())
        return;
    m_collaborators.toasts.show(ToastType::success,
                                (appendTake ? QStringLiteral("Added a new take to the clip in ")
                                            : QStringLiteral("Regenerated the clip in ")) +
                                    started.name + QStringLiteral("."),
                                kToastSeconds);
}

void ProjectEditorModel::regenerateSelectedClip()
{
    if (const std::optional<QUuid> selected = m_editingController.selectedClipID()) {
        generateClipVersion(*selected, false);
        return;
    }
    m_collaborators.toasts.show(
        ToastType::info, QStringLiteral("Select a generated timeline clip first."), kToastSeconds);
}

// Leaves the in-flight flag set. The coroutine clears it when it resumes and sees the cancelled
// token, so isGenerationRunning() stays true until the run has really wound down.
void ProjectEditorModel::cancelGeneration()
{
    if (!m_generationInFlight)
        return;
    // Both calls are needed: the token makes the coroutine discard its result, and the service is
    // told to stop the work it is doing.
    m_tasks.cancel(Slot::generation);
    if (m_generationService)
        m_generationService->cancel();
}

// Turns the outcome of a run into one toast. A cancel outranks an error: if the user cancels and
// the service then throws something else, the neutral message appears. No exception at all also
// reads as a cancel.
void ProjectEditorModel::reportGenerationError(std::exception_ptr error, const QString &prefix,
                                               bool cancelled)
{
    QString description;
    if (error) {
        try {
            // Rethrown only to sort it by type. Handlers are tried in order, so the specific ones
            // stand before std::exception.
            std::rethrow_exception(error);
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (const GenerationError &known) {
            cancelled = cancelled || known.kind() == GenerationError::cancelled;
            description = known.description();
        } catch (const std::exception &other) {
            description = userFacingDescription(other);
        } catch (...) {
            description = QStringLiteral("Unknown error");
        }
    }
    if (cancelled || !error) {
        m_collaborators.toasts.show(
            ToastType::info,
            QStringLiteral("Generation cancelled. Your edits and existing audio were kept."),
            kToastSeconds);
        return;
    }
    m_collaborators.toasts.show(ToastType::error, prefix + QStringLiteral(": ") + description,
                                kToastSeconds);
}

} // namespace quenla
