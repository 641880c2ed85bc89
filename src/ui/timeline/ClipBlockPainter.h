#pragma once

#include "workspace/timeline/ClipBlockInput.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QPalette>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace quenla {

// Where a clip block and its parts lie in its lane: time t at x = 16 + t * pps, the block 56 pt
// high about y = 36, never narrower than 14 pt.
struct ClipBlockGeometry {
    static constexpr double height = TimelineGeometry::blockHeight;
    static constexpr double centerY = TimelineGeometry::blockCenterY;
    static constexpr double minimumWidth = TimelineGeometry::blockMinimumWidth;
    static constexpr double cornerRadius = 6;
    // Take controls need this much width, trim marks this much.
    static constexpr double takeControlsMinimumWidth = 56;
    static constexpr double trimMarksMinimumWidth = 26;

    double width = minimumWidth;
    QRectF rect;
    // At each end: max(14, 15 % of the width).
    double trimZone = minimumWidth;
    // In block coordinates (0, 0 at the block's top-left corner).
    QRectF takeControls;
    QRectF previousTake;
    QRectF nextTake;
    QRectF leadingTrimMark;
    QRectF trailingTrimMark;

    static ClipBlockGeometry of(const ClipBlockInput &input);
};

// What a block shows beyond its input: the pointer over it, its reveal pulse, its drag look and
// its waveform.
struct ClipBlockVisual {
    bool hovered = false;
    double pulseScale = 0.96;
    double pulseOpacity = 0;
    // 1 at rest, 1.02 while dragged (animated between).
    double dragScale = 1;
    // Empty until the take's peaks arrive.
    const std::vector<float> *peaks = nullptr;
    QPalette palette;
};

// Whether each optional part is drawn, by the block's rules.
bool showsTakeControls(const ClipBlockInput &input, const ClipBlockVisual &visual);
bool showsTrimMarks(const ClipBlockInput &input);
bool showsFadeIn(const ClipBlockInput &input);
bool showsFadeOut(const ClipBlockInput &input);

// Draws the block in lane coordinates: fill, muted cross-hatch, pulse, waveform over the heard
// part, fades, the label row, then the border, take controls, trim marks, and the drag look.
void paintClipBlock(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual);

// The two halves of a block at rest, for a view that keeps them as pictures: the body (fill to
// label row) does not change with the selection or the pointer, the frame (border, take controls
// and trim marks) is the same for every block of one width and look. Body then frame gives what
// paintClipBlock draws for a block that is not being dragged.
void paintClipBlockBody(QPainter &painter, const ClipBlockInput &input,
                        const ClipBlockVisual &visual);
void paintClipBlockFrame(QPainter &painter, const ClipBlockInput &input,
                         const ClipBlockVisual &visual);
// The badges of a block's label row, which have tooltips of their own.
struct ClipBlockLabelAreas {
    enum class Kind { length, takeBadge, volume };
    // The badge drawn under `point` (relative to the block's top-left corner), if any.
    static std::optional<Kind> at(const ClipBlockInput &input, QPointF point);
};

// The dragged block's shadow under a block at `blockRect`, leaving the block itself clear.
void paintClipBlockShadow(QPainter &painter, const QRectF &blockRect);
// The block's colour: its speaker's, else cyan for imported media and violet for dialogue.
QColor clipBlockTint(const ClipBlockInput &input);

} // namespace quenla
