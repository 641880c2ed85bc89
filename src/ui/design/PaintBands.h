#pragma once

#include <QBrush>
#include <QRectF>

#include <functional>

class QPainter;

// Qt's raster engine hands a fill of more than about a hundred spans (an antialiased shape some
// 25 rows high, a plain rectangle of 96 rows) to its thread pool and waits for it; on a busy
// desktop waking those threads costs many times the fill itself. Painted in bands a few device
// rows high, the same shapes stay on the painting thread and give the same pixels.
namespace quenla::PaintBands {

// Calls `paint` once per band of `area` (in the painter's coordinates), clipped to that band.
void paint(QPainter &painter, const QRectF &area, const std::function<void()> &paint);

// QPainter::fillRect, in bands (narrower ones while the painter antialiases).
void fillRect(QPainter &painter, const QRectF &rect, const QBrush &brush);

// QPainter::drawRoundedRect with the painter's pen and brush, giving the same pixels. Only the
// rows of the corners are drawn as the rounded shape; the straight rows between them, which every
// tall card, banner and scroll handle is mostly made of, are filled as plain bands, so that the
// curved outline is not traced again for every band.
void drawRoundedRect(QPainter &painter, const QRectF &rect, double radius);

// A line `width` wide along the inside of the rounded rectangle `rect`, as a stroke inside the
// edge would draw it, filled as one shape in bands rather than stroked.
void fillInsideBorder(QPainter &painter, const QRectF &rect, double radius, double width,
                      const QBrush &brush);

} // namespace quenla::PaintBands
