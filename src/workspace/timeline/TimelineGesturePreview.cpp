/*
 * Keeps the state of a running drag, trim or marquee and turns its end into a document change.
 * Update calls store the gesture and notify, and const queries work out from that state what to
 * draw without touching the timeline. A finished drag or trim edits a copy of the timeline,
 * separates overlapping clips of that kind and commits the copy once. A marquee changes the
 * selection on each update and commits nothing.
 */
#include "workspace/timeline/TimelineGesturePreview.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineViewport.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenla {

namespace {

// In seconds, compared with the delta after snapping.
constexpr double kDragDeadZone = 0.001;
constexpr double kRippleTolerance = 0.0001;

} // namespace

TimelineGesturePreview::TimelineGesturePreview(TimelineDocument &document, TimelinePlayer &player,
                                               const TimelineViewport &viewport,
                                               TimelineNotify notify)
    : m_document(document)
    , m_player(player)
    , m_viewport(viewport)
    , m_notify(std::move(notify))
{
}

void TimelineGesturePreview::cancel()
{
    // Read before the resets, so that a cancel with no gesture running notifies nobody.
    const bool gestures = m_activeDragClipID || m_activeTrim || m_marqueeSelection;
    m_activeDragClipID.reset();
    m_activeDragDelta = 0;
    m_activeTrim.reset();
    m_marqueeSelection.reset();
    if (gestures)
        m_notify(TimelineAspect::drag | TimelineAspect::trim | TimelineAspect::marquee);
}

QHash<QUuid, double> TimelineGesturePreview::effectivePositions() const
{
    QHash<QUuid, double> positions;
    if (!m_activeDragClipID)
        return positions;
    const TimelineClip *dragged = m_document.find(*m_activeDragClipID);
    if (!dragged)
        return positions;
    const QSet<QUuid> moving = effectiveMovingClipIDs(dragged->id, dragged->kind);
    const std::optional<double> earliest =
        TimelineEdits::earliestStart(m_document.timeline(), moving);
    // One shift for the whole set keeps its spacing. With starts 2 and 5 and a delta of -3, the
    // shift is -2 and the clips show at 0 and 3. Snapping is not applied here, so the commit can
    // land slightly elsewhere.
    const double shift = std::max(m_activeDragDelta, -earliest.value_or(dragged->startTime));
    for (const TimelineClip &clip : m_document.timeline().clips) {
        if (moving.contains(clip.id))
            positions.insert(clip.id, clip.startTime + shift);
    }
    return positions;
}

TimelineClip TimelineGesturePreview::effectiveClip(const TimelineClip &clip) const
{
    // Built from the trim's baseline, not from the clip passed in. Clips that a ripple would move
    // come back unchanged.
    if (m_activeTrim && m_activeTrim->clipID == clip.id)
        return trimmedClipPreview(*m_activeTrim);
    return clip;
}

QSet<QUuid> TimelineGesturePreview::effectiveMovingClipIDs(const QUuid &clipID,
                                                           TimelineClip::Kind kind) const
{
    // The selection can span both kinds, but a drag carries only clips of the dragged clip's kind.
    if (m_document.controller().isSelected(clipID)) {
        const QSet<QUuid> selected = m_document.selectedIDs();
        QSet<QUuid> moving;
        for (const TimelineClip &clip : m_document.timeline().clips) {
            if (clip.kind == kind && selected.contains(clip.id))
                moving.insert(clip.id);
        }
        if (!moving.isEmpty())
            return moving;
    }
    return {clipID};
}

void TimelineGesturePreview::dragUpdate(const QUuid &clipID, double delta)
{
    if (!m_document.find(clipID) || !std::isfinite(delta))
        return;
    // The click rule runs first because effectiveMovingClipIDs reads the selection to decide which
    // clips move along.
    if (!m_document.controller().isSelected(clipID))
        m_document.applyClickRule(clipID);
    m_activeDragClipID = clipID;
    m_activeDragDelta = delta;
    m_notify(TimelineAspect::drag);
}

void TimelineGesturePreview::commitDrag(const QUuid &clipID, double delta)
{
    // Runs on every return path, so the drag ends even if the clip is gone or the move is too
    // small. After a successful move it runs once the commit has returned.
    auto idle = qScopeGuard([this] {
        if (!m_activeDragClipID && m_activeDragDelta == 0)
            return;
        m_activeDragClipID.reset();
        m_activeDragDelta = 0;
        m_notify(TimelineAspect::drag);
    });
    const TimelineClip *dragged = m_document.find(clipID);
    if (!dragged || !std::isfinite(delta))
        return;
    const TimelineClip::Kind kind = dragged->kind;
    const double anchorStart = dragged->startTime;
    const QSet<QUuid> moving = effectiveMovingClipIDs(clipID, kind);

    const std::vector<TimelineClip> &clips = m_document.timeline().clips;
    std::optional<double> earliest;
    // Order is priority: snappedDelta takes the first target in reach, not the nearest, so 0 beats
    // the playhead and the playhead beats clip edges.
    std::vector<double> targets{0, m_player.playheadTime()};
    targets.reserve(2 + 2 * clips.size());
    for (const TimelineClip &clip : clips) {
        if (moving.contains(clip.id)) {
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
        } else {
            // Clips of both kinds are targets. Moving clips are left out, or the dragged clip
            // would snap back to its own old start.
            targets.push_back(clip.startTime);
            targets.push_back(clip.endTime());
        }
    }
    // The reach is fixed on screen, so it shrinks in seconds as the zoom grows: 8 / 64 = 0.125 s
    // at 64 points per second. Only the dragged clip's start snaps, not its end.
    delta =
        TimelineEdits::snappedDelta(delta, anchorStart, earliest.value_or(anchorStart), targets,
                                    TimelineGeometry::snapDistance / m_viewport.pixelsPerSecond());
    if (std::abs(delta) <= kDragDeadZone)
        return;

    Timeline timeline = m_document.timeline();
    TimelineEdits::moveClips(timeline, moving, delta);
    // Moved clips win equal starts: a 2 s clip dropped at 4 onto another starting at 4 stays, and
    // the other goes to 6. Dropped inside a clip that starts earlier, it is itself pushed to that
    // clip's end.
    TimelineEdits::resolveOverlaps(timeline, kind, moving);
    m_document.commit(std::move(timeline));
}

void TimelineGesturePreview::previewTrim(const QUuid &clipID, TrimEdge edge, double delta,
                                         bool ripple)
{
    const TimelineClip *clip = m_document.find(clipID);
    if (!clip)
        return;
    const bool effectiveRipple = ripple || m_document.controller().rippleMode();
    // The baseline is captured once per clip and edge, so delta is the total since the gesture
    // began, not a step since the last update.
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge) {
        m_activeTrim->delta = delta;
        m_activeTrim->ripple = effectiveRipple;
    } else {
        m_activeTrim =
            ActiveTrim{clipID, edge, *clip, m_document.timeline(), delta, effectiveRipple};
    }
    m_notify(TimelineAspect::trim);
}

TimelineClip TimelineGesturePreview::trimmedClipPreview(const ActiveTrim &trim)
{
    // For a leading trim of -2 on a clip with start 3 and in point 1, the limit is -1, giving
    // start 2 and in point 0.
    return TimelineEdits::trimmedClip(trim.baselineClip, trim.edge, trim.delta);
}

void TimelineGesturePreview::commitTrim(const QUuid &clipID, TrimEdge edge, double delta,
                                        bool ripple)
{
    std::optional<ActiveTrim> trim;
    // Moving out of an optional leaves it engaged, so the reset below is still needed. A trim held
    // on another clip or edge is dropped unused.
    if (m_activeTrim && m_activeTrim->clipID == clipID && m_activeTrim->edge == edge)
        trim = std::move(m_activeTrim);
    const bool wasTrimming = m_activeTrim.has_value() || trim.has_value();
    m_activeTrim.reset();
    auto idle = qScopeGuard([this, wasTrimming] {
        if (wasTrimming)
            m_notify(TimelineAspect::trim);
    });

    const TimelineClip *current = m_document.find(clipID);
    if (!current)
        return;
    // Without a matching preview, the current clip serves as the baseline.
    if (!trim)
        trim = ActiveTrim{clipID, edge, *current, m_document.timeline(), 0, false};
    trim->delta = delta;
    trim->ripple = ripple || m_document.controller().rippleMode();
    const TimelineClip trimmed = trimmedClipPreview(*trim);
    if (trimmed == trim->baselineClip)
        return;

    // The trim lands on the timeline as it is now, so a take, a marker or an inspector edit made
    // while the edge was held survives it. Its undo step is the timeline before the commit: the
    // one from before the gesture unless something else changed it meanwhile.
    Timeline timeline = m_document.timeline();
    const size_t index = *TimelineEdits::indexOfClip(timeline, clipID);
    TimelineClip &clip = timeline.clips[index];
    // Must be read before the assignments below, which change what endTime returns.
    const double oldEnd = clip.endTime();
    clip.startTime = trimmed.startTime;
    clip.inPointSeconds = trimmed.inPointSeconds;
    clip.outPointSeconds = trimmed.outPointSeconds;
    const TimelineClip::Kind kind = clip.kind;
    const double shift = clip.endTime() - oldEnd;

    // A leading trim keeps the clip's end, so there is nothing to ripple. If a trailing trim moves
    // the end from 10 to 8, the shift is -2 and a clip at 10 goes to 8.
    if (trim->ripple && edge == TrimEdge::trailing && std::abs(shift) > kRippleTolerance) {
        for (TimelineClip &other : timeline.clips) {
            if (other.id != clipID && other.kind == kind &&
                other.startTime >= oldEnd - kRippleTolerance)
                other.startTime += shift;
        }
    }
    // A leading trim pulled back over an earlier clip is pushed right again, to that clip's end,
    // which also moves its own end later.
    TimelineEdits::resolveOverlaps(timeline, kind, {clipID});
    m_document.commit(std::move(timeline));
}

void TimelineGesturePreview::marqueeUpdate(TimelineClip::Kind kind, double startX, double currentX)
{
    m_marqueeSelection = MarqueeSelection{kind, startX, currentX};
    updateMarqueeSelection(kind, startX, currentX);
    m_notify(TimelineAspect::marquee);
}

void TimelineGesturePreview::marqueeEnd(TimelineClip::Kind kind, double startX, double currentX)
{
    // Selects once more with the final position, so an end without a prior update still selects.
    updateMarqueeSelection(kind, startX, currentX);
    m_marqueeSelection.reset();
    m_notify(TimelineAspect::marquee);
}

void TimelineGesturePreview::updateMarqueeSelection(TimelineClip::Kind kind, double startX,
                                                    double endX)
{
    // The pointer may run leftwards, while marqueeHits expects lo <= hi.
    const std::vector<QUuid> hits =
        TimelineEdits::marqueeHits(m_document.timeline(), kind, std::min(startX, endX),
                                   std::max(startX, endX), m_viewport.pixelsPerSecond());
    // The last hit in array order, which need not be the rightmost on the lane. Touching nothing
    // passes an empty selection with no primary.
    std::optional<QUuid> primary;
    if (!hits.empty())
        primary = hits.back();
    m_document.controller().setSelection(hits, primary);
}

void TimelineGesturePreview::scrubTo(double x)
{
    // At 64 points per second, x = 80 seeks to (80 - 16) / 64 = 1 s; any x left of the inset seeks
    // to 0.
    m_player.seek(TimelineGeometry::timeForX(x, m_viewport.pixelsPerSecond()));
}

void TimelineGesturePreview::laneTap(double x)
{
    scrubTo(x);
    m_document.controller().clearSelection();
}

void TimelineGesturePreview::gapTap(const TimelineGap &gap)
{
    // Unlike laneTap, this makes no seek.
    m_document.controller().clearSelection();
    m_document.controller().setSelectedGap(gap);
}

} // namespace quenla
