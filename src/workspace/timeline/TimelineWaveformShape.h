#pragma once

#include "projects/TimelineClip.h"

#include <QPainterPath>
#include <QRectF>

#include <utility>
#include <vector>

namespace quenla {

// The bar waveform inside a clip block: one bar per visible peak, mirrored about the centre line
// and scaled to the loudest visible peak, so a quiet clip still fills its block.
struct TimelineWaveformShape {
    // The bars for `rect`, their x measured from the rectangle's own left edge; none without peaks.
    // The fractions are of the take's length; values outside 0 ... 1 are clamped and one that is
    // not a number counts as 0. At least one peak is always shown.
    static std::vector<QRectF> bars(const std::vector<float> &peaks, double startFractional,
                                    double endFractional, const QRectF &rect);
    // The same bars as one path of rectangles.
    static QPainterPath path(const std::vector<float> &peaks, double startFractional,
                             double endFractional, const QRectF &rect);

    // The part of the clip's active take that plays, as fractions of the take's length.
    static std::pair<double, double> visibleFractions(const TimelineClip &clip);
};

} // namespace quenla
