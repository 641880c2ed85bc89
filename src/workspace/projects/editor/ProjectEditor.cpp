#include "workspace/projects/editor/ProjectEditor.h"

#include "projects/production/ProjectGenerationService.h"
#include "workspace/speakers/SpeakersPanelModel.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"

namespace quenla {

ProjectEditor::ProjectEditor(const Project &project, Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_model(std::make_unique<ProjectEditorModel>(
          project,
          ProjectEditorModel::Collaborators{
              .projects = m_collaborators.projects,
              .engine = m_collaborators.engine,
              .toasts = m_collaborators.toasts,
              .defaults = m_collaborators.defaults,
              .setSaveBeforeLeaving = m_collaborators.setSaveBeforeLeaving,
              .render = m_collaborators.render,
              .makePlayer = m_collaborators.makePlayer,
              .recoveryDirectory = m_collaborators.recoveryDirectory,
              .exportSavePanel = m_collaborators.exportSavePanel,
              .revealer = m_collaborators.revealer,
              .isGenerationRunning = [this] { return m_generation->isGenerationRunning(); }}))
    , m_generation(std::make_unique<ProjectGeneration>(
          ProjectGeneration::Inputs{.workingCopy = *m_model,
                                    .projects = m_collaborators.projects,
                                    .engine = m_collaborators.engine,
                                    .toasts = m_collaborators.toasts,
                                    .editing = m_model->editingController(),
                                    .save = [model = m_model.get()] { return model->saveNow(); }}))
    , m_speakers(
          std::make_unique<SpeakersPanelModel>(m_model->scriptBinding(), m_collaborators.engine))
{
    ProjectEditorModel *model = m_model.get();
    // A script switch hands every pane the new script's binding.
    connect(model, &ProjectEditorModel::scriptBindingChanged, this, &ProjectEditor::rebindPanes);
    connect(model, &ProjectEditorModel::timelinePlayerChanged, this,
            &ProjectEditor::makeTimelineWhenReady);
    // The script's caret selects its clip; the timeline shows and pulses it.
    connect(model, &ProjectEditorModel::timelineRevealChanged, this, [this] {
        if (m_timeline)
            m_timeline->setRevealedClip(m_model->revealedTimelineClipID(),
                                        m_model->timelineRevealPulseToken());
    });
    ProjectGeneration *generation = m_generation.get();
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
    for (auto signal :
         {&ProjectEditorModel::workingProjectChanged, &ProjectEditorModel::scriptBindingChanged})
        connect(model, signal, this, &ProjectEditor::refreshTransportGeneration);
}

ProjectEditor::~ProjectEditor()
{
    // Leaves while every pane that follows the working copy is still here.
    disappear();
}

void ProjectEditor::appear()
{
    m_generation->makeService();
    m_model->appear();
}

void ProjectEditor::disappear()
{
    if (m_model->isShown())
        m_generation->cancelGeneration();
    m_model->disappear();
}

void ProjectEditor::rebindPanes()
{
    ProjectScriptBinding *binding = m_model->scriptBinding();
    m_speakers->setBinding(binding);
    if (!m_timeline) {
        makeTimelineWhenReady();
        return;
    }
    if (binding)
        m_timeline->setBinding(*binding);
}

void ProjectEditor::makeTimelineWhenReady()
{
    ProjectEditorModel *model = m_model.get();
    if (m_timeline || !model->scriptBinding() || !model->timelinePlayer())
        return;
    m_timeline = std::make_unique<TimelineEditor>(
        *model->scriptBinding(), model->workingProject().id, m_collaborators.projects,
        *model->timelinePlayer(), model->editingController(), m_collaborators.toasts,
        TimelineEditor::Callbacks{
            // A clip shows the segment it was made from in the script.
            .onRevealSegment = [model](std::optional<QUuid> id) { model->revealInScript(id); },
            .onGenerateAnotherTake =
                [generation = m_generation.get()](const TimelineClip &clip) {
                    generation->generateClipVersion(clip.id, true);
                },
            .onRegenerateClip =
                [generation = m_generation.get()](const TimelineClip &clip) {
                    generation->generateClipVersion(clip.id, false);
                },
            .onShowKeyboardCheatsheet = [model] { model->setShowKeyboardCheatsheet(true); }});
    m_timeline->setRevealedClip(model->revealedTimelineClipID(), model->timelineRevealPulseToken());
    m_timeline->setGenerating(m_generation->isGenerationRunning());
    m_transport = std::make_unique<TimelineTransport>(*m_timeline, m_collaborators.toasts);
    refreshTransportGeneration();
    emit timelineChanged();
}

void ProjectEditor::refreshTransportGeneration()
{
    if (!m_transport)
        return;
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
    generation.canGenerate = !generation.blockReason;
    if (const std::optional<Script> script = m_model->currentScript())
        generation.scopeName = script->name;
    generation.onGenerate = [running] { running->requestGeneration(); };
    generation.onCancel = [running] { running->cancelGeneration(); };
    m_transport->setGeneration(std::move(generation));
}

void ProjectEditor::playGeneratedScript(const Script &merged)
{
    // The selected script's new dialogue plays from where the playhead is, or goes on playing.
    TimelinePlayer *player = m_model->timelinePlayer();
    if (merged.id != m_model->selectedScriptID() || !player)
        return;
    const QUuid &projectID = m_model->workingProject().id;
    const bool wasPlaying = player->isPlaying();
    player->noteTimelineChanged(merged, projectID, true);
    if (!wasPlaying)
        player->play(merged, projectID);
}

} // namespace quenla
