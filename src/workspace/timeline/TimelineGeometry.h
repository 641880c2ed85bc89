#pragma once

#include <algorithm>

// The measures every piece of the timeline editor lays itself out with, in points. Time t lies at
// x = leftInset + t * pixelsPerSecond in the scrolled content.
namespace quenla::TimelineGeometry {

inline constexpr double leftInset = 16;
inline constexpr double trailingPad = 40;
inline constexpr double minimumContentWidth = 600;
// The shortest timeline laid out, in seconds.
inline constexpr double minimumLength = 5;
inline constexpr double sidebarWidth = 110;
inline constexpr double dividerWidth = 1;
inline constexpr double rulerHeight = 22;
// Present only when the script has markers.
inline constexpr double markerStripHeight = 18;
inline constexpr double laneHeight = 80;
inline constexpr double hairline = 1;

// What the sidebar, the divider, the inset and the pad take from the viewport: 167.
inline constexpr double fitChrome = sidebarWidth + leftInset + trailingPad + dividerWidth;
inline constexpr double minimumFitWidth = 100;

inline constexpr double defaultPixelsPerSecond = 64;
inline constexpr double minimumPixelsPerSecond = 4;
inline constexpr double maximumPixelsPerSecond = 200;

// A clip block: 56 pt high about y = 36 of its lane, never narrower than 14 pt.
inline constexpr double blockHeight = 56;
inline constexpr double blockCenterY = 36;
inline constexpr double blockMinimumWidth = 14;

// Every clip is at least this wide for the marquee's hit test.
inline constexpr double minimumHitWidth = 14;
// Snapping reaches this far on screen.
inline constexpr double snapDistance = 8;

inline double xForTime(double seconds, double pixelsPerSecond)
{
    return leftInset + seconds * pixelsPerSecond;
}

// The time under a point of a lane or the ruler, never before 0.
inline double timeForX(double x, double pixelsPerSecond)
{
    return std::max(0.0, (x - leftInset) / pixelsPerSecond);
}

// Where the lanes start below the marker strip and the ruler.
inline double laneStackTop(bool hasMarkers)
{
    return hasMarkers ? markerStripHeight + rulerHeight : rulerHeight;
}

} // namespace quenla::TimelineGeometry
