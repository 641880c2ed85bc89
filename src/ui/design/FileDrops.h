#pragma once

class QDropEvent;

namespace quenla {

// Files dragged onto the program are copied in, never moved: the drag source is answered with a
// copy, since a source told of a move may delete the user's file once the drop is done. Accepts
// a drag's enter, move or drop as a copy when the source offers one; refuses it otherwise.
// Returns whether it was accepted.
bool acceptDropAsCopy(QDropEvent *event);

} // namespace quenla
