#pragma once

#include "ui/projects/export/ProjectExportSheet.h"
#include "ui/timeline/KeyboardShortcutSheet.h"
#include "workspace/projects/editor/ProjectEditor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace quenla {

class CollapsedInspectorHandle;
class DirectorBar;
class EditorTipsStrip;
class InspectorDivider;
class ProjectEditorHeader;
class ProjectInspectorArea;
class ProjectInspectorPanel;
class ProjectTimelinePane;
class ReduceMotion;
class SaveFailureBanner;
class ScriptListColumn;
class ScriptEditorView;
class ScriptTextView;
class TimelineEditor;
class TimelineResizeHandle;
class TimelineTransport;
class TimelineTransportBar;
class TimelineView;

// The editor of one open project: the header row, the save-failure banner while a save failed,
// the left column (the script list over the cast), and the right area (the script editor, the
// timeline with its resize handle, tips and transport, then the inspector or its collapsed
// handle). It draws its editor and forwards what the user does; the panes it holds slots for
// draw the editor's controllers.
class ProjectEditorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLeftColumnWidth = 240;
    static constexpr int kSpeakersMaximumHeight = 260;
    static constexpr int kInspectorWidth = 276;
    // The lines of script text a short window keeps in view before the timeline's default
    // height: it gives way to them.
    static constexpr int kScriptLinesKept = 6;

    // The timeline's transitions follow `motion`.
    ProjectEditorView(std::unique_ptr<ProjectEditor> editor, const ReduceMotion &motion,
                      std::function<void()> onClose, QWidget *parent = nullptr);
    ~ProjectEditorView() override;

    ProjectEditor &editor() const { return *m_editor; }
    ProjectEditorModel &model() const { return m_editor->model(); }
    ProjectEditorHeader *header() const { return m_header; }
    SaveFailureBanner *banner() const { return m_banner; }
    QWidget *leftColumn() const { return m_leftColumn; }
    ScriptListColumn *scriptList() const { return m_scriptList; }
    QWidget *speakersSlot() const { return m_speakersSlot; }
    // The script editor's place, made again for every script; none while the placeholder shows.
    QWidget *scriptEditorSlot() const { return m_scriptEditorSlot; }
    // The script editor in its place, and its text; none while the placeholder shows.
    ScriptEditorView *scriptEditorView() const { return m_scriptEditorView; }
    DirectorBar *directorBar() const { return m_directorBar; }
    ScriptTextView *scriptTextView() const;
    QWidget *placeholder() const { return m_placeholder; }
    TimelineResizeHandle *resizeHandle() const { return m_resizeHandle; }
    EditorTipsStrip *tipsStrip() const { return m_tips; }
    QWidget *timelineSlot() const { return m_timelineSlot; }
    // Made with the timeline player; none before it.
    TimelineView *timelineView() const;
    QWidget *transportSlot() const { return m_transportSlot; }
    TimelineTransportBar *transportBar() const;
    KeyboardShortcutSheet *shortcutSheet() const { return m_shortcutSheet; }
    InspectorDivider *inspectorDivider() const;
    QWidget *inspectorSlot() const;
    ProjectInspectorPanel *inspector() const;
    CollapsedInspectorHandle *inspectorHandle() const;
    // The export sheet while the model shows it; none otherwise.
    ProjectExportSheet *exportSheet() const { return m_exportSheet; }
    // "Replace generated dialogue?" while the model asks it; none otherwise.
    QuenlaAlert *replaceQuestion() const { return m_replaceQuestion; }
    // What the window's Generate command (Ctrl+Return) runs while this editor shows: the
    // director bar's Generate Script, the question before replacing generated dialogue
    // included. None while that button is disabled or the editor is hidden.
    std::function<void()> generateCommand() const;

signals:
    void generateCommandChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tab follows the screen: the header, the script list, the speakers, the director bar and the
    // script, the timeline, the transport and the inspector, whatever order they were made in.
    void arrangeTabOrder();
    // How much narrower the editor column would be, beside the inspector, than its controls
    // need; zero or less when they fit.
    int roomShortfall() const;
    void weighRoom();
    void widenForInspector();
    QWidget *buildLeftColumn();
    QWidget *buildEditorArea();
    void refreshBanner();
    void refreshScriptList();
    void refreshPanes();
    void refreshTimelineHeight();
    // How much taller than its least height the script's place must be to show its kept lines.
    int scriptRoomWanted() const;
    void buildScriptEditor(ProjectScriptBinding &binding);
    void refreshShortcutSheet();
    void refreshWindowTitle();
    void refreshExportSheet();
    void refreshReplaceQuestion();

    std::unique_ptr<ProjectEditor> m_editor;
    ProjectEditorModel *m_model = nullptr;
    ProjectEditorHeader *m_header = nullptr;
    SaveFailureBanner *m_banner = nullptr;
    QWidget *m_leftColumn = nullptr;
    QWidget *m_columnDivider = nullptr;
    ScriptListColumn *m_scriptList = nullptr;
    QWidget *m_speakersSlot = nullptr;
    QWidget *m_editorArea = nullptr;
    QWidget *m_scriptEditorSlot = nullptr;
    QUuid m_scriptEditorKey;
    QPointer<ProjectScriptBinding> m_scriptEditorBinding;
    // The write of the script binding the panes were last refreshed after.
    std::optional<int> m_panesRevision;
    ScriptEditorView *m_scriptEditorView = nullptr;
    DirectorBar *m_directorBar = nullptr;
    QWidget *m_placeholder = nullptr;
    TimelineResizeHandle *m_resizeHandle = nullptr;
    EditorTipsStrip *m_tips = nullptr;
    QWidget *m_timelineSlot = nullptr;
    std::unique_ptr<ProjectTimelinePane> m_timeline;
    QPointer<KeyboardShortcutSheet> m_shortcutSheet;
    QWidget *m_transportSlot = nullptr;
    ProjectInspectorArea *m_inspectorArea = nullptr;
    QPointer<ProjectExportSheet> m_exportSheet;
    QPointer<QuenlaAlert> m_replaceQuestion;
    QPointer<QWidget> m_titledWindow;
    QString m_previousWindowTitle;
};

} // namespace quenla
