#include "ui/design/PaintBands.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenla::PaintBands {

namespace {

// Device rows per band: an antialiased edge gives up to four spans a row, a plain fill one.
constexpr int kShapeRows = 16;
constexpr int kFillRows = 64;

// The bands of `area` as rectangles in the painter's coordinates, each `rows` whole device rows
// high, so that neighbouring bands meet on a pixel edge. Nothing when one band is enough.
std::vector<QRectF> bandsOf(const QPainter &painter, const QRectF &area, int rows)
{
    const QTransform toDevice = painter.deviceTransform();
    bool invertible = false;
    const QTransform toLogical = toDevice.inverted(&invertible);
    const QRectF device = toDevice.mapRect(area);
    // A turned or sheared band would not be a rectangle on the device.
    if (!invertible || toDevice.type() > QTransform::TxScale || !(device.height() > rows))
        return {};
    std::vector<QRectF> bands;
    const double bottom = std::ceil(device.bottom());
    for (double top = std::floor(device.top()); top < bottom; top += rows) {
        const QRectF band(device.left(), top, device.width(), std::min(double(rows), bottom - top));
        bands.push_back(toLogical.mapRect(band));
    }
    return bands;
}

} // namespace

void paint(QPainter &painter, const QRectF &area, const std::function<void()> &paint)
{
    const std::vector<QRectF> bands = bandsOf(painter, area, kShapeRows);
    if (bands.empty()) {
        paint();
        return;
    }
    for (const QRectF &band : bands) {
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void fillRect(QPainter &painter, const QRectF &rect, const QBrush &brush)
{
    const bool smooth = painter.renderHints().testFlag(QPainter::Antialiasing);
    const std::vector<QRectF> bands = bandsOf(painter, rect, smooth ? kShapeRows : kFillRows);
    if (bands.empty()) {
        painter.fillRect(rect, brush);
        return;
    }
    for (const QRectF &band : bands)
        painter.fillRect(band.intersected(rect), brush);
}

void drawRoundedRect(QPainter &painter, const QRectF &rect, double radius)
{
    const QPen pen = painter.pen();
    const bool stroked = pen.style() != Qt::NoPen;
    // Cosmetic, dashed or unusual pens and transforms other than a scale keep the plain path.
    const bool plainPen = !stroked || (pen.style() == Qt::SolidLine && !pen.isCosmetic() &&
                                       pen.widthF() > 0 && pen.brush().style() == Qt::SolidPattern);
    const QTransform toDevice = painter.deviceTransform();
    bool invertible = false;
    const QTransform toLogical = toDevice.inverted(&invertible);
    const double halfPen = stroked ? pen.widthF() / 2 : 0;
    // What the shape touches: the pen's outer half and the pixels its smoothed edges cut into.
    const QRectF extent = rect.adjusted(-halfPen - 1, -halfPen - 1, halfPen + 1, halfPen + 1);
    const auto whole = [&] { painter.drawRoundedRect(rect, radius, radius); };
    if (!plainPen || !invertible || toDevice.type() > QTransform::TxScale || rect.width() <= 0 ||
        rect.height() <= 0) {
        paint(painter, extent, whole);
        return;
    }
    // The corners reach down as far as the shape's own rounding does: its upright radius is
    // limited by half the height alone.
    const double r = std::clamp(radius, 0.0, rect.height() / 2);
    // Device rows touched by the corners, the pen included, rounded out to whole rows.
    const QRectF device = toDevice.mapRect(extent);
    const double reach = toDevice.mapRect(QRectF(0, 0, 1, r + 2 * halfPen)).height() + 1;
    const double top = std::floor(device.top());
    const double bottom = std::ceil(device.bottom());
    const double straightTop = std::ceil(device.top() + reach);
    const double straightBottom = std::floor(device.bottom() - reach);
    // A stroke's upright edges come out of the stroker a hair off where they were asked for, which
    // only shows where they cut a pixel; the pen's sides are filled here only where they meet
    // pixel edges.
    const auto onPixelEdge = [&](double x) {
        const double onDevice = toDevice.map(QPointF(x, 0)).x();
        return std::abs(onDevice - std::round(onDevice)) < 1e-9;
    };
    const bool sidesAlign =
        !stroked || (onPixelEdge(rect.left() - halfPen) && onPixelEdge(rect.left() + halfPen) &&
                     onPixelEdge(rect.right() - halfPen) && onPixelEdge(rect.right() + halfPen));
    if (!sidesAlign || straightBottom - straightTop < kShapeRows) {
        paint(painter, extent, whole);
        return;
    }
    const auto logicalRows = [&](double from, double to) {
        return toLogical.mapRect(QRectF(device.left() - 1, from, device.width() + 2, to - from));
    };
    // Only the rows being painted are drawn: an update of one line of a tall card repaints that
    // line's strip, and the bands above and below it would each be set up for nothing.
    double shownTop = top;
    double shownBottom = bottom;
    const auto keepWithin = [&](const QRectF &onDevice) {
        shownTop = std::max(shownTop, std::floor(onDevice.top()));
        shownBottom = std::min(shownBottom, std::ceil(onDevice.bottom()));
    };
    if (const QPaintEngine *engine = painter.paintEngine();
        engine && !engine->systemClip().isEmpty())
        keepWithin(engine->systemClip().boundingRect());
    if (painter.hasClipping())
        keepWithin(toDevice.mapRect(painter.clipBoundingRect()));
    const auto shown = [&](double from, double to) { return from < shownBottom && to > shownTop; };
    const auto corners = [&](const QRectF &rows) {
        const QRectF onDevice = toDevice.mapRect(rows);
        if (!shown(onDevice.top(), onDevice.bottom()))
            return;
        painter.save();
        painter.setClipRect(rows, Qt::IntersectClip);
        paint(painter, rows, whole);
        painter.restore();
    };
    corners(logicalRows(top, straightTop));
    corners(logicalRows(straightBottom, bottom));
    // Between the corners each row of the shape is its straight sides: the fill between the
    // outline's two edges, then the pen's two upright strokes over it, as the whole shape paints.
    const auto column = [&](double left, double right, const QRectF &rows) {
        QPainterPath strip;
        strip.moveTo(left, rows.top());
        strip.lineTo(right, rows.top());
        strip.lineTo(right, rows.bottom());
        strip.lineTo(left, rows.bottom());
        strip.closeSubpath();
        return strip;
    };
    for (double from = straightTop; from < straightBottom; from += kShapeRows) {
        const double to = std::min(from + kShapeRows, straightBottom);
        if (!shown(from, to))
            continue;
        const QRectF rows = logicalRows(from, to);
        if (painter.brush().style() != Qt::NoBrush)
            painter.fillPath(column(rect.left(), rect.right(), rows), painter.brush());
        if (stroked) {
            painter.fillPath(column(rect.left() - halfPen, rect.left() + halfPen, rows),
                             pen.brush());
            painter.fillPath(column(rect.right() - halfPen, rect.right() + halfPen, rows),
                             pen.brush());
        }
    }
}

void fillInsideBorder(QPainter &painter, const QRectF &rect, double radius, double width,
                      const QBrush &brush)
{
    QPainterPath ring;
    ring.addRoundedRect(rect, radius, radius);
    const QRectF inner = rect.adjusted(width, width, -width, -width);
    if (inner.width() > 0 && inner.height() > 0) {
        const double innerRadius = std::max(radius - width, 0.0);
        ring.addRoundedRect(inner, innerRadius, innerRadius);
    }
    paint(painter, rect, [&] { painter.fillPath(ring, brush); });
}

} // namespace quenla::PaintBands
