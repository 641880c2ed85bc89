/*
 * Works out scroll offsets for zooming and for following the playhead. A zoom takes two steps:
 * planAnchor, with the old scale and offset, notes a time and its viewport x, and anchoredOffset
 * later solves for the offset that restores them at the new scale. Both that result and
 * followOffset's go through the same clamp.
 */
#include "workspace/timeline/TimelineScrollMath.h"

#include "workspace/timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>

namespace quenla::TimelineScrollMath {

namespace {

// Plus infinity goes to the far end, while minus infinity and NaN fail the comparison and give 0.
// A document narrower than the viewport has a maximum of 0 and cannot scroll.
double clampedOffset(double target, double documentWidth, double viewportWidth)
{
    const double maxOffset = std::max(documentWidth - viewportWidth, 0.0);
    // A target that is not a number scrolls to the start rather than nowhere.
    if (!std::isfinite(target))
        return target > 0 ? maxOffset : 0;
    return std::max(std::min(maxOffset, target), 0.0);
}

} // namespace

std::optional<AnchorPlan> planAnchor(double anchorTime, double oldPPS, double /*newPPS*/,
                                     double offset, double viewportWidth)
{
    if (!(viewportWidth > 0))
        return std::nullopt;
    // At 50 pixels per second, 10 s lies at x 516; with an offset of 300 it shows at 216 and is
    // kept there.
    const double onScreen = TimelineGeometry::xForTime(anchorTime, oldPPS) - offset;
    if (onScreen >= 0 && onScreen <= viewportWidth)
        return AnchorPlan{anchorTime, onScreen};
    const double centre = viewportWidth / 2;
    // The inverse of xForTime at the viewport's centre. In the same example with an offset of 1000
    // and a viewport of 800, the centre 400 stands for (400 + 1000 - 16) / 50 = 27.68 s.
    return AnchorPlan{(centre + offset - TimelineGeometry::leftInset) / oldPPS, centre};
}

double anchoredOffset(const AnchorPlan &plan, double newPPS, double documentWidth,
                      double viewportWidth)
{
    const double target = TimelineGeometry::xForTime(plan.time, newPPS) - plan.screenX;
    return clampedOffset(target, documentWidth, viewportWidth);
}

std::optional<double> followOffset(double playheadTime, double pixelsPerSecond, double offset,
                                   double viewportWidth, double documentWidth)
{
    if (!(viewportWidth > 0))
        return std::nullopt;
    const double target =
        TimelineGeometry::xForTime(playheadTime, pixelsPerSecond) - viewportWidth / 2;
    const double x = clampedOffset(target, documentWidth, viewportWidth);
    // Smaller differences are left alone, so a playhead already centred causes no scrolling.
    if (std::abs(offset - x) > 0.25)
        return x;
    return std::nullopt;
}

} // namespace quenla::TimelineScrollMath
