#pragma once

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/projects/editor/ProjectAutosave.h"
#include "workspace/projects/editor/ProjectEditorLayout.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/projects/editor/ProjectGeneration.h"
#include "workspace/script/ScriptEditorController.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class DefaultsStore;
class ExportSavePanel;
class FileRevealer;
class ProjectExportService;
class ProjectsService;
class SpeakersPanelModel;
class SpeechEngineManager;
class TimelineEditor;
class TimelineTransport;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The open project's editor without its widgets: the working copy and the parts that keep it
// (its generations, its autosave), the controllers of every pane (the script editor's, the
// cast's, the timeline's, its transport's and its player), the sheets it raises, and the rules
// between the panes, each wired once here. Every view of the project editor is handed this
// object and draws from it; none makes a controller or joins two panes itself.
class ProjectEditor : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        ProjectsService &projects;
        SpeechEngineManager &engine;
        ToastManager &toasts;
        DefaultsStore &defaults;
        // The program's one layout, shared by every editor it opens.
        ProjectEditorLayout &layout;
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
    // An editor still on screen leaves as it does when its screen goes, while every pane that
    // follows the working copy is still here.
    ~ProjectEditor() override;

    ProjectEditorModel &model() const { return *m_model; }
    ProjectGeneration &generation() const { return *m_generation; }
    ProjectAutosave &autosave() const { return *m_autosave; }
    ProjectEditorLayout &layout() const { return m_collaborators.layout; }
    SpeakersPanelModel &speakers() const { return *m_speakers; }
    ScriptEditorController &scriptEditorController() { return m_scriptEditor; }
    // The selected script's timeline selection, loop and undo; afresh for every script.
    TimelineEditingController &editingController() { return m_editing; }
    const TimelineEditingController &editingController() const { return m_editing; }
    // Made at the first appearance; none before.
    TimelinePlayer *timelinePlayer() const { return m_player.get(); }
    // Made once the editor has both a script and its player, and kept for every script after
    // it; none before.
    TimelineEditor *timelineEditor() const { return m_timeline.get(); }
    TimelineTransport *timelineTransport() const { return m_transport.get(); }

    SpeechEngineManager &engine() const { return m_collaborators.engine; }
    DefaultsStore &defaults() const { return m_collaborators.defaults; }
    ToastManager &toasts() const { return m_collaborators.toasts; }
    VoicePreviewService &preview() const { return m_collaborators.preview; }
    VoiceExplorerService &catalogue() const { return m_collaborators.catalogue; }

    bool isShown() const { return m_shown; }
    // The screen came: the leave check is installed and the player and services are made once.
    void appear();
    // The screen went: the leave check goes, a running generation is cancelled, the player
    // stops, the work is saved (or kept in a recovery file) and the audio no take uses is
    // removed.
    void disappear();

    // The clip of the current script's timeline that the editing controller has selected.
    std::optional<TimelineClip> selectedTimelineClip() const;

    // The segment the script shows for the timeline, and the clip the timeline shows for the
    // script's caret; every new token asks to reveal and pulse it again.
    const std::optional<QUuid> &revealedScriptSegmentID() const { return m_revealedSegmentID; }
    int scriptRevealPulseToken() const { return m_scriptRevealToken; }
    const std::optional<QUuid> &revealedTimelineClipID() const { return m_revealedClipID; }
    int timelineRevealPulseToken() const { return m_timelineRevealToken; }
    // The timeline asks for a segment of the script; none does nothing.
    void revealInScript(const std::optional<QUuid> &segmentID);
    // The script's caret moved into a segment (or out of every one): the earliest clip made
    // from it is selected and revealed on the timeline; none clears the selection.
    void selectClip(const std::optional<QUuid> &segmentID);

    bool showKeyboardCheatsheet() const { return m_showKeyboardCheatsheet; }
    void setShowKeyboardCheatsheet(bool show);

    // Made at the first appearance and shared with the exports it starts; none before.
    const std::shared_ptr<ProjectExportService> &exportService() const { return m_exportService; }
    const std::shared_ptr<ExportSavePanel> &exportSavePanel() const
    {
        return m_collaborators.exportSavePanel;
    }
    const std::shared_ptr<FileRevealer> &fileRevealer() const { return m_collaborators.revealer; }
    bool showExportSheet() const { return m_showExportSheet; }
    // The header's Export button: a current script, the export service, no generation running.
    bool canOpenExportSheet() const;
    QString exportButtonToolTip() const;
    // Saves, and opens the export sheet only when that worked (a failure shows the banner).
    void requestExport();
    // The sheet's onDismiss.
    void dismissExportSheet();

signals:
    // The timeline player was made, and with it the timeline editor and its transport when a
    // script is selected; or they were made with the first script.
    void timelineChanged();
    void exportServiceChanged();
    void showExportSheetChanged();
    void showKeyboardCheatsheetChanged();
    void scriptRevealChanged();
    void timelineRevealChanged();

private:
    void switchPanesToSelectedScript();
    void makeTimelineWhenReady();
    void refreshTransportGeneration();
    void playGeneratedScript(const Script &merged);

    Collaborators m_collaborators;
    TimelineEditingController m_editing;
    std::unique_ptr<ProjectAutosave> m_autosave;
    std::unique_ptr<ProjectEditorModel> m_model;
    std::unique_ptr<ProjectGeneration> m_generation;
    ScriptEditorController m_scriptEditor;
    std::unique_ptr<SpeakersPanelModel> m_speakers;
    std::unique_ptr<TimelinePlayer> m_player;
    std::unique_ptr<TimelineEditor> m_timeline;
    // After the editor it works on, so that it goes first.
    std::unique_ptr<TimelineTransport> m_transport;
    std::shared_ptr<ProjectExportService> m_exportService;
    bool m_shown = false;
    bool m_showKeyboardCheatsheet = false;
    bool m_showExportSheet = false;
    std::optional<QUuid> m_revealedSegmentID;
    int m_scriptRevealToken = 0;
    std::optional<QUuid> m_revealedClipID;
    int m_timelineRevealToken = 0;
};

} // namespace quenla
