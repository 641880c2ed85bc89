#pragma once

#include "projects/Script.h"
#include "projects/Timeline.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/ClipBlockInput.h"
#include "workspace/timeline/TimelineClipImport.h"
#include "workspace/timeline/TimelineCommands.h"
#include "workspace/timeline/TimelineDocument.h"
#include "workspace/timeline/TimelineGesturePreview.h"
#include "workspace/timeline/TimelineKeys.h"
#include "workspace/timeline/TimelineLoopPoints.h"
#include "workspace/timeline/TimelineSegmentIndex.h"
#include "workspace/timeline/TimelineShuttle.h"
#include "workspace/timeline/TimelineViewport.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class ProjectsService;
class TimelineEditingController;
class TimelinePlayer;
class ToastManager;

// The widget-free editor behind the timeline view of one project editor: it follows the script
// binding, derives the clip lists and block inputs the view paints, holds the key and click rules
// and reports every change of its own or its parts' state through one signal. Its parts are
// handed to the views that use them: the viewport (zoom and scroll), the gestures' preview, the
// commands (every edit, each one undo snapshot and one write through the binding), the keys, the
// shuttle, the loop region and the media import. Selection, ripple mode, shuttle speed, loop points
// and undo live in the editing controller; playback in the player.
//
// One editor serves every script of its project editor: a script switch hands it the new binding
// and zoom and scroll stay. GUI thread only.
class TimelineEditor : public QObject {
    Q_OBJECT

public:
    using Aspect = TimelineAspect;
    using Aspects = TimelineAspects;
    using ModifierSource = TimelineDocument::ModifierSource;
    using Segment = TimelineSegmentIndex::Segment;

    // What the project editor does for the timeline.
    struct Callbacks {
        // Show a script segment in the script editor; nothing for a clip without one.
        std::function<void(std::optional<QUuid>)> onRevealSegment;
        std::function<void(const TimelineClip &)> onGenerateAnotherTake;
        std::function<void(const TimelineClip &)> onRegenerateClip;
        std::function<void()> onShowKeyboardCheatsheet;
    };

    // One gap block of the dialogue lane, centred at (centerX, centerY) in lane coordinates.
    struct GapBlock {
        TimelineGap gap;
        double width = 0;
        double centerX = 0;
        double centerY = 36;
        bool selected = false;
        bool labelVisible = false;

        // Its length, as "0.3s": made where it is drawn or read, not for every gap of a long
        // timeline each time the lanes are laid out.
        QString label() const;
    };

    TimelineEditor(ScriptBinding &binding, const QUuid &projectID, ProjectsService &projectsService,
                   TimelinePlayer &player, TimelineEditingController &editingController,
                   ToastManager &toasts, Callbacks callbacks = {}, ModifierSource modifiers = {},
                   QObject *parent = nullptr);
    ~TimelineEditor() override;

    // A script switch: reads the new script and reacts to what differs from the last one.
    void setBinding(ScriptBinding &binding);

    // Inputs of the project editor.
    void setGenerating(bool generating);
    bool isGenerating() const { return m_isGenerating; }
    // Every new token asks to reveal and pulse `clipID` again.
    void setRevealedClip(std::optional<QUuid> clipID, int pulseToken);
    std::optional<QUuid> revealedClipID() const { return m_revealedClipID; }
    int revealClipPulseToken() const { return m_revealClipPulseToken; }

    const Script &script() const { return m_document.script(); }
    const Callbacks &callbacks() const { return m_callbacks; }
    const QUuid &projectID() const { return m_projectID; }
    TimelinePlayer &player() const { return m_player; }
    TimelineEditingController &editingController() const { return m_controller; }

    // The parts.
    TimelineViewport &viewport() { return m_viewport; }
    const TimelineViewport &viewport() const { return m_viewport; }
    TimelineGesturePreview &gestures() { return m_gestures; }
    const TimelineGesturePreview &gestures() const { return m_gestures; }
    TimelineCommands &commands() { return m_commands; }
    TimelineShuttle &shuttle() { return m_shuttle; }
    TimelineLoopPoints &loopPoints() { return m_loopPoints; }
    TimelineKeys &keys() { return m_keys; }
    TimelineClipImport &imports() { return m_imports; }
    const TimelineSegmentIndex &segments() const { return m_segments; }

    bool showInspector() const { return m_showInspector; }

    // Derived values, computed on every call.
    // D: the longer of the script's and the player's durations. L: at least 5 s of it.
    double timelineDuration() const;
    double laidOutLength() const;
    double contentWidth() const;
    // Stable by start time: clips that start together keep their stored order.
    std::vector<TimelineClip> allClips() const { return m_document.clipsInStartOrder(); }
    // The same read in place; the pointers hold until the timeline changes.
    std::vector<const TimelineClip *> startOrder() const { return m_document.startOrder(); }
    std::vector<TimelineClip> dialogueClips() const;
    std::vector<TimelineClip> mediaClips() const;
    // How many clips of `kind` the timeline holds, none copied.
    size_t clipCount(TimelineClip::Kind kind) const;
    // The first speaker of the cast with each id.
    QHash<QUuid, Speaker> speakerMap() const;
    std::optional<TimelineClip> selectedClip() const;
    std::vector<TimelineClip> selectedClips() const { return m_document.selectedClips(); }
    std::vector<QUuid> orderedClipIDs() const { return m_document.orderedClipIDs(); }
    // The clip of the script with `id`; nothing for one that has gone.
    const TimelineClip *clipWithID(const QUuid &id) const { return m_document.find(id); }

    void refreshSegmentCacheIfNeeded();
    // Whether every clip's marks of sync are worked out: a long timeline's come in short turns
    // after the editor is made, and until then every change of the text is told.
    bool clipMarksWhole() const { return !m_markTurns.isActive(); }

    // The view comes on screen, and leaves it.
    void appear();
    void disappear();

    // Lanes and blocks.
    std::vector<GapBlock> gapBlocks() const;
    // The block of one gap at `pixelsPerSecond`, with `selected` the selected gap.
    static GapBlock gapBlock(const TimelineGap &gap, double pixelsPerSecond,
                             const std::optional<TimelineGap> &selected);
    std::vector<Speaker> speakerDots() const;
    bool mediaHintVisible() const;
    std::optional<ClipBlockInput> clipBlockInput(const QUuid &clipID,
                                                 const QHash<QUuid, double> &positions) const;
    ClipBlockCallbacks callbacksFor(const QUuid &clipID);

    // A click on a clip's block.
    void handleClipSelection(const TimelineClip &clip, bool revealSegment);

signals:
    void changed(TimelineEditor::Aspects aspects);
    // A write through the binding changed the timeline or the cast (or the script), or changed
    // the text so that a clip's sync with it or the count of its segments differs.
    void contentChanged();

private:
    void connectBinding();
    void onBindingChanged();
    void react(const Script &previous);
    // The same after a write that changed the text alone.
    void reactToText();
    // The segments brought up to the script's text; true when they may have changed.
    bool refreshSegments();
    // For each clip whether it is stale and whether it is out of sync with the segment of its
    // id, then the count of segments: what the views show of the script's text.
    std::vector<char> clipSync();
    // Appends the marks of the clips from the last one marked on, for at most `budget`
    // nanoseconds; true once every clip is marked (the count of segments then appended).
    bool markClipsForAWhile(qint64 budget);
    void markClip(std::vector<char> &marks, size_t index);
    // The same after an edit of the text alone, asking only the clips it can have changed.
    std::vector<char> clipSyncAfterTextEdit();
    void keepSelectedGap(const std::optional<TimelineGap> &gap);
    void setShowInspector(bool shown);
    std::vector<TimelineClip> clipsOfKind(TimelineClip::Kind kind) const;

    QMetaObject::Connection m_bindingConnection;
    QUuid m_projectID;
    // The project's audio folder, which every painted block resolves its take in.
    QString m_audioDirectory;
    TimelinePlayer &m_player;
    TimelineEditingController &m_controller;
    Callbacks m_callbacks;
    // The stored clips' length, worked out once for each script the binding hands over: the
    // lanes' width is asked for at every zoom and scroll step.
    double m_scriptDuration = 0;

    bool m_isGenerating = false;
    std::optional<QUuid> m_revealedClipID;
    int m_revealClipPulseToken = 0;
    bool m_showInspector = false;

    // The parts, in the order they need each other; the import last, so that its tasks are
    // cancelled before anything they read goes.
    TimelineDocument m_document;
    TimelineSegmentIndex m_segments;
    // The marks the views were last told of. A long timeline's first marks are worked out in
    // short turns after the editor is made (the open shows before they are all there); until
    // they are whole every change is told, as one that may have changed a mark.
    std::vector<char> m_clipSync;
    QTimer m_markTurns;
    // For each clip (by its place) the segment it is linked to by its id, or -1; and the clips
    // that find their segment by its text.
    std::vector<qsizetype> m_linkedSegment;
    std::vector<size_t> m_clipsFoundByText;
    // The binding's count of writes when its last change reached the editor.
    std::optional<int> m_seenRevision;
    TimelineViewport m_viewport;
    TimelineGesturePreview m_gestures;
    TimelineCommands m_commands;
    TimelineShuttle m_shuttle;
    TimelineLoopPoints m_loopPoints;
    TimelineKeys m_keys;
    TimelineClipImport m_imports;
};

} // namespace quenla
