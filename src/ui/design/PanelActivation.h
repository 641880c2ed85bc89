#pragma once

class QDialog;

namespace quenla::QuenlaDesign {

// A file panel closed by Return while its file name's completion list still shows leaves the
// window it came from without Qt's active window: the window has the keyboard, yet no widget of
// it gets focus events, so a screen reader is told of no focus there until another window has
// been active, and keys reach none of it. Once `panel` has finished, and any popup or sheet
// still showing then has gone, this gives its window back the activation Qt missed, and only
// when Qt's own focus window is that window.
void restoreActivationAfter(QDialog &panel);

} // namespace quenla::QuenlaDesign
