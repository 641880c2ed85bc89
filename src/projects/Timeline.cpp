/*
 * Finds the silences between clips of one kind, shortens or widens them, and codes timelines as
 * JSON. The editing methods sort positions rather than the clips, so the stored list keeps its
 * order and only start times change. Each walks the clips once in start order and carries the
 * shift gathered so far on to the later ones; clips of the other kind, markers and media lanes
 * stay where they are.
 */
#include "projects/Timeline.h"

#include "foundation/JsonBytesWriter.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {
// A gap must be longer than this to count; closer clips touch.
constexpr double kMinimumGapSeconds = 0.001;

// Positions into `clips` of the clips of one kind, by start time; equal starts keep list order.
std::vector<size_t> clipsInStartOrder(const std::vector<TimelineClip> &clips,
                                      TimelineClip::Kind kind)
{
    std::vector<size_t> order;
    order.reserve(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].kind == kind)
            order.push_back(i);
    }
    const auto earlier = [&](size_t a, size_t b) {
        return clips[a].startTime < clips[b].startTime;
    };
    // Clips are mostly stored in start order: a look costs less than a sort of a long timeline.
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::stable_sort(order.begin(), order.end(), earlier);
    return order;
}

bool isUsableLength(double seconds)
{
    // Refuses NaN and infinity too: they would spread through the shift into the start times.
    return std::isfinite(seconds) && seconds >= 0;
}
} // namespace

std::vector<TimelineGap> Timeline::gaps(TimelineClip::Kind kind) const
{
    const std::vector<size_t> order = clipsInStartOrder(clips, kind);
    std::vector<TimelineGap> result;
    result.reserve(order.size());
    for (size_t i = 1; i < order.size(); ++i) {
        if (const std::optional<TimelineGap> gap = gapBetween(clips[order[i - 1]], clips[order[i]]))
            result.push_back(*gap);
    }
    return result;
}

std::optional<TimelineGap> Timeline::gapBetween(const TimelineClip &before,
                                                const TimelineClip &after)
{
    const double start = before.endTime();
    // Overlapping clips give a negative difference and so no gap.
    if (after.startTime - start > kMinimumGapSeconds)
        return TimelineGap{before.id, after.id, start, after.startTime};
    return std::nullopt;
}

void Timeline::tightenSilences(double threshold, double target, TimelineClip::Kind kind)
{
    if (!isUsableLength(threshold) || !isUsableLength(target))
        return;
    const std::vector<size_t> order = clipsInStartOrder(clips, kind);
    double shift = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        TimelineClip &clip = clips[order[i]];
        // The previous clip has already moved, so this one takes the same shift before the gap is
        // measured; otherwise the gap would look longer than it was.
        clip.startTime -= shift;
        const double gap = clip.startTime - clips[order[i - 1]].endTime();
        if (gap > threshold) {
            // With threshold 1 and target 0.5, a clip at 4 after one ending at 1 has a gap of 3:
            // it moves to 1.5 and the shift becomes 2.5. A target above the threshold moves clips
            // later instead, as the difference is then negative.
            clip.startTime -= gap - target;
            shift += gap - target;
        }
    }
}

void Timeline::addBreathingRoom(double minimumGap, TimelineClip::Kind kind)
{
    if (!isUsableLength(minimumGap))
        return;
    const std::vector<size_t> order = clipsInStartOrder(clips, kind);
    double shift = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        TimelineClip &clip = clips[order[i]];
        clip.startTime += shift;
        const double gap = clip.startTime - clips[order[i - 1]].endTime();
        if (gap < minimumGap) {
            // An overlap is a negative gap: clips overlapping by 0.5 with a minimum of 0.25 are
            // pushed 0.75 apart, and every later clip of the kind moves at least as far. Gaps that
            // are long enough keep their length.
            clip.startTime += minimumGap - gap;
            shift += minimumGap - gap;
        }
    }
}

double Timeline::totalDuration() const
{
    // Starting from 0 keeps the result from going negative when clips end before the origin.
    double total = 0;
    for (const TimelineClip &clip : clips)
        total = std::max(total, clip.endTime());
    return total;
}

QJsonValue toJson(const Timeline &timeline)
{
    return JsonObjectWriter()
        .set(u"clips", timeline.clips.get())
        .set(u"markers", timeline.markers)
        .set(u"mediaLanes", timeline.mediaLanes);
}

void writeJson(JsonBytesWriter &writer, const Timeline &timeline)
{
    // The keys are written in sorted order, so a new list has to go in at its alphabetical place.
    writer.beginObject().key("clips");
    writeJsonArray(writer, timeline.clips.get());
    writer.key("markers");
    writeJsonArray(writer, timeline.markers);
    writer.key("mediaLanes");
    writeJsonArray(writer, timeline.mediaLanes);
    writer.endObject();
}

template <> Timeline fromJson<Timeline>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Timeline timeline;
    timeline.clips = reader.value<std::vector<TimelineClip>>(u"clips", {});
    timeline.markers = reader.value<std::vector<TimelineMarker>>(u"markers", {});
    timeline.mediaLanes = reader.value<std::vector<MediaLane>>(u"mediaLanes", {});
    return timeline;
}

} // namespace quenla
