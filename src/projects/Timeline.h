#pragma once

#include "foundation/Json.h"
#include "foundation/SharedVector.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"
#include "projects/TimelineMarker.h"

#include <QUuid>

#include <optional>
#include <type_traits>
#include <vector>

namespace quenla {

class JsonBytesWriter;

// The silence between two consecutive clips of one kind; derived, never stored.
struct TimelineGap {
    std::optional<QUuid> beforeClipID;
    std::optional<QUuid> afterClipID;
    double startTime = 0;
    double endTime = 0;

    bool operator==(const TimelineGap &) const = default;
};

// The clips, markers and media lanes of one script. Clips are kept in no particular time order.
// A copy of a timeline shares its clips until one of the two changes them.
struct Timeline {
    SharedVector<TimelineClip> clips;
    std::vector<TimelineMarker> markers;
    std::vector<MediaLane> mediaLanes;

    bool operator==(const Timeline &) const = default;

    // Gaps longer than a millisecond between consecutive clips of `kind` in start order, each
    // measured from the previous clip's end.
    std::vector<TimelineGap> gaps(TimelineClip::Kind kind) const;
    // The gap between two clips of one kind that follow each other in start order, if there is
    // one: what gaps() lists for each such pair.
    static std::optional<TimelineGap> gapBetween(const TimelineClip &before,
                                                 const TimelineClip &after);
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
// The bytes of the tree coder, written straight (a timeline is most of a project file).
void writeJson(JsonBytesWriter &writer, const Timeline &timeline);
// Reads a timeline's text without building a tree; nothing for whatever the tree decoder must
// judge (an unknown key, a legacy single-take clip, any fault).
std::optional<Timeline> readJsonFast(const QByteArray &data, std::type_identity<Timeline>);
// The data coders of a timeline go through the two above; the tree decoder reads what the fast
// reader leaves, so both give the tree coders' bytes, values and errors.
template <> QByteArray encodeJsonData<Timeline>(const Timeline &timeline, JsonFormat format);
template <> Timeline decodeJsonData<Timeline>(const QByteArray &data);

} // namespace quenla
