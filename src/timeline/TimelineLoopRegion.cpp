/*
 * Turns two loop points given in either order into an ordered, clamped region, or into nothing
 * when they cannot form one.
 */
#include "timeline/TimelineLoopRegion.h"

#include <algorithm>
#include <cmath>

namespace quenla {

std::optional<TimelineLoopRegion> TimelineLoopRegion::validated(std::optional<double> inPoint,
                                                                std::optional<double> outPoint,
                                                                double duration)
{
    if (!inPoint || !outPoint || !std::isfinite(*inPoint) || !std::isfinite(*outPoint))
        return std::nullopt;
    if (!std::isfinite(duration) || duration <= 0)
        return std::nullopt;
    const double start = std::max(0.0, std::min(*inPoint, *outPoint));
    const double end = std::min(std::max(*inPoint, *outPoint), duration);
    // Also catches points beyond the timeline: 7 and 9 on 5 seconds give start 7, end 5.
    if (end - start < 0.05)
        return std::nullopt;
    return TimelineLoopRegion{start, end};
}

} // namespace quenla
