#include "ui/design/PaintBands.h"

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
