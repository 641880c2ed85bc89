#pragma once

#include "ui/design/PaintedRowsListView.h"
#include "ui/speakers/VoicePickerRowDelegate.h"

#include <functional>

namespace quenla {

class VoicePickerListModel;

// The controls a screen reader finds in each row of the speaker voice picker, in reading order:
// a voice's Assign, star and preview, the guidance's "My Voices" and "Explore", a notice's
// action; named, enabled and placed as the rows draw them, and pressed through `press`.
PaintedRowsListView::RowParts
speakerVoicePickerRowParts(VoicePickerListModel &rows, VoicePickerRowDelegate &delegate,
                           std::function<QRect(int row, VoicePickerRowDelegate::Part part)> rect,
                           std::function<void(int row, VoicePickerRowDelegate::Part part)> press);

} // namespace quenla
