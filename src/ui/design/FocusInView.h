#pragma once

class QScrollArea;

namespace quenla::QuenlaDesign {

// A scroll area scrolls a control into view when the focus moves to it from inside the area,
// not when it comes in from outside (Shift+Tab from what follows the area, a control handing
// its focus on), and the user presses a control they cannot see. This keeps whatever control of
// `area` has the focus in view, with `margin` pixels (its focus ring) around it, however the
// focus came. A mouse press does not scroll: what it clicks is already under the pointer.
void keepFocusInView(QScrollArea &area, int margin = 6);

} // namespace quenla::QuenlaDesign
