// The drag, trim, marquee, scrub and pinch gestures of the timeline editor.
#include "workspace/timeline/TimelineEditor.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// Turns pointer gestures into previews, selection, playhead moves, zoom and, at their end,
// timeline edits. Drag and trim work in two stages: the update methods only store the gesture's
// state in members and emit changed, and the commit methods work out the final timeline, hand it
// to commitEdit and clear that state. Horizontal positions and times are converted with
// m_pixelsPerSecond, which the pinch changes.
constexpr double kDragDeadZone = 0.001;
constexpr double kRippleTolerance = 0.0001;

} // namespace

// A selected clip takes along the selected clips of its kind, while selected clips of the other
// kind stay behind. An unselected clip moves alone.
QSet<QUuid> TimelineEditor::effectiveMovingClipIDs(const QUuid &clipID,
                                                   TimelineClip::Kind kind) const
{
    if (m_controller.isSelected(clipID)) {
        const auto &ids = m_controller.selectedClipIDs();
        const QSet<QUuid> selected(ids.begin(), ids.end());
        QSet<QUuid> moving;
        for (const TimelineClip &clip : m_script.timeline.clips) {
            if (clip.kind == kind && selected.contains(clip.id))
                moving.insert(clip.id);
        }
        if (!moving.isEmpty())
            return moving;
    }
    return {clipID};
}

// Only the preview changes here; the clip keeps its stored start until commitDrag. An unselected
// clip first goes through the click rule, so the selection is settled before the movement is
// shown.
void TimelineEditor::dragUpdate(const QUuid &clipID, double delta)
{
    if (!findClip(clipID) || !std::isfinite(delta))
        return;
    if (!m_controller.isSelected(clipID))
        applyClickRule(clipID);
    m_activeDragClipID = clipID;
    m_activeDragDelta = delta;
    emit changed(Aspect::drag);
}

void TimelineEditor::commitDrag(const QUuid &clipID, double delta)
{
    // Clears the preview on every way out, including a drag that ends without an edit. As it runs
    // last, the moved clips are already committed when the preview goes.
    auto idle = qScopeGuard([this] {
        if (!m_activeDragClipID && m_activeDragDelta == 0)
            return;
        m_activeDragClipID.reset();
        m_activeDragDelta = 0;
        emit changed(Aspect::drag);
    });
    const TimelineClip *dragged = findClip(clipID);
    if (!dragged || !std::isfinite(delta))
        return;
    const TimelineClip::Kind kind = dragged->kind;
    const double anchorStart = dragged->startTime;
    const QSet<QUuid> moving = effectiveMovingClipIDs(clipID, kind);

    std::optional<double> earliest;
    // Snap targets are the timeline's start, the playhead and both edges of every clip that stays,
    // of either kind. The moving clips are left out, or the group would snap to its own old place.
    std::vector<double> targets{0, m_player.playheadTime()};
    targets.reserve(2 + 2 * m_script.timeline.clips.size());
    for (const TimelineClip &clip : m_script.timeline.clips) {
        if (moving.contains(clip.id)) {
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
        } else {
            targets.push_back(clip.startTime);
            targets.push_back(clip.endTime());
        }
    }
    // The snap distance is in pixels and is converted to seconds, so it feels the same at every
    // zoom: 8 px at 100 px per second would be 0.08 s.
    delta = TimelineEdits::snappedDelta(delta, anchorStart, earliest.value_or(anchorStart), targets,
                                        TimelineGeometry::snapDistance / m_pixelsPerSecond);
    // Checked after snapping, so a drag that snaps back to where it began makes no edit and no
    // undo step.
    if (std::abs(delta) <= kDragDeadZone)
        return;

    Timeline timeline = m_script.timeline;
    for (TimelineClip &clip : timeline.clips) {
        if (moving.contains(clip.id))
            clip.startTime += delta;
    }
    TimelineEdits::resolveOverlaps(timeline, kind, moving);
    commitEdit(std::move(timeline));
}

void TimelineEditor::previewTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple)
{
    const TimelineClip *clip = findClip(clipID);
    if (!clip)
        return;
    const bool effectiveRipple = ripple || m_controller.rippleMode();
    // The first call for a clip and edge keeps the clip and timeline as baseline; later calls
    // replace only the delta and ripple flag. The delta thus counts from the start of the gesture
    // and does not add up from call to call.
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge) {
        m_activeTrim->delta = delta;
        m_activeTrim->ripple = effectiveRipple;
    } else {
        m_activeTrim = ActiveTrim{clipID, edge, *clip, m_script.timeline, delta, effectiveRipple};
    }
    emit changed(Aspect::trim);
}

TimelineClip TimelineEditor::trimmedClipPreview(const ActiveTrim &trim)
{
    return TimelineEdits::trimmedClip(trim.baselineClip, trim.edge, trim.delta);
}

void TimelineEditor::commitTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple)
{
    std::optional<ActiveTrim> trim;
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge)
        trim = std::move(m_activeTrim);
    const bool wasTrimming = m_activeTrim.has_value() || trim.has_value();
    // Moving the value out leaves the optional engaged, so the reset is what really ends the
    // preview. It also drops a preview that belonged to another clip or edge.
    m_activeTrim.reset();
    auto idle = qScopeGuard([this, wasTrimming] {
        if (wasTrimming)
            emit changed(Aspect::trim);
    });

    const TimelineClip *current = findClip(clipID);
    if (!current)
        return;
    // A commit without a matching preview uses the clip as it is now for its baseline.
    if (!trim)
        trim = ActiveTrim{clipID, edge, *current, m_script.timeline, 0, false};
    trim->delta = delta;
    trim->ripple = ripple || m_controller.rippleMode();
    const TimelineClip trimmed = trimmedClipPreview(*trim);
    if (trimmed == trim->baselineClip)
        return;

    // The trim lands on the timeline as it is now, so a take, a marker or an inspector edit made
    // while the edge was held survives it. Its undo step is the timeline before the commit: the
    // one from before the gesture unless something else changed it meanwhile.
    Timeline timeline = m_script.timeline;
    const size_t index = *TimelineEdits::indexOfClip(timeline, clipID);
    TimelineClip &clip = timeline.clips[index];
    const double oldEnd = clip.endTime();
    clip.startTime = trimmed.startTime;
    clip.inPointSeconds = trimmed.inPointSeconds;
    clip.outPointSeconds = trimmed.outPointSeconds;
    const TimelineClip::Kind kind = clip.kind;
    // How far the clip's end moved, measured on the current timeline. If the end goes from 8 to
    // 7.5 the shift is -0.5, and with ripple a clip of the same kind starting at 8 moves to 7.5.
    // Trimming the leading edge does not ripple.
    const double shift = clip.endTime() - oldEnd;

    if (trim->ripple && edge == TrimEdge::trailing && std::abs(shift) > kRippleTolerance) {
        for (TimelineClip &other : timeline.clips) {
            if (other.id != clipID && other.kind == kind &&
                other.startTime >= oldEnd - kRippleTolerance)
                other.startTime += shift;
        }
    }
    TimelineEdits::resolveOverlaps(timeline, kind, {clipID});
    commitEdit(std::move(timeline));
}

void TimelineEditor::resolveOverlaps(TimelineClip::Kind kind, const QSet<QUuid> &prioritized)
{
    Timeline timeline = m_script.timeline;
    TimelineEdits::resolveOverlaps(timeline, kind, prioritized);
    // Written without an undo step, and only when resolving changed something.
    if (!(timeline == m_script.timeline))
        writeTimeline(std::move(timeline));
}

// ---- Lane and ruler gestures

void TimelineEditor::marqueeUpdate(TimelineClip::Kind kind, double startX, double currentX)
{
    m_marqueeSelection = MarqueeSelection{kind, startX, currentX};
    updateMarqueeSelection(kind, startX, currentX);
    emit changed(Aspect::marquee);
}

void TimelineEditor::marqueeEnd(TimelineClip::Kind kind, double startX, double currentX)
{
    updateMarqueeSelection(kind, startX, currentX);
    m_marqueeSelection.reset();
    emit changed(Aspect::marquee);
}

void TimelineEditor::updateMarqueeSelection(TimelineClip::Kind kind, double startX, double endX)
{
    // The pointer may move left of where it started, so the two ends are put in order first. A
    // marquee that hits nothing empties the selection.
    const std::vector<QUuid> hits = TimelineEdits::marqueeHits(
        m_script.timeline, kind, std::min(startX, endX), std::max(startX, endX), m_pixelsPerSecond);
    std::optional<QUuid> primary;
    if (!hits.empty())
        primary = hits.back();
    m_controller.setSelection(hits, primary);
}

void TimelineEditor::scrubTo(double x)
{
    m_player.seek(TimelineGeometry::timeForX(x, m_pixelsPerSecond));
}

void TimelineEditor::laneTap(double x)
{
    m_player.seek(TimelineGeometry::timeForX(x, m_pixelsPerSecond));
    m_controller.clearSelection();
}

void TimelineEditor::gapTap(const TimelineGap &gap)
{
    m_controller.clearSelection();
    m_controller.setSelectedGap(gap);
}

void TimelineEditor::pinchChanged(double magnification)
{
    // The magnification counts from the start of the pinch, so it is applied to the zoom held
    // then. From 100 px per second, 1.5 and then 2 ask for 150 and 200, not 300. pinchEnded must
    // clear the baseline, or the next pinch would start from the old zoom.
    if (!m_pinchBaseline)
        m_pinchBaseline = m_pixelsPerSecond;
    setPixelsPerSecond(magnification * *m_pinchBaseline);
}

void TimelineEditor::pinchEnded()
{
    m_pinchBaseline.reset();
}

} // namespace quenla
