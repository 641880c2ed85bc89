/*
 * Computes the ruler's ticks, the clock texts and the playhead's shape and repaint columns as
 * plain values, with no state between calls. ticks picks a step from the zoom through tickStep,
 * visits only the indexes that can show in the asked interval and labels the major ones through
 * formatRulerTime. The playhead is range-checked at its exact place and then drawn on a whole
 * pixel.
 */
#include "workspace/timeline/TimelineRuler.h"

#include "workspace/timeline/TimelineGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdint>

namespace quenla::TimelineRuler {

double tickStep(double pixelsPerSecond)
{
    static constexpr std::array<double, 9> steps{0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60};
    // The left inset serves as the smallest gap between ticks. At 50 pixels per second that is 16
    // / 50 = 0.32 s, so the step becomes 0.5 s.
    const double minStep = TimelineGeometry::leftInset / pixelsPerSecond;
    for (double step : steps) {
        if (step >= minStep)
            return step;
    }
    return 120;
}

std::vector<Tick> ticks(double totalDuration, double pixelsPerSecond, double xFrom, double xTo)
{
    std::vector<Tick> result;
    // Written as a negated comparison so that a zoom that is not a number is refused along with
    // zero and negative ones; tickStep divides by it.
    if (!std::isfinite(totalDuration) || !(pixelsPerSecond > 0) || !std::isfinite(xFrom) ||
        !std::isfinite(xTo))
        return result;
    const double step = tickStep(pixelsPerSecond);
    const double last = totalDuration + step;
    if (last < 0)
        return result;
    // Ticks are placed at index * step rather than by adding steps up, so a long ruler does not
    // drift; only the exposed indexes are visited.
    const double fromTime =
        (xFrom - labelAllowance - TimelineGeometry::leftInset) / pixelsPerSecond;
    const double toTime = (xTo - TimelineGeometry::leftInset) / pixelsPerSecond;
    // The first index whose label could reach the interval. At 50 pixels per second with xFrom
    // 200, fromTime is 2.72 s; divided by the step of 0.5 s that is 5.44, so index 6 at 3 s comes
    // first. The small subtraction keeps an index whose quotient lands a hair above a whole
    // number, and the maximum keeps ticks from starting before zero.
    const auto first = std::max<int64_t>(0, int64_t(std::ceil(fromTime / step - 1e-9)));
    const double end = std::min(last, toTime);
    // A tolerance of a billionth of a step keeps the last tick that index * step overshoots.
    for (int64_t index = first;; ++index) {
        const double t = double(index) * step;
        if (t > end + 1e-9 * step)
            break;
        Tick tick;
        tick.time = t;
        tick.x = TimelineGeometry::xForTime(t, pixelsPerSecond);
        // Decided by the index and not by the time, so a tick stays major however the view is
        // scrolled. With a step of 0.5 s the labels fall on 0, 2 and 4 s.
        tick.major = index % 4 == 0;
        if (tick.major)
            tick.label = formatRulerTime(t);
        result.push_back(std::move(tick));
    }
    return result;
}

QString formatRulerTime(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Rounded once, before the split, so that a carry reaches the minutes: 59.9996 s becomes 60000
    // ms, which is 1 minute and 0 seconds. The tenth is cut and not rounded: 1290 ms leaves a rest
    // of 290 and prints "0:01.2".
    const long long ms = std::llround(seconds * 1000);
    const long long minutes = ms / 60000;
    const long long wholeSeconds = (ms % 60000) / 1000;
    const long long rest = ms % 1000;
    if (rest != 0)
        return QString::asprintf("%lld:%02lld.%lld", minutes, wholeSeconds, rest / 100);
    return QString::asprintf("%lld:%02lld", minutes, wholeSeconds);
}

QString formatTime(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Clamped before the conversion, which is undefined for a value beyond its range.
    const double whole =
        std::clamp(std::round(seconds), 0.0, double(std::numeric_limits<int>::max()));
    const int total = int(whole);
    return QString::asprintf("%d:%02d", total / 60, total % 60);
}

std::optional<PlayheadGeometry> playheadGeometry(double playheadTime, double pixelsPerSecond,
                                                 double width, double height)
{
    const double exact = TimelineGeometry::xForTime(playheadTime, pixelsPerSecond);
    // Both edges count as inside. The test uses the exact place, before rounding.
    if (!std::isfinite(exact) || exact < 0 || exact > width)
        return std::nullopt;
    const double x = playheadPixel(exact);
    PlayheadGeometry geometry;
    geometry.x = x;
    geometry.headLeft = QPointF(x - 5, 0);
    geometry.headRight = QPointF(x + 5, 0);
    geometry.headTip = QPointF(x, 8);
    geometry.lineEnd = QPointF(x, height);
    return geometry;
}

double playheadPixel(double x)
{
    return std::round(x);
}

std::vector<PixelSpan> playheadRepaint(std::optional<double> oldX, double newX, double scrollOffset,
                                       double viewportWidth)
{
    // Without an old place both ends are newX, so a first drawing at 100 with no scrolling gives
    // the one strip from 95 to 106.
    const double left = std::min(oldX.value_or(newX), newX);
    const double right = std::max(oldX.value_or(newX), newX);
    if (std::isfinite(left) && std::isfinite(right) && right - left < viewportWidth)
        return {
            {int(std::floor(left - scrollOffset)) - 5, int(std::ceil(right - scrollOffset)) + 5}};
    std::vector<PixelSpan> spans;
    for (const std::optional<double> &at : {oldX, std::optional(newX)}) {
        if (at && std::isfinite(*at)) {
            // Five columns either side of the pixel plus the pixel itself make 11. A place at 300
            // scrolled by 250 gives 45 to 56.
            const int from = int(std::floor(*at - scrollOffset)) - 5;
            spans.push_back({from, from + 11});
        }
    }
    return spans;
}

double playheadHeight(double availableHeight, bool hasMarkers)
{
    const double top = hasMarkers ? TimelineGeometry::markerStripHeight : 0;
    // Without markers a height of 150 is raised to 183, while 400 stays 400.
    return std::max(availableHeight - top, 183.0);
}

} // namespace quenla::TimelineRuler
