/*
 * Runs speech generation for a whole script or for one clip and merges the result into the working
 * copy. A request is checked, the project is saved, and a coroutine gets copies of what it needs,
 * so editing can go on while the service works. When it returns, the script is looked up again by
 * id and only the generated parts are replaced, after an undo snapshot if that script is selected.
 * makeService has to run first, since without a service a request ends silently. One in-flight
 * flag covers both kinds of run, from the start until the merge is done.
 */
#include "workspace/projects/editor/ProjectGeneration.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/QuenlaError.h"
#include "projects/production/ProjectGenerationService.h"
#include "timeline/TimelineEditingController.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/projects/editor/ProjectEditorUpdates.h"
#include "workspace/timeline/ClipControlsText.h"

#include <algorithm>

namespace quenla {

namespace {

// Whole scripts and single clips share this slot; isGenerationRunning keeps one from starting
// during the other.
enum class Slot { generation };

constexpr double kToastSeconds = 3;

} // namespace

ProjectGeneration::ProjectGeneration(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
{
}

ProjectGeneration::~ProjectGeneration() = default;

void ProjectGeneration::makeService()
{
    // Later calls keep the first service, so the signals are connected once.
    if (m_service)
        return;
    m_service = std::make_shared<ProjectGenerationService>(m_inputs.engine, m_inputs.projects);
    ProjectGenerationService *service = m_service.get();
    // The service's own flag counts as running too.
    connect(service, &ProjectGenerationService::isGeneratingChanged, this,
            &ProjectGeneration::generationInFlightChanged);
    // isGeneratingChanged is also in this list because generationProgress turns to none when the
    // service stops.
    for (auto signal : {&ProjectGenerationService::currentSegmentChanged,
                        &ProjectGenerationService::totalSegmentsChanged,
                        &ProjectGenerationService::currentSegmentSpeakerNameChanged,
                        &ProjectGenerationService::currentSegmentTextPreviewChanged,
                        &ProjectGenerationService::isGeneratingChanged})
        connect(service, signal, this, &ProjectGeneration::generationProgressChanged);
    emit generationServiceChanged();
}

bool ProjectGeneration::isGenerationRunning() const
{
    // The service's flag covers its own work only. m_inFlight also spans the merge and the save
    // after it, so no new run starts between them.
    return m_inFlight || (m_service && m_service->isGenerating());
}

std::optional<ProjectGeneration::Progress> ProjectGeneration::generationProgress() const
{
    // A run can be in flight without progress, before the service starts or after it has finished.
    if (!m_service || !m_service->isGenerating())
        return std::nullopt;
    return Progress{m_service->currentSegment(), m_service->totalSegments()};
}

std::optional<QString> ProjectGeneration::generationBlockReason() const
{
    const ProjectEditorModel &project = m_inputs.workingCopy;
    // Asked after every change of the project, a typed key included: nothing here copies the
    // script with its timeline.
    const Script *script = project.selectedScript();
    // The checks run in order and the first that fails gives the reason, so the user is told one
    // thing to do at a time.
    if (!script)
        return QStringLiteral("Select a script first.");
    const std::vector<ScriptSegmenter::Segment> &segments = project.currentSegments();
    if (segments.empty())
        return QStringLiteral("Write something in the editor first.");
    const QString &modelID = project.workingProject().modelID;
    const auto &installStates = m_inputs.engine.installStates();
    const SpeechModelInstallState state =
        installStates.value(modelID, SpeechModelInstallState::notInstalled);
    // The install state above belongs to the project's own model id, while this may be the Kokoro
    // fallback. It supplies the name in the message and the features tested further down.
    const std::optional<SpeechModelDescriptor> model = project.editorModel();
    if (!installStates.contains(modelID) ||
        (state != SpeechModelInstallState::bundled && state != SpeechModelInstallState::installed))
        return QStringLiteral("Install ") +
               (model ? model->displayName : QStringLiteral("Kokoro")) +
               QStringLiteral(" in Settings, or choose an installed model.");
    // With an empty cast there is nobody to assign, and the text is left to the narrator check
    // below.
    if (!project.workingProject().speakers.empty()) {
        const std::vector<Speaker> unassigned = project.unassignedSpeakersForCurrentModel();
        if (!unassigned.empty()) {
            QStringList names;
            for (const Speaker &speaker : unassigned)
                names << speaker.name;
            return QStringLiteral("Assign a voice to ") + names.join(QStringLiteral(", ")) +
                   QStringLiteral(".");
        }
    }
    const QStringList missing = project.speakersMissingRequiredTranscripts(*script);
    if (!missing.isEmpty())
        return QStringLiteral("Add a voice transcript for ") + missing.join(QStringLiteral(", ")) +
               QStringLiteral(".");
    // A segment without a speaker is narrator text.
    const bool narratorText = std::any_of(segments.begin(), segments.end(),
                                          [](const auto &segment) { return !segment.speakerID; });
    // Narrator text has no voice sample of its own. A model that clones voices and has no presets
    // therefore has nothing to read it with, while one with presets passes.
    if (narratorText && model && !model->features.supportsPresetVoices &&
        model->features.supportsReferenceCloning)
        return QStringLiteral("Add a narrator speaker, assign a voice, and insert its speaker "
                              "pill before the unassigned text.");
    return std::nullopt;
}

void ProjectGeneration::requestGeneration()
{
    if (isGenerationRunning() || generationBlockReason())
        return;
    const std::optional<Script> script = m_inputs.workingCopy.currentScript();
    // The script is present here: generationBlockReason gives a reason when none is selected.
    const auto &clips = script->timeline.clips;
    // Imported clips survive a generation, so only existing generated clips call for a
    // confirmation.
    if (std::any_of(clips.begin(), clips.end(), [](const TimelineClip &clip) {
            return clip.kind == TimelineClip::Kind::generated;
        })) {
        setConfirmReplaceDialogue(true);
        return;
    }
    generate();
}

void ProjectGeneration::answerReplaceDialogue(bool replace)
{
    setConfirmReplaceDialogue(false);
    // generate repeats the checks, because the project may have changed while the question was
    // open.
    if (replace)
        generate();
}

void ProjectGeneration::setConfirmReplaceDialogue(bool confirm)
{
    if (m_confirmReplace == confirm)
        return;
    m_confirmReplace = confirm;
    emit confirmReplaceDialogueChanged();
}

void ProjectGeneration::generate()
{
    // The save comes last, so a refused request writes nothing, and a failed save starts nothing.
    if (isGenerationRunning() || generationBlockReason() || !m_inputs.save())
        return;
    // Fetched after the save, so that the run starts from the text just stored.
    const std::optional<Script> script = m_inputs.workingCopy.currentScript();
    if (!script || !m_service)
        return;
    setGenerationInFlight(true);
    // A cancellation left from an earlier run would otherwise discard this run's result.
    m_cancelled = false;
    m_tasks.start(Slot::generation,
                  [this, script = *script, id = m_inputs.workingCopy.workingProject().id](
                      CancellationToken token) { return runGeneration(script, id, token); });
}

// The parameters are taken by value because they must live in the coroutine's frame across the
// co_await; references to the caller's objects could dangle by then.
QCoro::Task<void> ProjectGeneration::runGeneration(Script script, QUuid projectID,
                                                   CancellationToken token)
{
    // The service goes on to its next check even when the editor goes meanwhile.
    const std::shared_ptr<ProjectGenerationService> service = m_service;
    // The failure is kept and not reported in the catch, because this object may be gone by then;
    // the token has to be checked before any member is touched.
    std::exception_ptr failure;
    Script generated;
    try {
        generated = co_await service->generate(script, projectID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the editor's end cancels the token: it has gone.
    if (token.isCancelled())
        co_return;
    // A result that arrives after the user cancelled is dropped, even if the service finished it.
    if (m_cancelled || failure) {
        reportGenerationError(failure, QStringLiteral("Generation failed"), m_cancelled);
        setGenerationInFlight(false);
        co_return;
    }
    mergeGeneration(generated, script.id);
    setGenerationInFlight(false);
}

void ProjectGeneration::mergeGeneration(const Script &generated, const QUuid &scriptID)
{
    ProjectEditorModel &project = m_inputs.workingCopy;
    const auto &scripts = project.workingProject().scripts;
    // The script is looked up anew because it may have been edited or deleted during the run.
    // Edits are kept, and for a deleted script the result is dropped.
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [&](const Script &s) { return s.id == scriptID; });
    if (found == scripts.end())
        return;
    // The snapshot is taken before the store, so undo returns to the timeline without the new
    // clips. It is pushed only for the selected script, whose timeline is the one being edited.
    if (project.selectedScriptID() == scriptID)
        m_inputs.editing.pushUndoSnapshot(found->timeline);
    const Script merged = ProjectEditorUpdates::applyingGeneratedScript(generated, *found);
    project.storeScript(merged);
    // After a failed save the merged clips stay in the working copy, but no success is shown and
    // scriptGenerated is not emitted.
    if (!m_inputs.save())
        return;
    const auto count = std::count_if(
        merged.timeline.clips.begin(), merged.timeline.clips.end(),
        [](const TimelineClip &clip) { return clip.kind == TimelineClip::Kind::generated; });
    // The script's name is appended after the arg calls, so a name that contains "%1" is shown as
    // it is.
    const QString generatedText =
        QStringLiteral("Generated %1 clip%2 for ").arg(count).arg(count == 1 ? "" : "s") +
        merged.name + QStringLiteral(" \u00b7 ") +
        ClipControlsText::formatClipDuration(merged.timeline.totalDuration());
    // The blocks that lack a sentence are named with it: the clips hold the rest.
    const QStringList omissions = m_service ? m_service->omissions() : QStringList();
    // With omissions the toast carries more to read and stays twice as long, 6 seconds in place of
    // 3.
    if (omissions.isEmpty())
        m_inputs.toasts.show(ToastType::success, generatedText, kToastSeconds);
    else
        m_inputs.toasts.show(ToastType::info,
                             generatedText + QStringLiteral(". ") +
                                 omissions.join(QStringLiteral(" ")),
                             2 * kToastSeconds);
    emit scriptGenerated(merged);
}

void ProjectGeneration::generateClipVersion(const QUuid &clipID, bool appendTake)
{
    if (isGenerationRunning() || !m_inputs.save() || !m_service)
        return;
    const std::optional<Script> script = m_inputs.workingCopy.currentScript();
    if (!script)
        return;
    const auto &clips = script->timeline.clips;
    // The clip is sought in the copy made after the save; an id that is no longer there ends the
    // request before the flag is set.
    const auto clip = std::find_if(clips.begin(), clips.end(),
                                   [&](const TimelineClip &c) { return c.id == clipID; });
    if (clip == clips.end())
        return;
    setGenerationInFlight(true);
    m_cancelled = false;
    m_tasks.start(Slot::generation,
                  [this, script = *script, clip = *clip, appendTake,
                   id = m_inputs.workingCopy.workingProject().id](CancellationToken token) {
                      return runClipVersion(script, clip, appendTake, id, token);
                  });
}

// Follows the same steps as runGeneration: hold the service, keep a failure, check the token, and
// only then touch members. The copied clip gives the service its input and its id finds the clip
// again for the merge.
QCoro::Task<void> ProjectGeneration::runClipVersion(Script script, TimelineClip clip,
                                                    bool appendTake, QUuid projectID,
                                                    CancellationToken token)
{
    const std::shared_ptr<ProjectGenerationService> service = m_service;
    const QString prefix = appendTake ? QStringLiteral("Could not generate another take")
                                      : QStringLiteral("Could not regenerate clip");
    std::exception_ptr failure;
    TimelineClip result;
    try {
        // Two statements: GCC 12 miscompiles a co_await in each arm of a conditional.
        if (appendTake)
            result = co_await service->generateAnotherTake(clip, script, projectID);
        else
            result = co_await service->regenerateClip(clip, script, projectID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the editor's end cancels the token: it has gone.
    if (token.isCancelled())
        co_return;
    if (m_cancelled || failure) {
        reportGenerationError(failure, prefix, m_cancelled);
        setGenerationInFlight(false);
        co_return;
    }
    mergeClipVersion(result, clip.id, appendTake, script);
    setGenerationInFlight(false);
}

void ProjectGeneration::mergeClipVersion(const TimelineClip &result, const QUuid &clipID,
                                         bool appendTake, const Script &started)
{
    ProjectEditorModel &project = m_inputs.workingCopy;
    const auto &scripts = project.workingProject().scripts;
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [&](const Script &s) { return s.id == started.id; });
    if (found == scripts.end())
        return;
    // The change is made on a copy, so found still holds the old timeline for the undo snapshot.
    Script script = *found;
    const auto clip = std::find_if(script.timeline.clips.begin(), script.timeline.clips.end(),
                                   [&](const TimelineClip &c) { return c.id == clipID; });
    if (clip == script.timeline.clips.end())
        return;
    if (project.selectedScriptID() == started.id)
        m_inputs.editing.pushUndoSnapshot(found->timeline);
    // Only the spoken content is taken from the result. The clip's other properties stay as they
    // are now, including edits made during the run.
    clip->sourceText = result.sourceText;
    clip->sourceSegmentID = result.sourceSegmentID;
    clip->speakerID = result.speakerID;
    if (appendTake) {
        // Only the last take of the result is added, and it becomes the active one: a clip that
        // now has two takes ends with three. A result without takes leaves the clip's own
        // untouched.
        if (!result.takes.empty()) {
            clip->takes.push_back(result.takes.back());
            clip->activeTakeID = result.takes.back().id;
        }
    } else {
        // A regeneration replaces the whole list of takes together with the active id, so the id
        // does not point to a take that was removed.
        clip->replaceTakes(result.takes, result.activeTakeID);
    }
    project.storeScript(script);
    if (!m_inputs.save())
        return;
    m_inputs.toasts.show(ToastType::success,
                         (appendTake ? QStringLiteral("Added a new take to the clip in ")
                                     : QStringLiteral("Regenerated the clip in ")) +
                             started.name + QStringLiteral("."),
                         kToastSeconds);
}

void ProjectGeneration::regenerateSelectedClip()
{
    if (const std::optional<QUuid> selected = m_inputs.editing.selectedClipID()) {
        generateClipVersion(*selected, false);
        return;
    }
    m_inputs.toasts.show(ToastType::info, QStringLiteral("Select a generated timeline clip first."),
                         kToastSeconds);
}

void ProjectGeneration::cancelGeneration()
{
    // Only a run started here and not yet merged can be cancelled; otherwise the call does
    // nothing.
    if (!m_inFlight)
        return;
    // The generation ends at the service's next check and reports itself cancelled; its token
    // stays, which tells it only that the editor has gone.
    m_cancelled = true;
    if (m_service)
        m_service->cancel();
}

void ProjectGeneration::reportGenerationError(std::exception_ptr error, const QString &prefix,
                                              bool cancelled)
{
    QString description;
    if (error) {
        try {
            // The stored exception is thrown again to sort it by type. The first matching handler
            // wins, so the specific types stand before std::exception.
            std::rethrow_exception(error);
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (const GenerationError &known) {
            // The service can report a cancellation as one kind of GenerationError, which is then
            // treated like the user's own.
            cancelled = cancelled || known.kind() == GenerationError::cancelled;
            description = known.description();
        } catch (const std::exception &other) {
            description = userFacingDescription(other);
        } catch (...) {
            description = QStringLiteral("Unknown error");
        }
    }
    // Cancellation outweighs failure: an error that arrives after the user cancelled is shown as a
    // cancellation, without its description.
    if (cancelled || !error) {
        m_inputs.toasts.show(
            ToastType::info,
            QStringLiteral("Generation cancelled. Your edits and existing audio were kept."),
            kToastSeconds);
        return;
    }
    m_inputs.toasts.show(ToastType::error, prefix + QStringLiteral(": ") + description,
                         kToastSeconds);
}

void ProjectGeneration::setGenerationInFlight(bool inFlight)
{
    // Signals only on a real change, so setting the same state twice does not make listeners
    // update again.
    if (m_inFlight == inFlight)
        return;
    m_inFlight = inFlight;
    emit generationInFlightChanged();
}

} // namespace quenla
