/*
 * Turns a slice of a take's peaks into mirrored bars, ready to be drawn as one path.
 * visibleFractions gives the slice a clip plays, bars maps it to peak indexes and sizes the
 * rectangles, and path gathers them. Nothing is kept between calls.
 */
#include "workspace/timeline/TimelineWaveformShape.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

double clampedFraction(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

std::vector<QRectF> TimelineWaveformShape::bars(const std::vector<float> &peaks,
                                                double startFractional, double endFractional,
                                                const QRectF &rect)
{
    std::vector<QRectF> result;
    const auto n = int64_t(peaks.size());
    if (n == 0)
        return result;
    const double s = clampedFraction(startFractional) * double(n);
    const double e = clampedFraction(endFractional) * double(n);
    // Both ends round down: 100 peaks at 0.25 to 0.5 give indexes 25 to 49. A start of 1 falls
    // back to the last peak, and a reversed range still yields one bar.
    const int64_t first = std::min<int64_t>(n - 1, int64_t(s));
    const int64_t end = std::max<int64_t>(first + 1, std::min<int64_t>(n, int64_t(e)));

    float loudest = 0;
    for (int64_t i = first; i < end; ++i)
        loudest = std::max(loudest, peaks[size_t(i)]);
    // The floor avoids a division by zero and keeps near-silence low: a loudest peak of 0.01
    // reaches half height.
    const double norm = loudest > 0.02f ? double(loudest) : 0.02;

    const int64_t count = end - first;
    const double pitch = rect.width() / double(count);
    const double barWidth = std::max(pitch - 1, 0.5);
    const double available = rect.height() * 0.5 - 2;
    const double midY = rect.center().y();
    result.reserve(size_t(count));
    double x = 0;
    for (int64_t k = 0; k < count; ++k) {
        const double level = std::min(double(peaks[size_t(first + k)]) / norm, 1.0);
        // At height 44, available is 20 and the loudest bar spans 2 * 18.4 = 36.8.
        const double h = std::max(available * level * 0.92, 0.5);
        result.emplace_back(x, midY - h, barWidth, 2 * h);
        x += pitch;
    }
    return result;
}

QPainterPath TimelineWaveformShape::path(const std::vector<float> &peaks, double startFractional,
                                         double endFractional, const QRectF &rect)
{
    QPainterPath path;
    for (const QRectF &bar : bars(peaks, startFractional, endFractional, rect))
        path.addRect(bar);
    return path;
}

std::pair<double, double> TimelineWaveformShape::visibleFractions(const TimelineClip &clip)
{
    // The floor keeps a zero-length take from dividing by zero; bars clamps the large fractions
    // that result.
    const double duration = std::max(clip.activeTake().durationSeconds, 0.0001);
    const double in = clip.inPointSeconds;
    return {in / duration, (in + clip.usedLength()) / duration};
}

} // namespace quenla
