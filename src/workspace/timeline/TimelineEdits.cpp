#include "workspace/timeline/TimelineEdits.h"

#include "workspace/timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quenla::TimelineEdits {

namespace {

constexpr double kSameStart = 1e-4;
constexpr double kShortestClip = 0.05;
constexpr double kTakeEndTolerance = 0.0001;
constexpr double kMergeTolerance = 0.0001;

} // namespace

void resolveOverlaps(Timeline &timeline, TimelineClip::Kind kind, const QSet<QUuid> &prioritized)
{
    std::vector<TimelineClip> &clips = timeline.clips.edit();
    std::vector<size_t> order;
    order.reserve(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].kind == kind)
            order.push_back(i);
    }
    if (order.size() < 2)
        return;

    // Start order first (stable, so equal starts keep array order); then each run of starts
    // lying within 1e-4 s of their neighbours is put in its final order: prioritised clips first,
    // each side in array order. Comparing with the tolerance inside the sort itself would not be a
    // strict weak order once such a run spans more than 1e-4 s.
    std::stable_sort(order.begin(), order.end(), [&clips](size_t a, size_t b) {
        return clips[a].startTime < clips[b].startTime;
    });
    size_t runStart = 0;
    for (size_t i = 1; i <= order.size(); ++i) {
        const bool runEnds =
            i == order.size() ||
            std::abs(clips[order[i]].startTime - clips[order[i - 1]].startTime) > kSameStart;
        if (!runEnds)
            continue;
        if (i - runStart > 1) {
            const auto first = order.begin() + std::ptrdiff_t(runStart);
            const auto last = order.begin() + std::ptrdiff_t(i);
            std::sort(first, last);
            std::stable_partition(
                first, last, [&](size_t index) { return prioritized.contains(clips[index].id); });
        }
        runStart = i;
    }

    double previousEnd = clips[order.front()].endTime();
    for (size_t i = 1; i < order.size(); ++i) {
        TimelineClip &current = clips[order[i]];
        if (current.startTime < previousEnd)
            current.startTime = previousEnd;
        previousEnd = current.endTime();
    }
}

TimelineClip trimmedClip(const TimelineClip &baseline, TrimEdge edge, double delta)
{
    TimelineClip clip = baseline;
    const double duration = baseline.activeTake().durationSeconds;
    const double effectiveOut = baseline.effectiveOutPoint();
    const double length = baseline.usedLength();
    if (!std::isfinite(delta))
        return clip;
    if (edge == TrimEdge::trailing) {
        const double room = std::max(0.0, duration - effectiveOut);
        const double lowest = length - kShortestClip >= 0 ? -(length - kShortestClip) : 0;
        const double d = std::min(room, std::max(delta, lowest));
        const double out = effectiveOut + d;
        clip.outPointSeconds = std::abs(out - duration) < kTakeEndTolerance ? 0 : out;
    } else {
        const double most = std::max(0.0, effectiveOut - baseline.inPointSeconds - kShortestClip);
        const double d =
            std::min(most, std::max(delta, -std::min(baseline.startTime, baseline.inPointSeconds)));
        clip.startTime += d;
        clip.inPointSeconds += d;
    }
    return clip;
}

double snappedDelta(double delta, double anchorStart, double earliestStart,
                    const std::vector<double> &targets, double threshold)
{
    const double floor = -earliestStart;
    delta = std::max(delta, floor);
    const double proposed = anchorStart + delta;
    for (double target : targets) {
        if (std::abs(proposed - target) < threshold) {
            delta = target - anchorStart;
            break;
        }
    }
    // A snap of the dragged clip onto 0 must not carry an earlier clip of the set before 0.
    return std::max(delta, floor);
}

std::vector<QUuid> marqueeHits(const Timeline &timeline, TimelineClip::Kind kind, double lo,
                               double hi, double pixelsPerSecond)
{
    std::vector<QUuid> hits;
    for (const TimelineClip &clip : timeline.clips) {
        if (clip.kind != kind)
            continue;
        const double x = TimelineGeometry::xForTime(clip.startTime, pixelsPerSecond);
        const double w = clip.usedLength() * pixelsPerSecond;
        const double right = x + std::max(w, TimelineGeometry::minimumHitWidth);
        if (lo <= right && x <= hi)
            hits.push_back(clip.id);
    }
    return hits;
}

std::vector<std::pair<double, double>> mergedIntervals(const std::vector<TimelineClip> &clips)
{
    std::vector<std::pair<double, double>> ranges;
    ranges.reserve(clips.size());
    for (const TimelineClip &clip : clips)
        ranges.emplace_back(clip.startTime, clip.endTime());
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto &range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + kMergeTolerance)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

void rippleDelete(Timeline &timeline, const std::vector<TimelineClip> &removed)
{
    for (const TimelineClip::Kind kind :
         {TimelineClip::Kind::generated, TimelineClip::Kind::imported}) {
        std::vector<TimelineClip> ofKind;
        std::copy_if(removed.begin(), removed.end(), std::back_inserter(ofKind),
                     [kind](const TimelineClip &clip) { return clip.kind == kind; });
        // Walking the merged ranges from the last back, a clip that one range moves lands past
        // the end of every earlier range (they are more than the slack apart), so each clip moves
        // by the lengths of all the ranges ending at or before its start: found by a binary
        // search in the running sums, not by a pass over the timeline per range.
        std::vector<double> thresholds;
        std::vector<double> lengthsBefore{0};
        for (const auto &[start, end] : mergedIntervals(ofKind)) {
            const double length = end - start;
            if (!(length > 0))
                continue;
            // A clip starting within the slack before the range's end would otherwise land just
            // before 0.
            thresholds.push_back(end - kMergeTolerance);
            lengthsBefore.push_back(lengthsBefore.back() + length);
        }
        if (thresholds.empty())
            continue;
        for (TimelineClip &clip : timeline.clips) {
            if (clip.kind != kind)
                continue;
            const auto passed =
                std::upper_bound(thresholds.begin(), thresholds.end(), clip.startTime) -
                thresholds.begin();
            if (passed > 0)
                clip.startTime = std::max(0.0, clip.startTime - lengthsBefore[size_t(passed)]);
        }
    }
}

std::optional<size_t> indexOfClip(const Timeline &timeline, const QUuid &id)
{
    for (size_t i = 0; i < timeline.clips.size(); ++i) {
        if (timeline.clips[i].id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<double> earliestStart(const Timeline &timeline, const QSet<QUuid> &ids)
{
    std::optional<double> earliest;
    for (const TimelineClip &clip : timeline.clips) {
        if (ids.contains(clip.id))
            earliest = std::min(earliest.value_or(clip.startTime), clip.startTime);
    }
    return earliest;
}

void moveClips(Timeline &timeline, const QSet<QUuid> &ids, double delta)
{
    for (TimelineClip &clip : timeline.clips) {
        if (ids.contains(clip.id))
            clip.startTime += delta;
    }
}

void sortByStart(std::vector<TimelineClip> &clips)
{
    std::stable_sort(clips.begin(), clips.end(), [](const TimelineClip &a, const TimelineClip &b) {
        return a.startTime < b.startTime;
    });
}

} // namespace quenla::TimelineEdits
