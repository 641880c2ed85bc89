#pragma once

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

// The time ruler's ticks and labels, the playhead's shape and the clock texts of the timeline, as
// values the painters draw. Time t lies at x = 16 + t * pixelsPerSecond.
namespace quenla::TimelineRuler {

struct Tick {
    double time = 0;
    double x = 0;
    // Every fourth tick is major: darker, and labelled.
    bool major = false;
    std::optional<QString> label;

    bool operator==(const Tick &) const = default;
};

// The first of 0.1, 0.25, 0.5, 1, 2, 5, 10, 30 and 60 s that spans at least 16 pt, else 120 s.
double tickStep(double pixelsPerSecond);

// The ticks of a ruler of `totalDuration` seconds (they run one step past the end) whose x lies
// in xFrom ... xTo, widened on the left by a label's width so that a label reaching into the
// interval is drawn. A painter asks for its exposed rectangle only.
std::vector<Tick> ticks(double totalDuration, double pixelsPerSecond, double xFrom, double xTo);

// The room a major tick's label may take to the right of its tick.
inline constexpr double labelAllowance = 48;

// "1:01.2" for 61.25 s: minutes, seconds and the tenth when the time is not a whole second at
// millisecond precision; "1:00" for 59.9996 s.
QString formatRulerTime(double seconds);

// The header's and the transport's "m:ss" of whole seconds (halves away from zero), minutes
// unwrapped: 3725 s -> "62:05". Not finite or below 0 reads 0:00; beyond the whole numbers, their
// largest.
QString formatTime(double seconds);

// The playhead: a head triangle and a line from its tip to the bottom.
struct PlayheadGeometry {
    double x = 0;
    QPointF headLeft;
    QPointF headRight;
    QPointF headTip;
    QPointF lineEnd;
};

// Nothing when the playhead lies outside 0 ... width (or is not a number). It is drawn on the
// whole pixel nearest its place, so that its 10 pt head covers ten columns and a 60 Hz step of a
// pixel or two repaints at most 12 px.
std::optional<PlayheadGeometry> playheadGeometry(double playheadTime, double pixelsPerSecond,
                                                 double width, double height);

// The whole pixel the playhead is drawn on, for an exact place `x`.
double playheadPixel(double x);

// The columns [from, to) of a viewport `viewportWidth` wide, scrolled by `scrollOffset`, to
// paint again when the playhead moves from its pixel `oldX` (none when never drawn) to `newX`,
// content x. The head reaches 5 pt either side of its pixel: one strip from 5 px before the old
// place to 5 px after the new one covers both, 11 px wide for a move of one pixel and 12 for two;
// places farther apart than the viewport get a strip each, and a place that is not a number
// none.
struct PixelSpan {
    int from = 0;
    int to = 0;
    bool operator==(const PixelSpan &) const = default;
};
std::vector<PixelSpan> playheadRepaint(std::optional<double> oldX, double newX, double scrollOffset,
                                       double viewportWidth);

// The playhead's area: at least 183 pt high below the marker strip.
double playheadHeight(double availableHeight, bool hasMarkers);

} // namespace quenla::TimelineRuler
