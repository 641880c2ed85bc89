// The timeline editor's commands on the selection, the playhead, the shuttle, the loop points
// and the markers.
#include "workspace/timeline/TimelineEditor.h"

#include "foundation/BackgroundTask.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineMediaImport.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// Edits the script's timeline in response to commands, and copies media files in as new clips.
// Most edits share one path: copy m_script.timeline, change the copy, then hand it to commitEdit,
// so that a command over many clips lands as one change. Undo, redo and editClip without undo
// recording go through writeTimeline instead. The selection, loop points and shuttle speed are
// read from and set in m_controller, and the playhead comes from m_player. Importing is the one
// asynchronous path: importClip starts runImport, which copies the file in the background and adds
// the clip once it resumes.
constexpr double kSplitMargin = 0.01;
constexpr double kGapNudgeTolerance = 0.001;
constexpr double kShuttleTopSpeed = 4;
constexpr double kNudgeTolerance = 0.0001;
constexpr double kDuplicateSpacing = 0.1;
constexpr double kShortestZoomSpan = 0.1;
constexpr double kMessageSeconds = 3;

} // namespace

// Widens or narrows the selected gap by moving the clip after it and the later clips of that
// clip's kind. Clips of the other kind stay where they are. Nothing happens for a gap with no clip
// after it.
void TimelineEditor::nudgeSelectedGap(double delta)
{
    const std::optional<TimelineGap> gap = m_controller.selectedGap();
    if (!gap || !gap->afterClipID || !std::isfinite(delta))
        return;
    const TimelineClip *after = findClip(*gap->afterClipID);
    if (!after)
        return;
    const double width = gap->endTime - gap->startTime;
    const TimelineClip::Kind kind = after->kind;
    // The tolerance keeps the clip after the gap, and clips starting together with it, in the move
    // when their start times differ only by rounding.
    const double from = after->startTime - kGapNudgeTolerance;
    // Limits the change so that the gap can close but not turn negative. For a gap from 2.0 to 2.5
    // and a delta of -0.8, max(-0.3, 0) - 0.5 gives -0.5, and the gap ends at length 0.
    const double d = std::max(delta + width, 0.0) - width;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (clip.kind == kind && clip.startTime >= from)
            clip.startTime += d;
    }
    commitEdit(std::move(timeline));
    // The selected gap carries its own times, so it is set again with the moved end; the next
    // nudge takes its width from here.
    m_controller.setSelectedGap(
        TimelineGap{gap->beforeClipID, gap->afterClipID, gap->startTime, gap->endTime + d});
}

// Cuts one clip in two at the playhead: the first in stored order that the playhead is inside.
// With a selection only selected clips qualify; with none, every clip does.
void TimelineEditor::splitAtPlayhead()
{
    const double playhead = m_player.playheadTime();
    const auto &selected = m_controller.selectedClipIDs();
    const QSet<QUuid> candidates(selected.begin(), selected.end());
    std::optional<size_t> index;
    for (size_t i = 0; i < m_script.timeline.clips.size(); ++i) {
        const TimelineClip &clip = m_script.timeline.clips[i];
        if (!candidates.isEmpty() && !candidates.contains(clip.id))
            continue;
        // The margin keeps the cut more than 0.01 s away from either edge, so neither half comes
        // out empty or nearly so.
        if (clip.startTime + kSplitMargin < playhead && playhead < clip.endTime() - kSplitMargin) {
            index = i;
            break;
        }
    }
    if (!index) {
        m_toasts.show(Toast(ToastType::info,
                            QStringLiteral("Move the playhead inside the selected clip, or clear "
                                           "the selection to split another clip."),
                            3));
        return;
    }
    Timeline timeline = m_script.timeline;
    TimelineClip &left = timeline.clips[*index];
    // Turns the playhead into a position within the clip's audio. A clip that starts at 10 with
    // in-point 2, cut at 13, splits at 13 - 10 + 2 = 5: the left half ends its audio there and the
    // right half begins there.
    const double splitPoint = playhead - left.startTime + left.inPointSeconds;
    // Copied before the left half changes, so the right half keeps the original out-point and
    // fade-out, while the left keeps the original in-point and fade-in. The two fades that would
    // meet at the cut are set to 0.
    TimelineClip right = left;
    right.id = QUuid::createUuid();
    right.startTime = playhead;
    right.inPointSeconds = splitPoint;
    right.fadeInSeconds = 0;
    left.outPointSeconds = splitPoint;
    left.fadeOutSeconds = 0;
    // Read before the insert, because the clip is moved into the list there. The insert may also
    // reallocate the list, so `left` must not be used after it.
    const QUuid rightID = right.id;
    timeline.clips.insert(timeline.clips.begin() + std::ptrdiff_t(*index) + 1, std::move(right));
    commitEdit(std::move(timeline));
    m_controller.selectOnly(rightID);
}

// A clip that belongs to the selection stands for the whole selection; any other clip is toggled
// alone and the selection stays as it is.
void TimelineEditor::toggleMute(const QUuid &clipID)
{
    if (m_controller.isSelected(clipID)) {
        const auto &ids = m_controller.selectedClipIDs();
        toggleMuteOf(QSet<QUuid>(ids.begin(), ids.end()));
    } else {
        toggleMuteOf({clipID});
    }
}

void TimelineEditor::toggleMuteOfSelection()
{
    const auto &ids = m_controller.selectedClipIDs();
    toggleMuteOf(QSet<QUuid>(ids.begin(), ids.end()));
}

// Brings all targets to one state instead of flipping each. With one muted and one unmuted clip
// both become muted; only when every target is already muted are they unmuted. Targets that are
// not on the timeline are ignored, and if none is there nothing is written.
void TimelineEditor::toggleMuteOf(const QSet<QUuid> &targets)
{
    bool any = false;
    bool allMuted = true;
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (targets.contains(clip.id)) {
            any = true;
            allMuted = allMuted && clip.isMuted;
        }
    }
    if (!any)
        return;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (targets.contains(clip.id))
            clip.isMuted = !allMuted;
    }
    commitEdit(std::move(timeline));
}

// Applies `change` to each selected clip on one copy and commits once, so the volume and fade
// setters make a single edit however many clips are selected. Without a selected clip on the
// timeline nothing is committed.
void TimelineEditor::editSelectedClips(const std::function<void(TimelineClip &)> &change)
{
    const auto &ids = m_controller.selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    Timeline timeline = m_script.timeline;
    bool any = false;
    for (TimelineClip &clip : timeline.clips) {
        if (selected.contains(clip.id)) {
            change(clip);
            any = true;
        }
    }
    if (any)
        commitEdit(std::move(timeline));
}

void TimelineEditor::setSelectedClipsVolume(double gain)
{
    editSelectedClips([gain](TimelineClip &clip) { clip.volume = gain; });
}

void TimelineEditor::setSelectedClipsFadeIn(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeInSeconds = seconds; });
}

void TimelineEditor::setSelectedClipsFadeOut(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeOutSeconds = seconds; });
}

// The controller takes the current timeline and returns the one to restore. That goes to
// writeTimeline and not commitEdit, since stepping through the history must not record a new step.
// The binding is checked first, so the history does not move when there is nowhere to write.
void TimelineEditor::undo()
{
    if (m_binding && m_controller.canUndo())
        writeTimeline(m_controller.undo(m_script.timeline));
}

void TimelineEditor::redo()
{
    if (m_binding && m_controller.canRedo())
        writeTimeline(m_controller.redo(m_script.timeline));
}

void TimelineEditor::selectPreviousTake(const QUuid &clipID)
{
    cycleTake(clipID, false);
}

void TimelineEditor::selectNextTake(const QUuid &clipID)
{
    cycleTake(clipID, true);
}

// Needs at least two takes, otherwise neither the selection nor the timeline changes. The clip to
// change is looked up again in the copy, because the pointer from findClip does not point into it;
// that lookup is dereferenced unchecked and relies on findClip having found the clip.
void TimelineEditor::cycleTake(const QUuid &clipID, bool forward)
{
    const TimelineClip *clip = findClip(clipID);
    if (!clip || clip->takes.size() < 2)
        return;
    m_controller.selectOnly(clipID);
    Timeline timeline = m_script.timeline;
    TimelineClip &changed = timeline.clips[*TimelineEdits::indexOfClip(timeline, clipID)];
    if (forward)
        changed.selectNextTake();
    else
        changed.selectPreviousTake();
    commitEdit(std::move(timeline));
}

void TimelineEditor::deleteSelectedClips()
{
    const auto &selected = m_controller.selectedClipIDs();
    if (selected.empty())
        return;
    const QSet<QUuid> ids(selected.begin(), selected.end());
    // One pass parts the clips; each is copied once, to the side it goes.
    std::vector<TimelineClip> clips = std::move(m_script.timeline.clips);
    // The clips are moved out for the moment of this copy, so it takes everything but them.
    // Between the move and the line that puts them back the stored timeline has no clips, so
    // nothing that reads it may run in between.
    Timeline timeline = m_script.timeline;
    m_script.timeline.clips = std::move(clips);
    std::vector<TimelineClip> deleted;
    deleted.reserve(selected.size());
    timeline.clips.reserve(m_script.timeline.clips.size());
    for (const TimelineClip &clip : m_script.timeline.clips)
        (ids.contains(clip.id) ? deleted : timeline.clips).push_back(clip);
    // A selection whose clips are no longer on the timeline ends here, without an edit; the stored
    // clips are already back in place.
    if (deleted.empty())
        return;
    // In ripple mode the deleted clips are handed over as well, since the remaining timeline no
    // longer tells where they were.
    if (m_controller.rippleMode())
        TimelineEdits::rippleDelete(timeline, deleted);
    commitEdit(std::move(timeline));
    m_controller.clearSelection();
}

// Works on a copy of the selected clip, so the clip handed to the callback stays valid even if
// selecting it or the callback changes the timeline. A stale clip gets a message instead of a new
// take.
void TimelineEditor::generateAnotherTakeForSelectedClip()
{
    const std::optional<TimelineClip> clip = selectedClip();
    if (!clip || !clip->canGenerateAnotherTake())
        return;
    if (isStale(*clip)) {
        m_toasts.show(
            Toast(ToastType::info, QStringLiteral("Clip is out of sync. Regenerate it first."), 3));
        return;
    }
    m_controller.selectOnly(clip->id);
    if (m_callbacks.onGenerateAnotherTake)
        m_callbacks.onGenerateAnotherTake(*clip);
}

// From standstill or any forward speed this starts at -1; pressed again it doubles to -2 and -4
// and stays there. jklForward mirrors it, so a change of direction begins at single speed.
void TimelineEditor::jklRewind()
{
    const double speed = m_controller.jklSpeed();
    m_controller.setJklSpeed(speed >= 0 ? -1 : std::max(2 * speed, -kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineEditor::jklForward()
{
    const double speed = m_controller.jklSpeed();
    m_controller.setJklSpeed(speed <= 0 ? 1 : std::min(2 * speed, kShuttleTopSpeed));
    startJKLTransport();
}

void TimelineEditor::jklStop()
{
    m_controller.setJklSpeed(0);
    m_jklTimer.stop();
    m_player.pause();
}

// Speed 1 is ordinary playback by the player. Every other speed pauses the player and moves the
// playhead in steps through m_jklTimer. The timer is stopped first, so stepping does not go on
// beside playback after a change from 2 to 1.
void TimelineEditor::startJKLTransport()
{
    m_jklTimer.stop();
    const double speed = m_controller.jklSpeed();
    if (speed == 0)
        return;
    if (speed == 1) {
        m_player.play(m_script, m_projectID);
        return;
    }
    m_player.pause();
    m_shuttleSpeed = speed;
    m_jklTimer.start();
}

// Moves the playhead by the distance one timer step covers at the shuttle speed; a negative speed
// moves it back.
void TimelineEditor::shuttleStep()
{
    const double total = m_player.totalDuration();
    const double target = m_player.playheadTime() + m_shuttleSpeed / kShuttleStepsPerSecond;
    // The inner max keeps the upper bound from falling below 0, as std::clamp needs bounds in
    // order.
    m_player.seek(std::clamp(target, 0.0, std::max(total, 0.0)));
    // Judged by the unclamped target, so reaching or passing either end stops the timer and resets
    // the speed. The next press then starts again from single speed.
    if (target <= 0 || target >= total) {
        m_jklTimer.stop();
        m_controller.setJklSpeed(0);
    }
}

void TimelineEditor::setLoopInPoint()
{
    // Read once, so the point that is set and the comparison with the other point use the same
    // time.
    const double playhead = m_player.playheadTime();
    {
        // Both points settle before the loop is validated once.
        m_synchronizingLoop = true;
        auto done = qScopeGuard([this] { m_synchronizingLoop = false; });
        m_controller.setLoopInPoint(playhead);
        // An out-point before the new in-point is dropped, not moved. One exactly at the playhead
        // stays.
        if (const auto out = m_controller.loopOutPoint(); out && *out < playhead)
            m_controller.setLoopOutPoint(std::nullopt);
    }
    // Called after the inner block has closed, when the guard has cleared m_synchronizingLoop
    // again.
    onLoopPointsChanged();
}

void TimelineEditor::setLoopOutPoint()
{
    const double playhead = m_player.playheadTime();
    {
        m_synchronizingLoop = true;
        auto done = qScopeGuard([this] { m_synchronizingLoop = false; });
        m_controller.setLoopOutPoint(playhead);
        // The mirror of setLoopInPoint: an in-point later than the new out-point is dropped.
        if (const auto in = m_controller.loopInPoint(); in && *in > playhead)
            m_controller.setLoopInPoint(std::nullopt);
    }
    onLoopPointsChanged();
}

void TimelineEditor::addMarker(double time)
{
    if (!std::isfinite(time))
        return;
    Timeline timeline = m_script.timeline;
    // The number in the name is the count of markers plus one: with two markers present the new
    // one is "Chapter 3", wherever in time it lands.
    timeline.markers.push_back(TimelineMarker{
        QUuid::createUuid(), QStringLiteral("Chapter %1").arg(timeline.markers.size() + 1), time});
    // A stable sort, so a new marker at the same time as an existing one comes after it.
    std::stable_sort(
        timeline.markers.begin(), timeline.markers.end(),
        [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    commitEdit(std::move(timeline));
}

// Returns false when there is no binding or no clip with this id, and `change` is then not called.
// True means the timeline was handed on, whether or not `change` altered the clip. With
// `recordUndo` false the edit is written without an undo step of its own.
bool TimelineEditor::editClip(const QUuid &clipID,
                              const std::function<void(TimelineClip &)> &change, bool recordUndo)
{
    if (!m_binding)
        return false;
    Timeline timeline = m_script.timeline;
    const std::optional<size_t> index = TimelineEdits::indexOfClip(timeline, clipID);
    if (!index)
        return false;
    change(timeline.clips[*index]);
    if (recordUndo)
        commitEdit(std::move(timeline));
    else
        writeTimeline(std::move(timeline));
    return true;
}

bool TimelineEditor::renameMarker(const QUuid &markerID, const QString &name)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.name = name;
    });
}

bool TimelineEditor::moveMarker(const QUuid &markerID, double time)
{
    if (!std::isfinite(time))
        return false;
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.time = time;
    });
}

bool TimelineEditor::removeMarker(const QUuid &markerID)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &markers, TimelineMarker &marker) {
        // The index comes from the marker's address, which works because editMarker passes a
        // reference into this same list. The erase ends the life of that reference, so neither
        // side may use it afterwards.
        markers.erase(markers.begin() + (&marker - markers.data()));
    });
}

// The stored list keeps its order: the strip sorts a copy for showing.
bool TimelineEditor::editMarker(
    const QUuid &markerID,
    const std::function<void(std::vector<TimelineMarker> &, TimelineMarker &)> &edit)
{
    if (!m_binding)
        return false;
    Timeline timeline = m_script.timeline;
    const auto found =
        std::find_if(timeline.markers.begin(), timeline.markers.end(),
                     [&](const TimelineMarker &marker) { return marker.id == markerID; });
    if (found == timeline.markers.end())
        return false;
    // `found` points into the copy, not the stored timeline, and may be invalid once `edit`
    // returns.
    edit(timeline.markers, *found);
    commitEdit(std::move(timeline));
    return true;
}

TimelineEditor::TextFocus TimelineEditor::textFocus() const
{
    return m_textFocus ? m_textFocus() : TextFocus{};
}

// Runs the overlap resolution once for each kind among the clips `ids`.
void TimelineEditor::resolveOverlapsOfKinds(Timeline &timeline, const std::vector<QUuid> &ids,
                                            const QSet<QUuid> &prioritized) const
{
    // A kind with none of the given clips is skipped, so clips of a kind the edit did not touch
    // are not rearranged.
    const QSet<QUuid> moved(ids.begin(), ids.end());
    for (const TimelineClip::Kind kind :
         {TimelineClip::Kind::generated, TimelineClip::Kind::imported}) {
        const bool present =
            std::any_of(timeline.clips.begin(), timeline.clips.end(), [&](const TimelineClip &c) {
                return c.kind == kind && moved.contains(c.id);
            });
        if (present)
            TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    }
}

// Moves all selected clips by the same amount, which keeps the spacing between them until overlaps
// are resolved. It does nothing while a text field has the focus.
void TimelineEditor::nudgeSelectedClips(double delta)
{
    if (textFocus().editable || !std::isfinite(delta))
        return;
    const auto &ids = m_controller.selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    std::optional<double> earliest;
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (selected.contains(clip.id))
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
    }
    if (!earliest)
        return;
    // Stops the whole group when its earliest clip reaches 0. With the earliest at 0.3 and a delta
    // of -0.5, every clip moves by -0.3. A group already at 0 is left with no movement, and the
    // check below then avoids an empty edit.
    delta = std::max(delta, -*earliest);
    if (std::abs(delta) <= kNudgeTolerance)
        return;
    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (selected.contains(clip.id))
            clip.startTime += delta;
    }
    resolveOverlapsOfKinds(timeline, ids, selected);
    commitEdit(std::move(timeline));
}

// An editable text field takes precedence: the command goes to it if it offers a copy action, and
// the clip clipboard is left alone either way. paste follows the same rule.
void TimelineEditor::copySelection()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        if (focus.copy)
            focus.copy();
        return;
    }
    m_clipboardClips = selectedClips();
}

void TimelineEditor::paste()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        if (focus.paste)
            focus.paste();
        return;
    }
    pasteCopiedClips(std::nullopt);
}

TimelineClip TimelineEditor::duplicatedClip(const TimelineClip &clip, double startTime,
                                            const QUuid &id)
{
    TimelineClip copy = clip;
    copy.id = id;
    copy.startTime = startTime;
    return copy;
}

// Places the copied clips at `time`, or at the playhead without one. The clipboard is kept, so the
// same clips can be pasted again.
void TimelineEditor::pasteCopiedClips(std::optional<double> time)
{
    if (m_clipboardClips.empty())
        return;
    const double at = time.value_or(m_player.playheadTime());
    if (!std::isfinite(at))
        return;
    // The earliest copied start lands on the paste time and the others keep their distance from
    // it. Clips copied from 4 and 6.5 and pasted at 10 start at 10 and 12.5.
    double base = m_clipboardClips.front().startTime;
    for (const TimelineClip &clip : m_clipboardClips)
        base = std::min(base, clip.startTime);
    Timeline timeline = m_script.timeline;
    timeline.clips.reserve(timeline.clips.size() + m_clipboardClips.size());
    const std::vector<QUuid> pasted = freshUuids(m_clipboardClips.size());
    for (size_t i = 0; i < m_clipboardClips.size(); ++i) {
        const TimelineClip &clip = m_clipboardClips[i];
        timeline.clips.push_back(duplicatedClip(clip, at + (clip.startTime - base), pasted[i]));
    }
    std::stable_sort(
        timeline.clips.begin(), timeline.clips.end(),
        [](const TimelineClip &a, const TimelineClip &b) { return a.startTime < b.startTime; });
    // The pasted clips are the prioritized ones when overlaps are resolved. Ids are used from here
    // on, because the sort has changed the places of the clips.
    resolveOverlapsOfKinds(timeline, pasted, QSet<QUuid>(pasted.begin(), pasted.end()));
    commitEdit(std::move(timeline));
    m_controller.setSelection(pasted, pasted.back());
}

// Pastes the selection 0.1 s after its latest end: if that end is 8, the first copy starts at 8.1.
// This goes through the clipboard and replaces what was copied before.
void TimelineEditor::duplicateSelectedClips()
{
    if (textFocus().editable)
        return;
    std::vector<TimelineClip> clips = selectedClips();
    if (clips.empty())
        return;
    double latestEnd = clips.front().endTime();
    for (const TimelineClip &clip : clips)
        latestEnd = std::max(latestEnd, clip.endTime());
    m_clipboardClips = std::move(clips);
    pasteCopiedClips(latestEnd + kDuplicateSpacing);
}

void TimelineEditor::zoomToSelection()
{
    const std::vector<TimelineClip> clips = selectedClips();
    if (clips.empty())
        return;
    double lo = clips.front().startTime;
    double hi = clips.front().endTime();
    for (const TimelineClip &clip : clips) {
        lo = std::min(lo, clip.startTime);
        hi = std::max(hi, clip.endTime());
    }
    // The width left for clips once the fixed parts are taken off, held at a minimum so that a
    // narrow or not yet measured view cannot give a zero or negative zoom.
    const double usable =
        std::max(TimelineGeometry::minimumFitWidth, m_viewportWidth - TimelineGeometry::fitChrome);
    // Fills nine tenths of that width: 900 px for a selection of 3 s gives 270 px per second. The
    // shortest span keeps a very short selection from asking for an extreme zoom or a division by
    // zero.
    setPixelsPerSecond(usable / std::max(hi - lo, kShortestZoomSpan) * 0.9);
}

void TimelineEditor::tightenSilences()
{
    Timeline timeline = m_script.timeline;
    timeline.tightenSilences(0.5, 0.2, TimelineClip::Kind::generated);
    commitEdit(std::move(timeline));
}

void TimelineEditor::addBreathingRoom()
{
    Timeline timeline = m_script.timeline;
    timeline.addBreathingRoom(0.3, TimelineClip::Kind::generated);
    commitEdit(std::move(timeline));
}

// ---- Media import

void TimelineEditor::importClip(const QString &path, double startTime)
{
    // Counted before the task starts; runImport takes it off again when it ends without being
    // cancelled. Each import gets a slot number of its own.
    ++m_runningImports;
    m_tasks.start(m_nextImportSlot++, [this, path, startTime](CancellationToken token) {
        return runImport(path, startTime, token);
    });
}

// Places the file at the end of the latest media clip, or at 0 when there is none.
void TimelineEditor::importFromDialog(const QString &path)
{
    double end = 0;
    for (const TimelineClip &clip : mediaClips())
        end = std::max(end, clip.endTime());
    importClip(path, end);
}

void TimelineEditor::importDropped(const QList<QUrl> &urls, const QString &text)
{
    const auto dropped = TimelineMediaImport::droppedFile(urls, text);
    if (const auto *refused = std::get_if<TimelineMediaImport::DropRefused>(&dropped)) {
        m_toasts.show(Toast(ToastType::error,
                            TimelineMediaImport::failureMessage(refused->description),
                            kMessageSeconds));
        return;
    }
    // The playhead is read at the drop, so the clip lands there even if playback moves on while
    // the file is copied.
    importClip(std::get<TimelineMediaImport::DroppedFile>(dropped).path, m_player.playheadTime());
}

// The parameters are taken by value because the coroutine outlives the call that starts it and
// reads them after the wait.
QCoro::Task<void> TimelineEditor::runImport(QString path, double startTime, CancellationToken token)
{
    // Resolved before the background work begins, so that work uses only its own copies of two
    // strings and nothing of the editor.
    const QString folder = m_projectsService.audioDirectory(m_projectID);
    std::optional<TimelineMediaImport::ImportedFile> imported;
    std::optional<QString> failure;
    try {
        auto copy = runInBackground(
            [path, folder] { return TimelineMediaImport::copyIntoAudioFolder(path, folder); });
        imported = co_await std::move(copy);
    } catch (const TimelineMediaImport::NotAudioError &error) {
        failure = error.description();
    } catch (const QuenlaError &error) {
        failure = TimelineMediaImport::failureMessage(error.description());
    } catch (const std::exception &error) {
        failure = TimelineMediaImport::failureMessage(userFacingDescription(error));
    }
    // The editor has gone (its tasks are cancelled with it): only the copy is ours to undo.
    if (token.isCancelled()) {
        if (imported)
            QFile::remove(imported->path);
        co_return;
    }
    // Runs on each of the remaining exits. After a success importFinished is therefore emitted
    // once the clip is committed and selected.
    auto finished = qScopeGuard([this] {
        --m_runningImports;
        emit importFinished();
    });
    if (failure) {
        m_toasts.show(Toast(ToastType::error, *failure, kMessageSeconds));
        co_return;
    }
    // Without a binding no timeline can take the clip, so the copied file is removed rather than
    // left in the folder unused.
    if (!m_binding) {
        QFile::remove(imported->path);
        co_return;
    }
    TimelineClip::Take take;
    take.id = QUuid::createUuid();
    take.audioFilename = imported->fileName;
    // 72000 frames at a rate of 48000 give 1.5 s; the cast keeps the fraction.
    take.durationSeconds = double(imported->frames) / imported->sampleRate;
    take.sampleRate = imported->sampleRate;
    take.createdAt = QDateTime::currentDateTimeUtc();
    TimelineClip clip;
    clip.id = QUuid::createUuid();
    clip.kind = TimelineClip::Kind::imported;
    clip.takes = {take};
    clip.activeTakeID = take.id;
    clip.startTime = startTime;
    clip.volume = 1;

    // Copied only now, after the wait, so edits made while the file was being copied are kept.
    Timeline timeline = m_script.timeline;
    timeline.clips.push_back(clip);
    std::stable_sort(
        timeline.clips.begin(), timeline.clips.end(),
        [](const TimelineClip &a, const TimelineClip &b) { return a.startTime < b.startTime; });
    commitEdit(std::move(timeline));
    m_controller.selectOnly(clip.id);
}

} // namespace quenla
