#pragma once

#include "projects/Timeline.h"
#include "workspace/timeline/ClipBlockInput.h"
#include "workspace/timeline/TimelineDocument.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quenla {

class TimelinePlayer;
class TimelineViewport;

// The pointer gestures on the lanes while they run, and what their end writes: a drag of clips
// (the selection of the dragged clip's kind, or the clip alone), a trim of one edge, a marquee
// that selects what it touches. The lanes draw the preview; the document changes once, at the
// end; a tap on the ruler or an empty lane seeks. Lane x coordinates put time t at x = 16 + t *
// pps.
class TimelineGesturePreview {
public:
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

    TimelineGesturePreview(TimelineDocument &document, TimelinePlayer &player,
                           const TimelineViewport &viewport, TimelineNotify notify);

    std::optional<QUuid> activeDragClipID() const { return m_activeDragClipID; }
    double activeDragDelta() const { return m_activeDragDelta; }
    const std::optional<ActiveTrim> &activeTrim() const { return m_activeTrim; }
    const std::optional<MarqueeSelection> &marqueeSelection() const { return m_marqueeSelection; }
    // Drops every gesture under way (they belong to the script that was shown), reported once.
    void cancel();

    // The live starts of the clips a drag moves; empty without a drag.
    QHash<QUuid, double> effectivePositions() const;
    // The clip as its running trim shows it.
    TimelineClip effectiveClip(const TimelineClip &clip) const;
    QSet<QUuid> effectiveMovingClipIDs(const QUuid &clipID, TimelineClip::Kind kind) const;

    void dragUpdate(const QUuid &clipID, double delta);
    // Applies the move, snapped to the playhead and the other clips' edges, and ends the drag.
    void commitDrag(const QUuid &clipID, double delta);
    void previewTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple);
    void commitTrim(const QUuid &clipID, TrimEdge edge, double delta, bool ripple);
    static TimelineClip trimmedClipPreview(const ActiveTrim &trim);

    void marqueeUpdate(TimelineClip::Kind kind, double startX, double currentX);
    void marqueeEnd(TimelineClip::Kind kind, double startX, double currentX);
    // The ruler and the empty lanes: a drag scrubs, a tap seeks and clears the selection.
    void scrubTo(double x);
    void laneTap(double x);
    void gapTap(const TimelineGap &gap);

private:
    void updateMarqueeSelection(TimelineClip::Kind kind, double startX, double endX);

    TimelineDocument &m_document;
    TimelinePlayer &m_player;
    const TimelineViewport &m_viewport;
    TimelineNotify m_notify;
    std::optional<QUuid> m_activeDragClipID;
    double m_activeDragDelta = 0;
    std::optional<ActiveTrim> m_activeTrim;
    std::optional<MarqueeSelection> m_marqueeSelection;
};

} // namespace quenla
