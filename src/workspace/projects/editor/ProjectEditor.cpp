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
          ProjectEditorModel::Collaborators{.projects = m_collaborators.projects,
                                            .engine = m_collaborators.engine,
                                            .toasts = m_collaborators.toasts,
                                            .defaults = m_collaborators.defaults,
                                            .setSaveBeforeLeaving =
                                                m_collaborators.setSaveBeforeLeaving,
                                            .render = m_collaborators.render,
                                            .makePlayer = m_collaborators.makePlayer,
                                            .recoveryDirectory = m_collaborators.recoveryDirectory,
                                            .exportSavePanel = m_collaborators.exportSavePanel,
                                            .revealer = m_collaborators.revealer}))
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
    // The clip commands wait while a generation runs.
    connect(model, &ProjectEditorModel::generationInFlightChanged, this, [this] {
        if (m_timeline)
            m_timeline->setGenerating(m_model->isGenerationRunning());
    });
    // The transport shows the generation's progress and starts and cancels it.
    for (auto signal :
         {&ProjectEditorModel::generationInFlightChanged,
          &ProjectEditorModel::generationProgressChanged,
          &ProjectEditorModel::generationServiceChanged, &ProjectEditorModel::workingProjectChanged,
          &ProjectEditorModel::scriptBindingChanged})
        connect(model, signal, this, &ProjectEditor::refreshTransportGeneration);
}

ProjectEditor::~ProjectEditor()
{
    // Leaves while every pane that follows the working copy is still here.
    m_model->disappear();
}

void ProjectEditor::appear()
{
    m_model->appear();
}

void ProjectEditor::disappear()
{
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
                [model](const TimelineClip &clip) { model->generateClipVersion(clip.id, true); },
            .onRegenerateClip =
                [model](const TimelineClip &clip) { model->generateClipVersion(clip.id, false); },
            .onShowKeyboardCheatsheet = [model] { model->setShowKeyboardCheatsheet(true); }});
    m_timeline->setRevealedClip(model->revealedTimelineClipID(), model->timelineRevealPulseToken());
    m_timeline->setGenerating(model->isGenerationRunning());
    m_transport = std::make_unique<TimelineTransport>(*m_timeline, m_collaborators.toasts);
    refreshTransportGeneration();
    emit timelineChanged();
}

void ProjectEditor::refreshTransportGeneration()
{
    if (!m_transport)
        return;
    ProjectEditorModel *model = m_model.get();
    TimelineTransport::Generation generation;
    generation.isGenerating = model->isGenerationRunning();
    if (const auto progress = model->generationProgress())
        generation.progress = std::pair(progress->current, progress->total);
    if (const ProjectGenerationService *service = model->generationService()) {
        generation.speakerName = service->currentSegmentSpeakerName();
        generation.textPreview = service->currentSegmentTextPreview();
    }
    generation.blockReason = model->generationBlockReason();
    generation.canGenerate = !generation.blockReason;
    if (const std::optional<Script> script = model->currentScript())
        generation.scopeName = script->name;
    generation.onGenerate = [model] { model->requestGeneration(); };
    generation.onCancel = [model] { model->cancelGeneration(); };
    m_transport->setGeneration(std::move(generation));
}

} // namespace quenla
