#pragma once

#include "projects/Timeline.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class TimelineDocument;
class TimelinePlayer;
class ToastManager;

// The timeline's edits that a shortcut, a key, a menu or the inspector asks for, each on the
// document as it is at that moment: one undo snapshot and one write through the binding, nothing
// of either when there is nothing to change. The clipboard of copied clips lives here too.
class TimelineCommands {
public:
    // What has the keyboard focus when it is an editable text: copy and paste then go to it, and
    // nudging and duplicating do nothing.
    struct TextFocus {
        bool editable = false;
        std::function<void()> copy;
        std::function<void()> paste;
    };
    using TextFocusSource = std::function<TextFocus()>;

    // What "another take" asks of the project editor.
    struct Takes {
        // Whether the clip no longer matches the script's text for it.
        std::function<bool(const TimelineClip &)> isStale;
        std::function<void(const TimelineClip &)> onGenerateAnotherTake;
    };

    TimelineCommands(TimelineDocument &document, TimelinePlayer &player, ToastManager &toasts,
                     Takes takes);

    // Without one, no text ever has the focus.
    void setTextFocusSource(TextFocusSource source) { m_textFocus = std::move(source); }
    const std::vector<TimelineClip> &clipboardClips() const { return m_clipboardClips; }

    // The shortcuts.
    void nudgeSelectedClips(double delta);
    void copySelection();
    void paste();
    // The clipboard's clips at `time` (the playhead when none), spaced as they were, selected.
    void pasteCopiedClips(std::optional<double> time);
    static TimelineClip duplicatedClip(const TimelineClip &clip, double startTime,
                                       const QUuid &id = QUuid::createUuid());
    void duplicateSelectedClips();
    // The Gaps menu.
    void tightenSilences();
    void addBreathingRoom();

    // The keys.
    void nudgeSelectedGap(double delta);
    void splitAtPlayhead();
    void deleteSelectedClips();
    void generateAnotherTakeForSelectedClip();
    // "Chapter n" at `time`, n counting the markers there are.
    void addMarker(double time);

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

    // The marker strip's edits. Each finds the marker by id (gone: nothing is written and false
    // is returned), records one undo step of the whole timeline and writes it once.
    bool renameMarker(const QUuid &markerID, const QString &name);
    bool moveMarker(const QUuid &markerID, double time);
    bool removeMarker(const QUuid &markerID);
    // The inspector's edits of one clip, found by id (gone: nothing, false). `recordUndo` false
    // writes without a snapshot: the values a slider reports during its drag after the first.
    bool editClip(const QUuid &clipID, const std::function<void(TimelineClip &)> &change,
                  bool recordUndo = true);

    // Pushes overlapping clips of `kind` apart and writes the result once; no undo of its own.
    void resolveOverlaps(TimelineClip::Kind kind, const QSet<QUuid> &prioritized);

private:
    bool
    editMarker(const QUuid &markerID,
               const std::function<void(std::vector<TimelineMarker> &, TimelineMarker &)> &edit);
    void toggleMuteOf(const QSet<QUuid> &targets);
    void editSelectedClips(const std::function<void(TimelineClip &)> &change);
    void cycleTake(const QUuid &clipID, bool forward);
    TextFocus textFocus() const;

    TimelineDocument &m_document;
    TimelinePlayer &m_player;
    ToastManager &m_toasts;
    Takes m_takes;
    TextFocusSource m_textFocus;
    std::vector<TimelineClip> m_clipboardClips;
};

} // namespace quenla
