#pragma once

class QWidget;

namespace quenla::QuenlaDesign {

// A control disabled while its work runs (Generate, Take) cannot keep the keyboard focus, and Qt
// hands it to the next widget of the window, where the next Space presses something else (Add
// Media's file dialog, another workspace). This parks the focus on `holder` (the control's pane,
// or the timeline it works on) before the control is disabled, and gives it back to the control
// once it is enabled again, unless the user has moved the focus meanwhile.
void setEnabledKeepingFocus(QWidget &control, bool enabled, QWidget &holder);

} // namespace quenla::QuenlaDesign
