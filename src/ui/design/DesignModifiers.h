#pragma once

#include <QColor>

class QToolButton;
class QWidget;

namespace quenla {

// A menu button that shows its label alone, without the menu indicator arrow; the menu opens
// on a click anywhere on the button.
void applyCleanMenuStyle(QToolButton *button);

// A soft halo of `color` around the widget's drawing, `radius` points wide and without offset,
// while `isActive`; none otherwise.
void softGlow(QWidget *widget, const QColor &color, qreal radius, bool isActive);

} // namespace quenla
