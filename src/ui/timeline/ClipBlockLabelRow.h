#pragma once

#include "ui/timeline/ClipBlockPainter.h"

#include <QColor>
#include <QPointF>

#include <optional>

class QPainter;

namespace quenla {

// A muted block is drawn at 30 % of its colours' saturation.
struct ClipBlockSaturation {
    double factor = 1;

    QColor operator()(QColor color) const;
};

// The label row along a block's top: from the left its speaker's dot, its name and the stale
// mark; from the right its length, its take badge and its volume badge, as many as fit (the
// volume gives way first, then the take badge). The name takes what room is left.
namespace ClipBlockLabelRow {

// In block coordinates, for a block `width` wide.
void paint(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual,
           double width, const QColor &tint, const ClipBlockSaturation &saturate);
// The badge drawn under `point`, relative to the block's top-left corner.
std::optional<ClipBlockLabelAreas::Kind> badgeAt(const ClipBlockInput &input, QPointF point);

} // namespace ClipBlockLabelRow

} // namespace quenla
