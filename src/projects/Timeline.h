#pragma once

#include "foundation/Json.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"
#include "projects/TimelineMarker.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The silence between two consecutive clips of one kind; derived, never stored.
struct TimelineGap {
    std::optional<QUuid> beforeClipID;
    std::optional<QUuid> afterClipID;
    double startTime = 0;
    double endTime = 0;

    bool operator==(const TimelineGap &) const = default;
};

// The clips, markers and media lanes of one script. Clips are kept in no particular time order.
struct Timeline {
    std::vector<TimelineClip> clips;
    std::vector<TimelineMarker> markers;
    std::vector<MediaLane> mediaLanes;

    bool operator==(const Timeline &) const = default;

    // Gaps longer than a millisecond between consecutive clips of `kind` in start order, each
    // measured from the previous clip's end.
    std::vector<TimelineGap> gaps(TimelineClip::Kind kind) const;
    // Every gap longer than `threshold` becomes `target` long; later clips of the kind move with
    // it.
    void tightenSilences(double threshold, double target, TimelineClip::Kind kind);
    // Every gap (or overlap) shorter than `minimumGap` becomes `minimumGap` long.
    void addBreathingRoom(double minimumGap, TimelineClip::Kind kind);
    // The latest end time of any clip; 0 without clips.
    double totalDuration() const;
};

// Writes all three lists; reads each as empty when missing.
QJsonValue toJson(const Timeline &timeline);
template <> Timeline fromJson<Timeline>(const QJsonValue &json);

} // namespace quenla
