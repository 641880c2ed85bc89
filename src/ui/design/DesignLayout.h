#pragma once

#include <QMargins>
#include <Qt>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace quenla::QuenlaDesign {

// A hairline between two groups: one pixel of the text colour at `opacity` of the palette it sits
// on, across (horizontal) or along (vertical) its layout.
QFrame *divider(QWidget *parent, Qt::Orientation orientation = Qt::Horizontal,
                double opacity = 0.1);

// A column or row `spacing` points apart with `margins` around it, set on `parent` when given.
QVBoxLayout *vStack(QWidget *parent, int spacing, QMargins margins = {});
QHBoxLayout *hStack(QWidget *parent, int spacing, QMargins margins = {});

// Empties `layout` and every layout nested in it. Widgets are hidden at once and deleted later,
// since the click that rebuilds a list may come from one of its own rows.
void clearLayout(QLayout *layout);

} // namespace quenla::QuenlaDesign
