#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechVoiceOption.h"
#include "projects/Project.h"
#include "projects/ScriptSegmenter.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/projects/ProjectScriptBinding.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;
class ExportSavePanel;
class FileRevealer;
class ProjectExportService;
class ProjectsService;
class SpeechEngineManager;
class ToastManager;

// The editor of one open project, without its widgets: the working copy that every pane edits
// through the selected script's binding, the autosave 0.8 s after the last edit, the save before
// every structural change and before leaving, the script list's operations, the header's title
// and engine, the layout values shared by every editor, and the services the editor owns while
// it is on screen. It is the only writer of its project while it is open: nothing reloads the
// working copy from the store.
class ProjectEditorModel : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        ProjectsService &projects;
        SpeechEngineManager &engine;
        ToastManager &toasts;
        DefaultsStore &defaults;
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
        // A generation runs: leaving, Export and the audio's cleanup wait.
        std::function<bool()> isGenerationRunning = {};
    };

    static constexpr int kAutosaveDelayMilliseconds = 800;
    static constexpr double kDefaultTimelineHeight = 380;
    static constexpr double kMinimumTimelineHeight = 180;
    static constexpr double kMaximumTimelineHeight = 680;
    static constexpr double kTimelineHeightStep = 40;
    // A drag on the inspector's divider hides it past this many points towards the trailing
    // edge; one on the collapsed handle shows it past the other towards the leading edge.
    static constexpr double kInspectorHideDistance = 36;
    static constexpr double kInspectorShowDistance = -28;

    static const QString kTimelineHeightKey;
    static const QString kTipsDismissedKey;
    static const QString kInspectorHiddenKey;
    static const QString kUntitledProjectName;

    ProjectEditorModel(const Project &project, Collaborators collaborators,
                       QObject *parent = nullptr);
    // An editor still on screen leaves as it does when its screen goes.
    ~ProjectEditorModel() override;

    const Project &workingProject() const { return m_workingProject; }
    const QUuid &selectedScriptID() const { return m_selectedScriptID; }
    std::optional<qsizetype> currentScriptIndex() const;
    // The selected script with the project's cast and model.
    std::optional<Script> currentScript() const;
    // The clip of the current script's timeline that the editing controller has selected.
    std::optional<TimelineClip> selectedTimelineClip() const;
    // None while no script is selected. Remade on every switch; panes keep no other handle.
    ProjectScriptBinding *scriptBinding() const { return m_binding.get(); }
    bool isDirty() const { return m_isDirty; }
    const std::optional<QString> &saveErrorMessage() const { return m_saveErrorMessage; }
    bool showKeyboardCheatsheet() const { return m_showKeyboardCheatsheet; }
    bool isShown() const { return m_shown; }

    const std::optional<QUuid> &revealedScriptSegmentID() const { return m_revealedSegmentID; }
    int scriptRevealPulseToken() const { return m_scriptRevealToken; }
    const std::optional<QUuid> &revealedTimelineClipID() const { return m_revealedClipID; }
    int timelineRevealPulseToken() const { return m_timelineRevealToken; }

    double timelineHeight() const { return m_timelineHeight; }
    bool tipsDismissed() const { return m_tipsDismissed; }
    bool isProjectInspectorHidden() const { return m_inspectorHidden; }
    const std::optional<double> &resizeBaselineHeight() const { return m_resizeBaseline; }

    TimelineEditingController &editingController() { return m_editingController; }
    // Made at the first appearance; none before.
    TimelinePlayer *timelinePlayer() const { return m_player.get(); }

    // The segments of the current script's text, decoded once per change of the text.
    const std::vector<ScriptSegmenter::Segment> &currentSegments() const;
    // Speakers of the cast whose voice the project's model can use.
    QSet<QUuid> assignedSpeakerIDs() const;
    // Speakers the current script uses, in cast order, that have no voice for the model.
    std::vector<Speaker> unassignedSpeakersForCurrentModel() const;
    // Names of the used speakers whose voice sample lacks the transcript the model needs.
    QStringList speakersMissingRequiredTranscripts(const Script &script) const;
    // The script holds expression tags that the project's model does not speak.
    bool scriptHasUnsupportedTags() const;

    // Made at the first appearance and shared with the exports it starts; none before.
    const std::shared_ptr<ProjectExportService> &exportService() const { return m_exportService; }
    const std::shared_ptr<ExportSavePanel> &exportSavePanel() const
    {
        return m_collaborators.exportSavePanel;
    }
    const std::shared_ptr<FileRevealer> &fileRevealer() const { return m_collaborators.revealer; }
    ToastManager &toasts() const { return m_collaborators.toasts; }
    bool showExportSheet() const { return m_showExportSheet; }
    // The header's Export button: a current script, the export service, no generation running.
    bool canOpenExportSheet() const;
    QString exportButtonToolTip() const;
    // The pending autosave: active while one waits.
    const QTimer &autosaveTimer() const { return m_autosave; }

    // "<project> — <script>", or the project's name alone while no script is selected.
    QString windowTitle() const;
    // The model the project is edited with: its own, else the shipped Kokoro model, else none.
    std::optional<SpeechModelDescriptor> editorModel() const;
    // What the engine menu offers: the catalogue's shipped and installed models, in its order.
    std::vector<SpeechModelDescriptor> compatibleModels() const;
    static std::vector<SpeechModelDescriptor>
    compatibleModels(const std::vector<SpeechModelDescriptor> &catalog,
                     const QHash<QString, SpeechModelInstallState> &installStates);
    // Six hexadecimal digits for the engine's dot; empty for the platform's secondary colour.
    QString engineIndicatorColor() const;
    static QString indicatorColor(const std::optional<SpeechModelDescriptor> &model);
    // Trimmed; a blank name reads "Untitled Project".
    static QString normalizedName(const QString &name);

    // The screen came: installs the leave check and makes the timeline player once.
    void appear();
    // The screen went: the leave check goes, the player stops, the work is saved (or kept in a
    // recovery file) and the audio no take uses is removed.
    void disappear();

    void markDirty();
    // True when nothing is left unstored.
    bool saveNow();
    // The window's and the Back button's check: refuses while a generation runs, else saves.
    bool prepareToLeave();

    // The title field's every change, blank included; normalized when editing ends.
    void setProjectName(const QString &name);
    void normalizeProjectName();
    // The engine menu: the model becomes the project's and every script's.
    void pickModel(const QString &modelID);

    void selectScript(const QUuid &scriptID);
    void addScript();
    void renameScript(const QUuid &scriptID, const QString &name);
    void deleteScript(const QUuid &scriptID);

    void setProjectInspectorHidden(bool hidden);
    // The end of a drag on the inspector's divider or on its collapsed handle.
    void endInspectorDividerDrag(double horizontalTranslation);
    void endInspectorHandleDrag(double horizontalTranslation);
    void setTipsDismissed(bool dismissed);
    // A move of the resize drag, by its vertical translation since it began (up is negative).
    void resizeTimeline(double verticalTranslation);
    void endTimelineResize();
    void incrementTimelineHeight();
    void decrementTimelineHeight();
    void setTimelineHeight(double height);

    // The timeline asks for a segment of the script; none does nothing.
    void revealInScript(const std::optional<QUuid> &segmentID);
    // The script's caret moved into a segment (or out of every one): the earliest clip made
    // from it is selected and revealed on the timeline; none clears the selection.
    void selectClip(const std::optional<QUuid> &segmentID);
    void setShowKeyboardCheatsheet(bool show);
    // Puts `script` in place of the stored one with its id, through the binding when selected.
    void storeScript(const Script &script);
    // Saves, and opens the export sheet only when that worked (a failure shows the banner).
    void requestExport();
    // The sheet's onDismiss.
    void dismissExportSheet();

signals:
    // The working copy changed: name, model, scripts or the selected script's content.
    void workingProjectChanged();
    void selectedScriptIDChanged();
    // A new binding (or none) and, with it, a new script in the panes.
    void scriptBindingChanged();
    void isDirtyChanged();
    void saveErrorMessageChanged();
    void showKeyboardCheatsheetChanged();
    void showExportSheetChanged();
    void exportServiceChanged();
    void scriptRevealChanged();
    void timelineRevealChanged();
    void timelineHeightChanged();
    void tipsDismissedChanged();
    void isProjectInspectorHiddenChanged();
    void timelinePlayerChanged();

private:
    void switchToSelectedScript();
    void remakeBinding();
    void setSelectedScriptID(const QUuid &id);
    void setDirty(bool dirty);
    void setSaveErrorMessage(std::optional<QString> message);
    void readDefault(const QString &key);
    bool generationRunning() const;
    bool projectIsStored() const;
    // Writes the working copy where the user can find it; the file's path, or empty.
    QString writeRecoveryCopy() const;
    void tearDownSave();

    struct ScriptAnalysis {
        bool valid = false;
        QUuid scriptID;
        QString markup;
        bool hasExpressionTags = false;
        std::vector<ScriptSegmenter::Segment> segments;
    };
    const ScriptAnalysis &currentAnalysis() const;
    std::vector<SpeechVoiceOption> presetVoices() const;
    static std::vector<Speaker> usedSpeakers(const Script &script,
                                             const std::vector<ScriptSegmenter::Segment> &segments);

    Collaborators m_collaborators;
    Project m_workingProject;
    QUuid m_selectedScriptID;
    std::unique_ptr<ProjectScriptBinding> m_binding;
    bool m_isDirty = false;
    std::optional<QString> m_saveErrorMessage;
    bool m_showKeyboardCheatsheet = false;
    bool m_shown = false;
    std::optional<QUuid> m_revealedSegmentID;
    int m_scriptRevealToken = 0;
    std::optional<QUuid> m_revealedClipID;
    int m_timelineRevealToken = 0;
    double m_timelineHeight = kDefaultTimelineHeight;
    bool m_tipsDismissed = false;
    bool m_inspectorHidden = false;
    std::optional<double> m_resizeBaseline;
    TimelineEditingController m_editingController;
    std::unique_ptr<TimelinePlayer> m_player;
    std::shared_ptr<ProjectExportService> m_exportService;
    bool m_showExportSheet = false;
    mutable ScriptAnalysis m_analysis;
    QTimer m_autosave;
};

} // namespace quenla
