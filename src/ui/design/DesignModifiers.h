#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

class QPainter;
class QPushButton;
class QToolButton;

namespace quenla {

// A menu button that shows its label alone, without the menu indicator arrow; the menu opens
// on a click anywhere on the button.
void applyCleanMenuStyle(QToolButton *button);

// The bordered prominent look of a window's main action: the accent fill with white text, so a
// white symbol shows on it with or without its title.
void applyProminentStyle(QPushButton &button);

// Paints the soft shadow of `shape`: the shape in `color`, blurred over `radius` points and moved
// by `offset`. With no offset it is a glow. Painted by the widget itself (instead of a graphics
// effect) so that it also shows inside widgets that carry an effect of their own.
void paintSoftShadow(QPainter &painter, const QPainterPath &shape, const QColor &color,
                     qreal radius, QPointF offset = {});
// The same shadow as an image, to be drawn at `shape`'s place moved by `origin` plus the offset:
// for a widget that paints one shadow often, the blur once.
QImage softShadow(const QPainterPath &shape, const QColor &color, qreal radius, QPointF *origin);

} // namespace quenla
