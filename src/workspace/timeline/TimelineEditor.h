#pragma once

#include "foundation/TaskScope.h"
#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"
#include "projects/Timeline.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/ClipBlockInput.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class ProjectsService;
class TimelineEditingController;
class TimelinePlayer;
class ToastManager;

// The widget-free editor behind the timeline view of one project editor: zoom and the transient
// gesture state (drag, trim, marquee, pinch), the derived clip lists and block inputs the view
// paints, the key and click rules, and every edit of the timeline, each one undo snapshot and one
// write through the script binding. Selection, ripple mode, shuttle speed, loop points and undo
// live in the editing controller; playback in the player. The view only draws what it reads here
// and forwards what the user does.
//
// One editor serves every script of its project editor: a script switch hands it the new binding
// and zoom and scroll stay. GUI thread only.
class TimelineEditor : public QObject {
    Q_OBJECT

public:
    enum class Aspect {
        zoom = 0x01,
        clips = 0x02,
        selection = 0x04,
        drag = 0x08,
        trim = 0x10,
        marquee = 0x20,
        inspector = 0x40,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    // What the project editor does for the timeline.
    struct Callbacks {
        // Show a script segment in the script editor; nothing for a clip without one.
        std::function<void(std::optional<QUuid>)> onRevealSegment;
        std::function<void(const TimelineClip &)> onGenerateAnotherTake;
        std::function<void(const TimelineClip &)> onRegenerateClip;
        std::function<void()> onShowKeyboardCheatsheet;
    };

    // The modifier keys held at this moment (Ctrl stands for Command, Alt for Option).
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;
    // Keeps `time` in its place on screen across a zoom change; the view's scroll area.
    using ScrollAnchor = std::function<void(double time, double oldPPS, double newPPS)>;

    enum class KeyResult { handled, ignored };

    // What has the keyboard focus when it is an editable text: copy and paste then go to it, and
    // nudging and duplicating do nothing.
    struct TextFocus {
        bool editable = false;
        std::function<void()> copy;
        std::function<void()> paste;
    };
    using TextFocusSource = std::function<TextFocus()>;

    struct ActiveTrim {
        QUuid clipID;
        TrimEdge edge = TrimEdge::trailing;
        TimelineClip baselineClip;
        Timeline baselineTimeline;
        double delta = 0;
        bool ripple = false;
    };

    struct MarqueeSelection {
        TimelineClip::Kind kind = TimelineClip::Kind::generated;
        double startX = 0;
        double currentX = 0;

        bool operator==(const MarqueeSelection &) const = default;
    };

    // One gap block of the dialogue lane, centred at (centerX, centerY) in lane coordinates.
    struct GapBlock {
        TimelineGap gap;
        double width = 0;
        double centerX = 0;
        double centerY = 36;
        bool selected = false;
        QString label;
        bool labelVisible = false;
    };

    using Segment = ScriptSegmenter::Segment;

    TimelineEditor(ScriptBinding &binding, const QUuid &projectID, ProjectsService &projectsService,
                   TimelinePlayer &player, TimelineEditingController &editingController,
                   ToastManager &toasts, Callbacks callbacks = {}, ModifierSource modifiers = {},
                   QObject *parent = nullptr);
    ~TimelineEditor() override;

    // A script switch: reads the new script and reacts to what differs from the last one.
    void setBinding(ScriptBinding &binding);
    void setScrollAnchor(ScrollAnchor anchor);
    // Without one, no text ever has the focus.
    void setTextFocusSource(TextFocusSource source);

    // Inputs of the project editor.
    void setGenerating(bool generating);
    bool isGenerating() const { return m_isGenerating; }
    // Every new token asks to reveal and pulse `clipID` again.
    void setRevealedClip(std::optional<QUuid> clipID, int pulseToken);
    std::optional<QUuid> revealedClipID() const { return m_revealedClipID; }
    int revealClipPulseToken() const { return m_revealClipPulseToken; }

    const Script &script() const { return m_script; }
    const Callbacks &callbacks() const { return m_callbacks; }
    const QUuid &projectID() const { return m_projectID; }
    TimelinePlayer &player() const { return m_player; }
    TimelineEditingController &editingController() const { return m_controller; }

    // View state.
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    double viewportWidth() const { return m_viewportWidth; }
    void setViewportWidth(double width);
    // The real horizontal scroll position, reported by the view.
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);
    std::optional<QUuid> activeDragClipID() const { return m_activeDragClipID; }
    double activeDragDelta() const { return m_activeDragDelta; }
    const std::optional<ActiveTrim> &activeTrim() const { return m_activeTrim; }
    const std::optional<MarqueeSelection> &marqueeSelection() const { return m_marqueeSelection; }
    const std::vector<TimelineClip> &clipboardClips() const { return m_clipboardClips; }
    bool showInspector() const { return m_showInspector; }
    std::optional<double> pinchBaselinePixelsPerSecond() const { return m_pinchBaseline; }
    bool hasAppliedInitialFit() const { return m_hasAppliedInitialFit; }
    const std::vector<Segment> &cachedSegments() const { return m_cachedSegments; }
    // How many times the script text was segmented.
    int segmentationCount() const { return m_segmentationCount; }

    // Derived values, computed on every call.
    // D: the longer of the script's and the player's durations. L: at least 5 s of it.
    double timelineDuration() const;
    double laidOutLength() const;
    double contentWidth() const;
    // Stable by start time: clips that start together keep their stored order.
    std::vector<TimelineClip> allClips() const;
    std::vector<TimelineClip> dialogueClips() const;
    std::vector<TimelineClip> mediaClips() const;
    // The first speaker of the cast with each id.
    QHash<QUuid, Speaker> speakerMap() const;
    std::optional<TimelineClip> selectedClip() const;
    std::vector<TimelineClip> selectedClips() const;
    std::vector<QUuid> orderedClipIDs() const;

    // Zoom.
    void setPixelsPerSecond(double value);
    void zoomToFit();
    void applyInitialFitIfNeeded();

    void refreshSegmentCacheIfNeeded();
    void synchronizeLoopRegion();

    // The view comes on screen, and leaves it.
    void appear();
    void disappear();

    // Lanes and blocks.
    QHash<QUuid, double> effectivePositions() const;
    TimelineClip effectiveClip(const TimelineClip &clip) const;
    std::vector<GapBlock> gapBlocks() const;
    std::vector<Speaker> speakerDots() const;
    bool mediaHintVisible() const;
    std::optional<ClipBlockInput> clipBlockInput(const QUuid &clipID,
                                                 const QHash<QUuid, double> &positions) const;
    ClipBlockCallbacks callbacksFor(const QUuid &clipID);

    // Keys and selection.
    KeyResult handleKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text);
    void applyClickRule(const QUuid &clipID);
    void handleClipSelection(const TimelineClip &clip, bool revealSegment);
    std::optional<Segment> resolveCurrentSegment(const TimelineClip &clip) const;
    bool isStale(const TimelineClip &clip) const;
    // The clip of the script with `id`; nothing for one that has gone.
    const TimelineClip *clipWithID(const QUuid &id) const { return findClip(id); }

    // Drag and trim.
    QSet<QUuid> effectiveMovingClipIDs(const QUuid &clipID, TimelineClip::Kind kind) const;
    void dragUpdate(const QUuid &clipID, double delta);
    // Applies the move and ends the drag.
    void commitDrag(const QUuid &clipID, double delta);
    void previewTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple);
    void commitTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple);
    static TimelineClip trimmedClipPreview(const ActiveTrim &trim);

    // Pushes overlapping clips of `kind` apart and writes the result once; no undo of its own.
    void resolveOverlaps(TimelineClip::Kind kind, const QSet<QUuid> &prioritized);

    // Lane and ruler gestures; x in lane coordinates.
    void marqueeUpdate(TimelineClip::Kind kind, double startX, double currentX);
    void marqueeEnd(TimelineClip::Kind kind, double startX, double currentX);
    void updateMarqueeSelection(TimelineClip::Kind kind, double startX, double endX);
    void scrubTo(double x);
    void laneTap(double x);
    void gapTap(const TimelineGap &gap);
    void pinchChanged(double magnification);
    void pinchEnded();

    // Commands of the shortcuts.
    void nudgeSelectedClips(double delta);
    void copySelection();
    void paste();
    // The clipboard's clips at `time` (the playhead when none), spaced as they were, selected.
    void pasteCopiedClips(std::optional<double> time);
    static TimelineClip duplicatedClip(const TimelineClip &clip, double startTime,
                                       const QUuid &id = QUuid::createUuid());
    void duplicateSelectedClips();
    void zoomToSelection();
    // The Gaps menu.
    void tightenSilences();
    void addBreathingRoom();

    // Commands of the keys.
    void nudgeSelectedGap(double delta);
    void splitAtPlayhead();
    void deleteSelectedClips();
    void toggleMute(const QUuid &clipID);
    // The transport's clip options, on the selected clips; nothing without a selection. One undo
    // step each, written even when nothing changes.
    void setSelectedClipsVolume(double gain);
    void setSelectedClipsFadeIn(double seconds);
    void setSelectedClipsFadeOut(double seconds);
    // Mutes them all unless all are muted, then unmutes them.
    void toggleMuteOfSelection();
    // The controller's last snapshot becomes the timeline and the current one goes on the other
    // stack; the selection stays.
    void undo();
    void redo();
    void selectPreviousTake(const QUuid &clipID);
    void selectNextTake(const QUuid &clipID);
    void generateAnotherTakeForSelectedClip();

    // The J/K/L shuttle: 1 plays, other speeds seek 30 times a second at that many times real
    // time and stop at either end.
    static constexpr int kShuttleStepsPerSecond = 30;
    void jklRewind();
    void jklStop();
    void jklForward();
    void startJKLTransport();
    bool isShuttling() const { return m_jklTimer.isActive(); }

    void setLoopInPoint();
    void setLoopOutPoint();
    // "Chapter n" at `time`, n counting the markers there are.
    void addMarker(double time);
    // The marker strip's edits. Each finds the marker by id (gone: nothing is written and false
    // is returned), records one undo step of the whole timeline and writes it once.
    bool renameMarker(const QUuid &markerID, const QString &name);
    // The inspector's edits of one clip, found by id (gone: nothing, false). `recordUndo` false
    // writes without a snapshot: the values a slider reports during its drag after the first.
    bool editClip(const QUuid &clipID, const std::function<void(TimelineClip &)> &change,
                  bool recordUndo = true);
    bool moveMarker(const QUuid &markerID, double time);
    bool removeMarker(const QUuid &markerID);

    // Media import. The file is copied into the project's audio folder and measured on a worker;
    // the imported clip is then added at `startTime` to the timeline as it is by then, selected
    // alone, unless the editor has gone meanwhile (the copy is then removed).
    void importClip(const QString &path, double startTime);
    // A file chosen in the open dialog: after the last media clip.
    void importFromDialog(const QString &path);
    // A drop on the media lane: the first local file it names, at the playhead.
    void importDropped(const QList<QUrl> &urls, const QString &text = {});
    // Imports copying or measuring at this moment.
    int runningImports() const { return m_runningImports; }

signals:
    void changed(TimelineEditor::Aspects aspects);
    // A write through the binding changed the timeline, the text or the cast (or the script).
    void contentChanged();
    // An import ended, whether it added a clip or not.
    void importFinished();

private:
    void connectBinding();
    void onBindingChanged();
    void react(const Script &previous);
    void keepSelectedGap(const std::optional<TimelineGap> &gap);
    void onLoopPointsChanged();
    // One undo step of the timeline as it is, then the edited one written.
    void commitEdit(Timeline edited);
    bool
    editMarker(const QUuid &markerID,
               const std::function<void(std::vector<TimelineMarker> &, TimelineMarker &)> &edit);
    void toggleMuteOf(const QSet<QUuid> &targets);
    void editSelectedClips(const std::function<void(TimelineClip &)> &change);
    void writeTimeline(Timeline timeline);
    const TimelineClip *findClip(const QUuid &id) const;
    void cycleTake(const QUuid &clipID, bool forward);
    void shuttleStep();
    TextFocus textFocus() const;
    void resolveOverlapsOfKinds(Timeline &timeline, const std::vector<QUuid> &ids,
                                const QSet<QUuid> &prioritized) const;
    void setShowInspector(bool shown);
    void anchor(double time, double oldPPS, double newPPS);
    QCoro::Task<void> runImport(QString path, double startTime, CancellationToken token);

    // The project editor remakes its binding at every script switch; until it hands over the new
    // one the editor keeps showing the last script and writes nothing.
    QPointer<ScriptBinding> m_binding;
    QMetaObject::Connection m_bindingConnection;
    QUuid m_projectID;
    ProjectsService &m_projectsService;
    // The project's audio folder, which every painted block resolves its take in.
    QString m_audioDirectory;
    TimelinePlayer &m_player;
    TimelineEditingController &m_controller;
    ToastManager &m_toasts;
    Callbacks m_callbacks;
    ModifierSource m_modifiers;
    ScrollAnchor m_scrollAnchor;
    // The stored clips' length, worked out once for each script the binding hands over: the
    // lanes' width is asked for at every zoom and scroll step.
    double m_scriptDuration = 0;
    TextFocusSource m_textFocus;

    Script m_script;
    bool m_isGenerating = false;
    std::optional<QUuid> m_revealedClipID;
    int m_revealClipPulseToken = 0;

    double m_pixelsPerSecond;
    double m_viewportWidth = 600;
    double m_scrollOffset = 0;
    std::optional<double> m_pinchBaseline;
    std::optional<QUuid> m_activeDragClipID;
    double m_activeDragDelta = 0;
    std::optional<ActiveTrim> m_activeTrim;
    std::optional<MarqueeSelection> m_marqueeSelection;
    std::vector<TimelineClip> m_clipboardClips;
    bool m_showInspector = false;
    // The shuttle's repeating step; stopped whenever the shuttle speed returns to 0.
    QTimer m_jklTimer;
    // The speed the running shuttle started with.
    double m_shuttleSpeed = 0;
    std::vector<Segment> m_cachedSegments;
    QHash<QUuid, qsizetype> m_cachedSegmentsByID;
    QString m_cachedSegmentationKey;
    QUuid m_cachedSegmentationScript;
    int m_segmentationCount = 0;
    bool m_hasAppliedInitialFit = false;

    std::optional<std::pair<std::optional<double>, std::optional<double>>> m_lastLoopPair;
    bool m_synchronizingLoop = false;

    int m_runningImports = 0;
    int m_nextImportSlot = 0;
    // Last, so that its tasks are cancelled before anything they read goes.
    TaskScope m_tasks;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TimelineEditor::Aspects)

} // namespace quenla
