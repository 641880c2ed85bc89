/*
 * Ties the working copy of one open project to its autosave, generation, speakers panel, player,
 * timeline and transport. The player waits for the first appear(), and the timeline with its
 * transport also needs a selected script. Signals of the model and the generation drive the panes:
 * a script switch runs switchPanesToSelectedScript(), and generation changes reach the transport
 * through refreshTransportGeneration(). revealInScript() and selectClip() link timeline and script
 * in both directions, each with a counter that marks a repeated request. disappear() stops the
 * activity and then has the autosave keep the work.
 */
#include "workspace/projects/editor/ProjectEditor.h"

#include "audio/ExportSavePanel.h"
#include "projects/production/ProjectExportService.h"
#include "projects/production/ProjectGenerationService.h"
#include "workspace/speakers/SpeakersPanelModel.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"

namespace quenla {

// The model needs the autosave, while the autosave's functions need the model and the generation.
// The knot is undone by reaching those two through `this` at call time, so neither function may be
// called before construction is done.
ProjectEditor::ProjectEditor(const Project &project, Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_autosave(std::make_unique<ProjectAutosave>(ProjectAutosave::Inputs{
          .projects = m_collaborators.projects,
          .toasts = m_collaborators.toasts,
          .snapshot = [this] { return m_model->projectToStore(); },
          .mayLeave = [this] { return !m_generation->isGenerationRunning(); },
          .setSaveBeforeLeaving = m_collaborators.setSaveBeforeLeaving,
          .recoveryDirectory = m_collaborators.recoveryDirectory}))
    , m_model(std::make_unique<ProjectEditorModel>(project, m_collaborators.engine, *m_autosave))
    , m_generation(std::make_unique<ProjectGeneration>(ProjectGeneration::Inputs{
          .workingCopy = *m_model,
          .projects = m_collaborators.projects,
          .engine = m_collaborators.engine,
          .toasts = m_collaborators.toasts,
          .editing = m_editing,
          .save = [autosave = m_autosave.get()] { return autosave->saveNow(); }}))
    , m_speakers(
          std::make_unique<SpeakersPanelModel>(m_model->scriptBinding(), m_collaborators.engine))
{
    ProjectEditorModel *model = m_model.get();
    ProjectGeneration *generation = m_generation.get();
    // A script switch hands every pane the new script's binding.
    connect(model, &ProjectEditorModel::scriptBindingChanged, this,
            &ProjectEditor::switchPanesToSelectedScript);
    // The script's caret selects its clip; the timeline shows and pulses it.
    connect(this, &ProjectEditor::timelineRevealChanged, this, [this] {
        if (m_timeline)
            m_timeline->setRevealedClip(m_revealedClipID, m_timelineRevealToken);
    });
    // The clip commands wait while a generation runs.
    connect(generation, &ProjectGeneration::generationInFlightChanged, this, [this] {
        if (m_timeline)
            m_timeline->setGenerating(m_generation->isGenerationRunning());
    });
    connect(generation, &ProjectGeneration::scriptGenerated, this,
            &ProjectEditor::playGeneratedScript);
    // The transport shows the generation's progress and starts and cancels it.
    for (auto signal : {&ProjectGeneration::generationInFlightChanged,
                        &ProjectGeneration::generationProgressChanged,
                        &ProjectGeneration::generationServiceChanged})
        connect(generation, signal, this, &ProjectEditor::refreshTransportGeneration);
    // Slots run in the order they were connected, so on a script switch the panes have changed
    // over before the transport is refreshed.
    for (auto signal :
         {&ProjectEditorModel::workingProjectChanged, &ProjectEditorModel::scriptBindingChanged})
        connect(model, signal, this, &ProjectEditor::refreshTransportGeneration);
}

ProjectEditor::~ProjectEditor()
{
    // Must run while the members are alive: keepWork() calls back into the model for the snapshot
    // and into the generation for mayLeave().
    disappear();
}

void ProjectEditor::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    m_generation->makeService();
    m_autosave->watchLeaving();
    // Made at the first showing and kept for later ones. The player comes before the timeline,
    // since makeTimelineWhenReady() does nothing without it.
    if (!m_player) {
        m_player = std::make_unique<TimelinePlayer>(
            m_collaborators.projects, m_collaborators.render, m_collaborators.makePlayer);
        // The player reads the script's timeline where the project holds it: a copy of a long
        // timeline would cost the window more than its first render request.
        if (const Script *script = m_model->selectedScript())
            m_player->load(*script, m_model->workingProject().id);
        makeTimelineWhenReady();
        emit timelineChanged();
    }
    if (!m_exportService) {
        m_exportService = std::make_shared<ProjectExportService>(m_collaborators.projects);
        emit exportServiceChanged();
    }
}

void ProjectEditor::disappear()
{
    // The destructor calls this too; after an earlier disappear() it then has nothing left to do.
    if (!m_shown)
        return;
    m_shown = false;
    // The order matters: the pending autosave is dropped and the generation told to cancel before
    // keepWork() saves, because keepWork() removes unused audio only when no generation is running
    // any more.
    m_autosave->stopWatching();
    m_generation->cancelGeneration();
    if (m_player) {
        m_player->stop();
        m_player->invalidate();
    }
    m_autosave->keepWork();
}

// Returns a copy, which later edits of the timeline cannot invalidate. The result is empty without
// a script or a selected clip, and also when the selected id is not in the current script's
// timeline.
std::optional<TimelineClip> ProjectEditor::selectedTimelineClip() const
{
    const std::optional<qsizetype> index = m_model->currentScriptIndex();
    const std::optional<QUuid> id = m_editing.selectedClipID();
    if (!index || !id)
        return std::nullopt;
    for (const TimelineClip &clip :
         m_model->workingProject().scripts[size_t(*index)].timeline.clips) {
        if (clip.id == *id)
            return clip;
    }
    return std::nullopt;
}

void ProjectEditor::switchPanesToSelectedScript()
{
    // Undo never crosses from one script to another.
    m_editing.reset();
    // Both ids belong to the script being left. They are cleared before the signals go out, so the
    // listeners, the timeline among them, read empty values; without an earlier reveal nothing is
    // sent.
    const bool revealed = m_revealedSegmentID || m_revealedClipID;
    m_revealedSegmentID.reset();
    m_revealedClipID.reset();
    if (revealed) {
        emit scriptRevealChanged();
        emit timelineRevealChanged();
    }
    if (m_player) {
        // The old script's playback ends before the new one is loaded, and nothing is loaded when
        // no script is selected.
        m_player->stop();
        m_player->invalidate();
        if (const Script *script = m_model->selectedScript())
            m_player->load(*script, m_model->workingProject().id);
    }
    ProjectScriptBinding *binding = m_model->scriptBinding();
    m_speakers->setBinding(binding);
    // A project that had no script when it appeared gets its timeline here, with the first one
    // selected. The new timeline is built on the current binding, so the function can return.
    if (!m_timeline) {
        makeTimelineWhenReady();
        if (m_timeline)
            emit timelineChanged();
        return;
    }
    if (binding)
        m_timeline->setBinding(*binding);
}

void ProjectEditor::makeTimelineWhenReady()
{
    // Called whenever one of the two conditions may have come true, the player in appear() or the
    // binding at a script switch; it returns quietly until both hold, and again once the timeline
    // exists.
    ProjectScriptBinding *binding = m_model->scriptBinding();
    if (m_timeline || !binding || !m_player)
        return;
    m_timeline = std::make_unique<TimelineEditor>(
        *binding, m_model->workingProject().id, m_collaborators.projects, *m_player, m_editing,
        m_collaborators.toasts,
        TimelineEditor::Callbacks{
            // A clip shows the segment it was made from in the script.
            .onRevealSegment = [this](std::optional<QUuid> id) { revealInScript(id); },
            .onGenerateAnotherTake =
                [generation = m_generation.get()](const TimelineClip &clip) {
                    generation->generateClipVersion(clip.id, true);
                },
            .onRegenerateClip =
                [generation = m_generation.get()](const TimelineClip &clip) {
                    generation->generateClipVersion(clip.id, false);
                },
            .onShowKeyboardCheatsheet = [this] { setShowKeyboardCheatsheet(true); }});
    // Reveals and generation changes that came before the timeline existed were skipped by the
    // connected slots, so the current state is handed over once here.
    m_timeline->setRevealedClip(m_revealedClipID, m_timelineRevealToken);
    m_timeline->setGenerating(m_generation->isGenerationRunning());
    // The transport is built on the timeline and therefore made after it.
    m_transport = std::make_unique<TimelineTransport>(*m_timeline, m_collaborators.toasts);
    refreshTransportGeneration();
}

void ProjectEditor::refreshTransportGeneration()
{
    if (!m_transport)
        return;
    // The whole state is built anew at each call, so a speaker name or progress of an earlier
    // moment cannot linger. With no progress or no service those fields keep their defaults;
    // progress 2 of 5 arrives as the pair (2, 5).
    ProjectGeneration *running = m_generation.get();
    TimelineTransport::Generation generation;
    generation.isGenerating = running->isGenerationRunning();
    if (const auto progress = running->generationProgress())
        generation.progress = std::pair(progress->current, progress->total);
    if (const ProjectGenerationService *service = running->generationService()) {
        generation.speakerName = service->currentSegmentSpeakerName();
        generation.textPreview = service->currentSegmentTextPreview();
    }
    generation.blockReason = running->generationBlockReason();
    // Derived from the reason, so the transport cannot show a generation as both allowed and
    // blocked.
    generation.canGenerate = !generation.blockReason;
    if (const Script *script = m_model->selectedScript())
        generation.scopeName = script->name;
    generation.onGenerate = [running] { running->requestGeneration(); };
    generation.onCancel = [running] { running->cancelGeneration(); };
    m_transport->setGeneration(std::move(generation));
}

void ProjectEditor::playGeneratedScript(const Script &merged)
{
    // The selected script's new dialogue plays from where the playhead is, or goes on playing.
    if (merged.id != m_model->selectedScriptID() || !m_player)
        return;
    const QUuid &projectID = m_model->workingProject().id;
    // Read before the player hears of the new timeline, so it tells what the user was doing. A
    // running playback goes on with the merged script; a second play() is for the stopped case.
    const bool wasPlaying = m_player->isPlaying();
    m_player->noteTimelineChanged(merged, projectID, true);
    if (!wasPlaying)
        m_player->play(merged, projectID);
}

void ProjectEditor::revealInScript(const std::optional<QUuid> &segmentID)
{
    if (!segmentID)
        return;
    // The counter grows even when the segment is the same as before, so a listener can tell a
    // second request for it from no change.
    m_revealedSegmentID = segmentID;
    ++m_scriptRevealToken;
    emit scriptRevealChanged();
}

void ProjectEditor::selectClip(const std::optional<QUuid> &segmentID)
{
    const Script *script = m_model->selectedScript();
    if (!segmentID || !script) {
        m_editing.clearSelection();
        return;
    }
    // Several clips can come from one segment. With starts of 4.0, 1.5 and 1.5 the second clip is
    // chosen, because the comparison is strict and an equal start does not displace it.
    const TimelineClip *first = nullptr;
    for (const TimelineClip &clip : script->timeline.clips) {
        // The earliest start; equal starts keep their stored order.
        if (clip.sourceSegmentID == segmentID && (!first || clip.startTime < first->startTime))
            first = &clip;
    }
    // A segment without a clip, such as text not yet generated, clears the selection, so that no
    // clip of another segment stays selected.
    if (!first) {
        m_editing.clearSelection();
        return;
    }
    // The caret reports its segment after every key it types: a clip selected already is not
    // selected again, which would have every view of the selection drawn anew.
    if (!m_editing.isOnlySelected(first->id))
        m_editing.selectOnly(first->id);
    // Unlike the selection, the reveal is repeated for the same clip: the counter rises and the
    // signal goes out each time.
    m_revealedClipID = first->id;
    ++m_timelineRevealToken;
    emit timelineRevealChanged();
}

void ProjectEditor::setShowKeyboardCheatsheet(bool show)
{
    if (m_showKeyboardCheatsheet == show)
        return;
    m_showKeyboardCheatsheet = show;
    emit showKeyboardCheatsheetChanged();
}

bool ProjectEditor::canOpenExportSheet() const
{
    // The export service exists from the first appear() on, so the sheet cannot open before the
    // editor was shown.
    return m_model->currentScriptIndex() && m_exportService && m_collaborators.exportSavePanel &&
           !m_generation->isGenerationRunning();
}

QString ProjectEditor::exportButtonToolTip() const
{
    const std::optional<qsizetype> index = m_model->currentScriptIndex();
    if (index && m_model->workingProject().scripts[size_t(*index)].timeline.clips.empty())
        return QStringLiteral("Generate audio first, then export.");
    return QStringLiteral("Export the timeline to WAV or M4A");
}

void ProjectEditor::requestExport()
{
    // The tests run from left to right: nothing is saved when the sheet may not open, and a failed
    // save keeps it shut, so the sheet opens on a project whose edits are stored. A request while
    // it is open may save but sends no second signal.
    if (!canOpenExportSheet() || !m_autosave->saveNow() || m_showExportSheet)
        return;
    m_showExportSheet = true;
    emit showExportSheetChanged();
}

void ProjectEditor::dismissExportSheet()
{
    if (!m_showExportSheet)
        return;
    m_showExportSheet = false;
    emit showExportSheetChanged();
}

} // namespace quenla
