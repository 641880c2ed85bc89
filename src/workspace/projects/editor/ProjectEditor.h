#pragma once

#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/projects/editor/ProjectGeneration.h"
#include "workspace/script/ScriptEditorController.h"

#include <QObject>

#include <memory>

namespace quenla {

class SpeakersPanelModel;
class TimelineEditor;
class TimelineTransport;
class VoiceExplorerService;
class VoicePreviewService;

// The open project's editor without its widgets: the working copy and its parts, the controllers
// of every pane (the script editor's, the cast's, the timeline's and its transport's), and the
// rules between the panes, each wired once here. Every view of the project editor is handed this
// object and draws from it; none makes a controller or joins two panes itself.
class ProjectEditor : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        ProjectsService &projects;
        SpeechEngineManager &engine;
        ToastManager &toasts;
        DefaultsStore &defaults;
        // What the cast's voice picker auditions and the catalogue its Explore tab browses.
        VoicePreviewService &preview;
        VoiceExplorerService &catalogue;
        // Installs the window's check before it leaves the Projects workspace, closes or quits;
        // an empty function removes it. Absent where no window asks.
        std::function<void(std::function<bool()>)> setSaveBeforeLeaving = {};
        // The timeline player's mixdown and output; empty members take the standard ones.
        TimelinePlayer::RenderFunction render = {};
        TimelinePlayer::PlayerFactory makePlayer = {};
        // Where unsaved work goes when the project cannot be written; empty means
        // <data folder>/Quenla/Recovered Projects.
        QString recoveryDirectory = {};
        // Where the export sheet asks for its destination and how it shows the file written.
        // An export outlives its editor, so both are shared with it.
        std::shared_ptr<ExportSavePanel> exportSavePanel = {};
        std::shared_ptr<FileRevealer> revealer = {};
    };

    ProjectEditor(const Project &project, Collaborators collaborators, QObject *parent = nullptr);
    // The panes go before the working copy whose binding they hold.
    ~ProjectEditor() override;

    ProjectEditorModel &model() const { return *m_model; }
    ProjectGeneration &generation() const { return *m_generation; }
    SpeakersPanelModel &speakers() const { return *m_speakers; }
    ScriptEditorController &scriptEditorController() { return m_scriptEditor; }
    // Made once the editor has both a script and its player, and kept for every script after
    // it; none before.
    TimelineEditor *timelineEditor() const { return m_timeline.get(); }
    TimelineTransport *timelineTransport() const { return m_transport.get(); }

    SpeechEngineManager &engine() const { return m_collaborators.engine; }
    DefaultsStore &defaults() const { return m_collaborators.defaults; }
    VoicePreviewService &preview() const { return m_collaborators.preview; }
    VoiceExplorerService &catalogue() const { return m_collaborators.catalogue; }

    // The screen came or went.
    void appear();
    void disappear();

signals:
    // The timeline editor and its transport were made.
    void timelineChanged();

private:
    void makeTimelineWhenReady();
    void rebindPanes();
    void refreshTransportGeneration();
    void playGeneratedScript(const Script &merged);

    Collaborators m_collaborators;
    std::unique_ptr<ProjectEditorModel> m_model;
    std::unique_ptr<ProjectGeneration> m_generation;
    ScriptEditorController m_scriptEditor;
    std::unique_ptr<SpeakersPanelModel> m_speakers;
    std::unique_ptr<TimelineEditor> m_timeline;
    // After the editor it works on, so that it goes first.
    std::unique_ptr<TimelineTransport> m_transport;
};

} // namespace quenla
