#pragma once

class QAbstractItemView;

namespace quenla::QuenlaDesign {

// An item view tells a screen reader that its current row has the focus whether or not the
// view has it, so a list the focus has left still claims it beside the control that has it.
// This keeps the current row only while `view` has the focus: it is put aside when the focus
// leaves and given back when it returns, so the keys take up where they left off. A row a click
// made current in a view that the click left without the focus is put aside the same way.
void keepCurrentRowWithFocus(QAbstractItemView &view);

} // namespace quenla::QuenlaDesign
