#pragma once

class QWidget;

namespace quenla {

class ReduceMotion;

// The staggered entrance of the flow's items: the first time `widget` is shown it fades in and
// rises 22 points, on a spring, `base + index * spacing` seconds later. It runs once in the
// widget's life; while `motion` is on the widget shows at once, in place.
void entrance(const ReduceMotion &motion, QWidget *widget, int index, double base = 0.05,
              double spacing = 0.1);

// True once the widget's entrance has started (or was skipped).
bool entranceShown(const QWidget *widget);

} // namespace quenla
