#pragma once

#include <optional>

namespace quenla {

// A loop span of the timeline in seconds: from `inPoint` (inclusive) to `outPoint` (exclusive).
struct TimelineLoopRegion {
    double inPoint = 0;
    double outPoint = 0;

    bool operator==(const TimelineLoopRegion &) const = default;

    // The region the two points describe on a timeline of `duration` seconds: ordered, raised to
    // 0, lowered to the duration, and at least 0.05 s long. Nothing when a point is missing or not
    // finite, or the duration is not finite and above 0.
    static std::optional<TimelineLoopRegion>
    validated(std::optional<double> inPoint, std::optional<double> outPoint, double duration);
};

} // namespace quenla
