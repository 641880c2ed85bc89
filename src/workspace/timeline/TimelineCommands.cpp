/*
 * Carries out the editing commands of the timeline: nudging, clipboard, splitting, deleting,
 * takes, markers, muting and undo. An edit typically copies the document's timeline, changes the
 * copy and hands it back through commit, or through write where no undo step is wanted. Selection
 * changes that name new clips come after the commit, when the document holds those clips. Nudging,
 * copying, pasting and duplicating first ask textFocus, so that an editable text field with the
 * focus keeps these commands from the clips.
 */
#include "workspace/timeline/TimelineCommands.h"

#include "foundation/Uuid.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/ToastManager.h"
#include "workspace/timeline/TimelineDocument.h"
#include "workspace/timeline/TimelineEdits.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

// The playhead must lie more than this many seconds inside both ends of a clip to split it.
constexpr double kSplitMargin = 0.01;
constexpr double kGapNudgeTolerance = 0.001;
// A nudge this small, in seconds, counts as no movement and is dropped.
constexpr double kNudgeTolerance = 0.0001;
constexpr double kDuplicateSpacing = 0.1;

// Runs the overlap resolution once for each kind among the clips `ids`.
void resolveOverlapsOfKinds(Timeline &timeline, const std::vector<QUuid> &ids,
                            const QSet<QUuid> &prioritized)
{
    const QSet<QUuid> moved(ids.begin(), ids.end());
    for (const TimelineClip::Kind kind :
         {TimelineClip::Kind::generated, TimelineClip::Kind::imported}) {
        const bool present =
            std::any_of(timeline.clips.begin(), timeline.clips.end(), [&](const TimelineClip &c) {
                return c.kind == kind && moved.contains(c.id);
            });
        // A kind with no clip among the given ids is left as it stands, even if its clips overlap.
        if (present)
            TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    }
}

} // namespace

TimelineCommands::TimelineCommands(TimelineDocument &document, TimelinePlayer &player,
                                   ToastManager &toasts, Takes takes)
    : m_document(document)
    , m_player(player)
    , m_toasts(toasts)
    , m_takes(std::move(takes))
{
}

TimelineCommands::TextFocus TimelineCommands::textFocus() const
{
    return m_textFocus ? m_textFocus() : TextFocus{};
}

void TimelineCommands::nudgeSelectedClips(double delta)
{
    if (textFocus().editable || !std::isfinite(delta))
        return;
    const auto &ids = m_document.controller().selectedClipIDs();
    const QSet<QUuid> selected(ids.begin(), ids.end());
    const std::optional<double> earliest =
        TimelineEdits::earliestStart(m_document.timeline(), selected);
    if (!earliest)
        return;
    // Limits the whole group by its earliest clip, so the spacing inside it survives: with the
    // earliest at 0.3 s, a nudge of -1 becomes -0.3 for each selected clip.
    delta = std::max(delta, -*earliest);
    // Pushing left against time 0 ends here, so it leaves no empty undo step.
    if (std::abs(delta) <= kNudgeTolerance)
        return;
    Timeline timeline = m_document.timeline();
    TimelineEdits::moveClips(timeline, selected, delta);
    resolveOverlapsOfKinds(timeline, ids, selected);
    m_document.commit(std::move(timeline));
}

void TimelineCommands::copySelection()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        // A focused field without a copy action still ends the command, so the copied clips stay
        // as they were.
        if (focus.copy)
            focus.copy();
        return;
    }
    m_clipboardClips = m_document.selectedClips();
}

void TimelineCommands::paste()
{
    if (const TextFocus focus = textFocus(); focus.editable) {
        if (focus.paste)
            focus.paste();
        return;
    }
    pasteCopiedClips(std::nullopt);
}

TimelineClip TimelineCommands::duplicatedClip(const TimelineClip &clip, double startTime,
                                              const QUuid &id)
{
    // Everything but the id and the start is carried over, including takes, trims, volume and
    // fades.
    TimelineClip copy = clip;
    copy.id = id;
    copy.startTime = startTime;
    return copy;
}

void TimelineCommands::pasteCopiedClips(std::optional<double> time)
{
    if (m_clipboardClips.empty())
        return;
    // Without a given time the paste goes to the playhead; duplicating passes a time of its own.
    const double at = time.value_or(m_player.playheadTime());
    if (!std::isfinite(at))
        return;
    // The earliest copied clip lands on the paste time and the others keep their distance from it:
    // clips copied from 4 s and 6 s and pasted at 10 s start at 10 s and 12 s.
    double base = m_clipboardClips.front().startTime;
    for (const TimelineClip &clip : m_clipboardClips)
        base = std::min(base, clip.startTime);
    Timeline timeline = m_document.timeline();
    timeline.clips.reserve(timeline.clips.size() + m_clipboardClips.size());
    // One fresh id for each copied clip, made up front because the same list later names the clips
    // that take priority in overlaps and the new selection.
    const std::vector<QUuid> pasted = freshUuids(m_clipboardClips.size());
    for (size_t i = 0; i < m_clipboardClips.size(); ++i) {
        const TimelineClip &clip = m_clipboardClips[i];
        timeline.clips.push_back(duplicatedClip(clip, at + (clip.startTime - base), pasted[i]));
    }
    TimelineEdits::sortByStart(timeline.clips.edit());
    resolveOverlapsOfKinds(timeline, pasted, QSet<QUuid>(pasted.begin(), pasted.end()));
    m_document.commit(std::move(timeline));
    // The list cannot be empty here, as an empty clipboard returned at the top, so back() is
    // valid.
    m_document.controller().setSelection(pasted, pasted.back());
}

void TimelineCommands::duplicateSelectedClips()
{
    if (textFocus().editable)
        return;
    std::vector<TimelineClip> clips = m_document.selectedClips();
    if (clips.empty())
        return;
    // The largest end is searched for because the clip that starts last need not end last. With
    // ends at 7 s and 5 s the copies begin at 7.1 s.
    double latestEnd = clips.front().endTime();
    for (const TimelineClip &clip : clips)
        latestEnd = std::max(latestEnd, clip.endTime());
    // Duplicating replaces the clipboard, so a later paste inserts these clips again.
    m_clipboardClips = std::move(clips);
    pasteCopiedClips(latestEnd + kDuplicateSpacing);
}

void TimelineCommands::tightenSilences()
{
    Timeline timeline = m_document.timeline();
    // Restricted to generated clips, as in addBreathingRoom; imported media is not the target of
    // either command.
    timeline.tightenSilences(0.5, 0.2, TimelineClip::Kind::generated);
    m_document.commit(std::move(timeline));
}

void TimelineCommands::addBreathingRoom()
{
    Timeline timeline = m_document.timeline();
    timeline.addBreathingRoom(0.3, TimelineClip::Kind::generated);
    m_document.commit(std::move(timeline));
}

void TimelineCommands::nudgeSelectedGap(double delta)
{
    TimelineEditingController &controller = m_document.controller();
    const std::optional<TimelineGap> gap = controller.selectedGap();
    // A gap with no clip after it has nothing to push, so it cannot be nudged.
    if (!gap || !gap->afterClipID || !std::isfinite(delta))
        return;
    const TimelineClip *after = m_document.find(*gap->afterClipID);
    if (!after)
        return;
    const double width = gap->endTime - gap->startTime;
    const TimelineClip::Kind kind = after->kind;
    // The small tolerance keeps the clip after the gap, and others starting practically with it,
    // inside the comparison below despite rounding.
    const double from = after->startTime - kGapNudgeTolerance;
    // The gap can close but not turn negative: a width of 0.5 and a delta of -2 give max(-1.5, 0)
    // - 0.5 = -0.5, so the clips move just far enough to meet.
    const double d = std::max(delta + width, 0.0) - width;
    Timeline timeline = m_document.timeline();
    for (TimelineClip &clip : timeline.clips) {
        // Later clips of the same kind all move by the same amount, which keeps the gaps between
        // them; the other kind stays put.
        if (clip.kind == kind && clip.startTime >= from)
            clip.startTime += d;
    }
    m_document.commit(std::move(timeline));
    // The selection gets the new end time, so the next nudge measures the width from where the
    // clips are now.
    controller.setSelectedGap(
        TimelineGap{gap->beforeClipID, gap->afterClipID, gap->startTime, gap->endTime + d});
}

void TimelineCommands::splitAtPlayhead()
{
    const double playhead = m_player.playheadTime();
    // With nothing selected every clip is a candidate, and the first match in list order is split.
    const QSet<QUuid> candidates = m_document.selectedIDs();
    const std::vector<TimelineClip> &clips = m_document.timeline().clips;
    std::optional<size_t> index;
    for (size_t i = 0; i < clips.size(); ++i) {
        const TimelineClip &clip = clips[i];
        if (!candidates.isEmpty() && !candidates.contains(clip.id))
            continue;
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
    Timeline timeline = m_document.timeline();
    TimelineClip &left = timeline.clips[*index];
    // Converts the playhead from timeline time to a position in the take. A clip starting at 10 s
    // with an in point of 2 s, split at 13 s, is cut at 5 s: the left part plays 2 to 5 and the
    // right part goes on from 5.
    const double splitPoint = playhead - left.startTime + left.inPointSeconds;
    // Copied before the left part is changed, so the right part keeps the original out point and
    // fade-out while the left keeps the in point and fade-in. The fades at the cut are set to 0.
    TimelineClip right = left;
    right.id = QUuid::createUuid();
    right.startTime = playhead;
    right.inPointSeconds = splitPoint;
    right.fadeInSeconds = 0;
    left.outPointSeconds = splitPoint;
    left.fadeOutSeconds = 0;
    // Kept apart because right is moved into the list on the next line. That insertion may also
    // invalidate the reference left, which is not used after it.
    const QUuid rightID = right.id;
    timeline.clips.insert(timeline.clips.begin() + std::ptrdiff_t(*index) + 1, std::move(right));
    m_document.commit(std::move(timeline));
    m_document.controller().selectOnly(rightID);
}

void TimelineCommands::deleteSelectedClips()
{
    TimelineEditingController &controller = m_document.controller();
    const auto &selected = controller.selectedClipIDs();
    if (selected.empty())
        return;
    const QSet<QUuid> ids(selected.begin(), selected.end());
    // One pass parts the clips; each is copied once, to the side it goes.
    Timeline timeline = m_document.timelineWithoutClips();
    const std::vector<TimelineClip> &clips = m_document.timeline().clips;
    std::vector<TimelineClip> deleted;
    deleted.reserve(selected.size());
    std::vector<TimelineClip> &kept = timeline.clips.edit();
    kept.reserve(clips.size());
    // Both lists keep the order of the timeline.
    for (const TimelineClip &clip : clips)
        (ids.contains(clip.id) ? deleted : kept).push_back(clip);
    // Happens when the selected ids match no clip on the timeline; neither an undo step nor a
    // selection change follows.
    if (deleted.empty())
        return;
    // The removed clips are passed along because the timeline copy no longer holds them.
    if (controller.rippleMode())
        TimelineEdits::rippleDelete(timeline, deleted);
    m_document.commit(std::move(timeline));
    controller.clearSelection();
}

void TimelineCommands::generateAnotherTakeForSelectedClip()
{
    const std::optional<QUuid> id = m_document.controller().selectedClipID();
    const TimelineClip *selected = id ? m_document.find(*id) : nullptr;
    if (!selected || !selected->canGenerateAnotherTake())
        return;
    // A copy, so that the selection change and the callbacks below do not depend on a pointer into
    // the document.
    const TimelineClip clip = *selected;
    // Both callbacks are optional. Without isStale, no clip counts as out of sync.
    if (m_takes.isStale && m_takes.isStale(clip)) {
        m_toasts.show(
            Toast(ToastType::info, QStringLiteral("Clip is out of sync. Regenerate it first."), 3));
        return;
    }
    m_document.controller().selectOnly(clip.id);
    if (m_takes.onGenerateAnotherTake)
        m_takes.onGenerateAnotherTake(clip);
}

void TimelineCommands::addMarker(double time)
{
    if (!std::isfinite(time))
        return;
    Timeline timeline = m_document.timeline();
    // A second marker at a time that has one (M pressed twice at one playhead) would become an
    // empty chapter: times are compared to the millisecond a chapter keeps.
    const auto millisecond = [](double seconds) { return std::llround(seconds * 1000); };
    if (std::any_of(timeline.markers.begin(), timeline.markers.end(),
                    [&](const TimelineMarker &marker) {
                        return millisecond(marker.time) == millisecond(time);
                    }))
        return;
    // The number comes from the count of markers and not from the place in time: with three
    // markers present the new one is "Chapter 4", even if it lands first after the sort.
    timeline.markers.push_back(TimelineMarker{
        QUuid::createUuid(), QStringLiteral("Chapter %1").arg(timeline.markers.size() + 1), time});
    std::stable_sort(
        timeline.markers.begin(), timeline.markers.end(),
        [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    m_document.commit(std::move(timeline));
}

void TimelineCommands::toggleMute(const QUuid &clipID)
{
    // Muting a clip that belongs to the selection acts on the whole selection; a clip outside it
    // is toggled alone and the selection stays.
    if (m_document.controller().isSelected(clipID))
        toggleMuteOf(m_document.selectedIDs());
    else
        toggleMuteOf({clipID});
}

void TimelineCommands::toggleMuteOfSelection()
{
    toggleMuteOf(m_document.selectedIDs());
}

// A mixed set is first muted as a whole. With one of three clips muted, the first call mutes all
// three and the second unmutes them.
void TimelineCommands::toggleMuteOf(const QSet<QUuid> &targets)
{
    bool any = false;
    bool allMuted = true;
    for (const TimelineClip &clip : m_document.timeline().clips) {
        if (targets.contains(clip.id)) {
            any = true;
            allMuted = allMuted && clip.isMuted;
        }
    }
    if (!any)
        return;
    Timeline timeline = m_document.timeline();
    for (TimelineClip &clip : timeline.clips) {
        if (targets.contains(clip.id))
            clip.isMuted = !allMuted;
    }
    m_document.commit(std::move(timeline));
}

void TimelineCommands::editSelectedClips(const std::function<void(TimelineClip &)> &change)
{
    // All selected clips change in one copy and one commit, so a single undo takes the edit back
    // for the whole selection. If no selected clip is on the timeline, nothing is committed.
    const QSet<QUuid> selected = m_document.selectedIDs();
    Timeline timeline = m_document.timeline();
    bool any = false;
    for (TimelineClip &clip : timeline.clips) {
        if (selected.contains(clip.id)) {
            change(clip);
            any = true;
        }
    }
    if (any)
        m_document.commit(std::move(timeline));
}

void TimelineCommands::setSelectedClipsVolume(double gain)
{
    editSelectedClips([gain](TimelineClip &clip) { clip.volume = gain; });
}

void TimelineCommands::setSelectedClipsFadeIn(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeInSeconds = seconds; });
}

void TimelineCommands::setSelectedClipsFadeOut(double seconds)
{
    editSelectedClips([seconds](TimelineClip &clip) { clip.fadeOutSeconds = seconds; });
}

void TimelineCommands::undo()
{
    TimelineEditingController &controller = m_document.controller();
    // The restored timeline goes through write, since commit would record the undo itself as a new
    // step. The current timeline is handed to the controller in exchange; redo works the same way.
    if (m_document.binding() && controller.canUndo())
        m_document.write(controller.undo(m_document.timeline()));
}

void TimelineCommands::redo()
{
    TimelineEditingController &controller = m_document.controller();
    if (m_document.binding() && controller.canRedo())
        m_document.write(controller.redo(m_document.timeline()));
}

void TimelineCommands::selectPreviousTake(const QUuid &clipID)
{
    cycleTake(clipID, false);
}

void TimelineCommands::selectNextTake(const QUuid &clipID)
{
    cycleTake(clipID, true);
}

void TimelineCommands::cycleTake(const QUuid &clipID, bool forward)
{
    const TimelineClip *clip = m_document.find(clipID);
    if (!clip || clip->takes.size() < 2)
        return;
    m_document.controller().selectOnly(clipID);
    Timeline timeline = m_document.timeline();
    // The index is used without a check because find() above already located the clip in the same
    // document.
    TimelineClip &changed = timeline.clips[*TimelineEdits::indexOfClip(timeline, clipID)];
    if (forward)
        changed.selectNextTake();
    else
        changed.selectPreviousTake();
    m_document.commit(std::move(timeline));
}

// Returns whether the clip was found, not whether the change altered it. With recordUndo false the
// result is written without an undo step of its own.
bool TimelineCommands::editClip(const QUuid &clipID,
                                const std::function<void(TimelineClip &)> &change, bool recordUndo)
{
    if (!m_document.binding())
        return false;
    Timeline timeline = m_document.timeline();
    const std::optional<size_t> index = TimelineEdits::indexOfClip(timeline, clipID);
    if (!index)
        return false;
    change(timeline.clips[*index]);
    if (recordUndo)
        m_document.commit(std::move(timeline));
    else
        m_document.write(std::move(timeline));
    return true;
}

bool TimelineCommands::renameMarker(const QUuid &markerID, const QString &name)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.name = name;
    });
}

// Takes any finite time as given; the clamp to the timeline's length for a drag is in
// MarkerStripRules::movedTime.
bool TimelineCommands::moveMarker(const QUuid &markerID, double time)
{
    if (!std::isfinite(time))
        return false;
    return editMarker(markerID, [&](std::vector<TimelineMarker> &, TimelineMarker &marker) {
        marker.time = time;
    });
}

bool TimelineCommands::removeMarker(const QUuid &markerID)
{
    return editMarker(markerID, [&](std::vector<TimelineMarker> &markers, TimelineMarker &marker) {
        // The marker is a reference into this very list, so its address gives its index: 2 for the
        // third marker. The reference must not be used after the erase.
        markers.erase(markers.begin() + (&marker - markers.data()));
    });
}

// The stored list keeps its order: the strip sorts a copy for showing.
bool TimelineCommands::editMarker(
    const QUuid &markerID,
    const std::function<void(std::vector<TimelineMarker> &, TimelineMarker &)> &edit)
{
    if (!m_document.binding())
        return false;
    Timeline timeline = m_document.timeline();
    const auto found =
        std::find_if(timeline.markers.begin(), timeline.markers.end(),
                     [&](const TimelineMarker &marker) { return marker.id == markerID; });
    if (found == timeline.markers.end())
        return false;
    // The edit receives the list as well as the marker so that removal can share this lookup.
    // After it runs, found may no longer be valid.
    edit(timeline.markers, *found);
    m_document.commit(std::move(timeline));
    return true;
}

void TimelineCommands::resolveOverlaps(TimelineClip::Kind kind, const QSet<QUuid> &prioritized)
{
    Timeline timeline = m_document.timeline();
    TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    // Written without an undo step, and just when the resolution moved or changed something, so a
    // timeline without overlaps causes no write.
    if (!(timeline == m_document.timeline()))
        m_document.write(std::move(timeline));
}

} // namespace quenla
