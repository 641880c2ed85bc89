#pragma once

#include <optional>

// The arithmetic of keeping the timeline's scroll position in step with its zoom and playhead. The
// view reads its scroll area's offset, viewport width and document width and applies the result;
// these functions touch nothing.
namespace quenla::TimelineScrollMath {

// A time and the viewport x where it must stay after a zoom change.
struct AnchorPlan {
    double time = 0;
    double screenX = 0;

    bool operator==(const AnchorPlan &) const = default;
};

// Made when the zoom changes from `oldPPS` to `newPPS`, with the scroll offset and viewport width
// of that moment. The anchor time keeps its place when it is on screen (both edges included);
// otherwise the time under the viewport centre stays at the centre. Nothing for a viewport without
// width.
std::optional<AnchorPlan> planAnchor(double anchorTime, double oldPPS, double newPPS, double offset,
                                     double viewportWidth);

// The scroll offset that puts the plan's time back under its screen x at `newPPS`, within
// 0 ... max(documentWidth - viewportWidth, 0). The widths are those after the zoom was applied.
double anchoredOffset(const AnchorPlan &plan, double newPPS, double documentWidth,
                      double viewportWidth);

// While playing: the offset that centres the playhead, clamped like anchoredOffset; nothing when
// the viewport has no width or the current offset is within a quarter point of it.
std::optional<double> followOffset(double playheadTime, double pixelsPerSecond, double offset,
                                   double viewportWidth, double documentWidth);

} // namespace quenla::TimelineScrollMath
