#include "ui/projects/editor/ProjectTimelinePane.h"

#include "projects/production/ProjectGenerationService.h"
#include "ui/timeline/TimelineTransportBar.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QKeySequence>
#include <QLayout>
#include <QShortcut>
#include <QWidget>

namespace quenla {

ProjectTimelinePane::ProjectTimelinePane(ProjectEditorModel &model, ProjectsService &projects,
                                         const ReduceMotion &motion, QWidget &timelineSlot,
                                         QWidget &transportSlot, QWidget &shortcutScope)
    : m_model(model)
    , m_projects(projects)
    , m_motion(motion)
    , m_timelineSlot(timelineSlot)
    , m_transportSlot(transportSlot)
    , m_shortcutScope(shortcutScope)
{
}

ProjectTimelinePane::~ProjectTimelinePane()
{
    releaseWidgets();
}

void ProjectTimelinePane::releaseWidgets()
{
    delete m_view;
    m_view = nullptr;
    delete m_bar;
    m_bar = nullptr;
}

void ProjectTimelinePane::refresh()
{
    if (m_editor || !m_model.scriptBinding() || !m_model.timelinePlayer())
        return;
    ProjectEditorModel *model = &m_model;
    m_editor = std::make_unique<TimelineEditor>(
        *model->scriptBinding(), model->workingProject().id, m_projects, *model->timelinePlayer(),
        model->editingController(), model->toasts(),
        TimelineEditor::Callbacks{
            .onRevealSegment = [model](std::optional<QUuid> id) { model->revealInScript(id); },
            .onGenerateAnotherTake =
                [model](const TimelineClip &clip) { model->generateClipVersion(clip.id, true); },
            .onRegenerateClip =
                [model](const TimelineClip &clip) { model->generateClipVersion(clip.id, false); },
            .onShowKeyboardCheatsheet = [model] { model->setShowKeyboardCheatsheet(true); }});
    m_view = new TimelineView(*m_editor, m_motion, &m_timelineSlot);
    m_timelineSlot.layout()->addWidget(m_view);
    const auto reveal = [this] {
        m_editor->setRevealedClip(m_model.revealedTimelineClipID(),
                                  m_model.timelineRevealPulseToken());
    };
    QObject::connect(model, &ProjectEditorModel::timelineRevealChanged, m_view, reveal);
    QObject::connect(model, &ProjectEditorModel::scriptBindingChanged, m_view, [this] {
        if (ProjectScriptBinding *binding = m_model.scriptBinding())
            m_editor->setBinding(*binding);
    });
    reveal();
    // The clip commands wait while a generation runs.
    const auto generating = [this] { m_editor->setGenerating(m_model.isGenerationRunning()); };
    QObject::connect(model, &ProjectEditorModel::generationInFlightChanged, m_view, generating);
    generating();
    buildTransport();
}

void ProjectTimelinePane::buildTransport()
{
    m_transport = std::make_unique<TimelineTransport>(*m_editor, m_model.toasts());
    m_bar = new TimelineTransportBar(*m_transport, &m_transportSlot);
    m_transportSlot.layout()->addWidget(m_bar);
    for (auto signal :
         {&ProjectEditorModel::generationInFlightChanged,
          &ProjectEditorModel::generationProgressChanged,
          &ProjectEditorModel::generationServiceChanged, &ProjectEditorModel::workingProjectChanged,
          &ProjectEditorModel::scriptBindingChanged})
        QObject::connect(&m_model, signal, m_bar, [this] { refreshGeneration(); });
    refreshGeneration();
    // The editor's undo keys act on the timeline; a focused text field takes them first, for its
    // own typing, through the shortcut override every Qt text widget answers.
    const auto shortcut = [this](const QKeySequence &keys, void (TimelineTransport::*action)()) {
        auto *key = new QShortcut(keys, &m_shortcutScope);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(key, &QShortcut::activated, m_transport.get(), action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TimelineTransport::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TimelineTransport::redo);
}

void ProjectTimelinePane::refreshGeneration()
{
    ProjectEditorModel &model = m_model;
    TimelineTransport::Generation generation;
    generation.isGenerating = model.isGenerationRunning();
    if (const auto progress = model.generationProgress())
        generation.progress = std::pair(progress->current, progress->total);
    if (const ProjectGenerationService *service = model.generationService()) {
        generation.speakerName = service->currentSegmentSpeakerName();
        generation.textPreview = service->currentSegmentTextPreview();
    }
    generation.blockReason = model.generationBlockReason();
    generation.canGenerate = !generation.blockReason;
    if (const std::optional<Script> script = model.currentScript())
        generation.scopeName = script->name;
    generation.onGenerate = [&model] { model.requestGeneration(); };
    generation.onCancel = [&model] { model.cancelGeneration(); };
    m_transport->setGeneration(std::move(generation));
}

} // namespace quenla
