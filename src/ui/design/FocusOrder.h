#pragma once

#include <QList>

class QAbstractButton;
class QScrollArea;
class QWidget;

namespace quenla::QuenlaDesign {

// A part of a screen made only when it is first shown joins the window's keyboard order at the
// end, after everything made before it. These give the keyboard widgets inside `part` (itself
// included) the places they would have had had the part been made with the screen, in their own
// order. Widgets that take no keyboard focus keep their places; Tab skips them.

// Right after `anchor` and what was made inside it with it: the control or holder made just
// before where the part belongs.
void placeInKeyboardOrderAfter(QWidget &anchor, QWidget &part);
// The same, and the part's holders (rows, cards) move with it: for a part whose own pieces are
// placed later after a holder inside it (a row made again after the one above it).
void placeWholeInKeyboardOrderAfter(QWidget &anchor, QWidget &part);
// Right before `next`: the widget made just after where the part belongs.
void placeInKeyboardOrderBefore(QWidget &next, QWidget &part);
// Part after part, from where the first part's widgets stand: for a screen whose parts are made
// (and made again) in another order than they are shown. Null parts are passed over.
void arrangeKeyboardOrder(const QList<QWidget *> &parts);

// Scrolls `area` to whichever control inside it takes the focus from the keyboard, wherever the
// focus comes from. Qt scrolls only for Tab pressed inside the area: Tab from the control before
// it (or Shift+Tab from the one after it) would leave the focus on a control scrolled out of
// sight. A click leaves the area where it is.
void scrollToKeyboardFocus(QScrollArea &area);

// Makes `segments`, checkable buttons of which at most one is checked (a segmented choice), one
// stop for Tab: the checked one, or the first while none is; Left and Right move to the
// neighbour and choose it, as a screen reader expects of such a group. A click still chooses any.
void keyboardSegments(const QList<QAbstractButton *> &segments);

} // namespace quenla::QuenlaDesign
