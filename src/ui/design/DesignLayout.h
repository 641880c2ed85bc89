#pragma once

#include <QMargins>
#include <Qt>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLayout;
class QStackedWidget;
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

// Shows or hides `widget` as QWidget::setVisible does, except that a widget nothing hides (one
// built under a window not yet on the screen) is left to show with its window: setVisible(true)
// would polish it and lay it out at once, at a size its window has not given it yet, and the
// window lays it out again when it shows.
void setVisibleLazily(QWidget *widget, bool visible);

// Adds `page` to `stack` as QStackedWidget::addWidget does. A stack shows its first page as it is
// added; under a window not yet on the screen that page is then only polished, not laid out, for
// the same reason: its window lays it out when it shows.
int addPageLazily(QStackedWidget *stack, QWidget *page);

} // namespace quenla::QuenlaDesign
