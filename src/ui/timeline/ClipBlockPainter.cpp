/*
 * Works out where a timeline clip block and its parts lie, decides which parts show, and paints
 * them. Every position comes from ClipBlockGeometry::of, computed afresh from the input, so
 * painting and the visibility checks agree on the width. A block is painted as a body, clipped to
 * its rounded shape, and then a frame over it; a caller can have both at once, with the drag look,
 * or each separately. The public paint functions restore the painter's state before they return.
 */
#include "ui/timeline/ClipBlockPainter.h"

#include "ui/design/Color.h"
#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/ClipBlockLabelRow.h"
#include "workspace/timeline/ClipControlsText.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineWaveformShape.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

const QColor &importedTint()
{
    static const QColor color = Color::hex(u"06B6D4");
    return color;
}

// A speaker's colour wins whatever the clip's kind; the kind matters only for a clip without a
// speaker.
QColor tintOf(const ClipBlockInput &input)
{
    if (input.speaker)
        return Color::hex(input.speaker->colorHex);
    return input.clip.kind == TimelineClip::Kind::imported ? importedTint()
                                                           : QuenlaDesign::Colors::voicePrimary();
}

// The fill, the clip of the body and the hole in the shadow share this outline, so their edges
// coincide.
QPainterPath blockShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, ClipBlockGeometry::cornerRadius, ClipBlockGeometry::cornerRadius);
    return path;
}

void paintTakeControls(QPainter &painter, const ClipBlockGeometry &geometry,
                       const ClipBlockVisual &visual)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(visual.palette.color(QPalette::Window), 0.72));
    PaintBands::paint(painter, geometry.takeControls,
                      [&] { painter.drawRoundedRect(geometry.takeControls, 5, 5); });
    const QColor color = withOpacity(visual.palette.color(QPalette::WindowText), 0.82);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Each symbol is paired with its rectangle: up is the previous take, down the next. The icon
    // is 8 wide, so it starts 4 before the centre.
    for (const auto &[symbol, rect] :
         {std::pair{QStringLiteral("chevron.up"), geometry.previousTake},
          std::pair{QStringLiteral("chevron.down"), geometry.nextTake}}) {
        const QPixmap icon = QuenlaIcons::pixmap(symbol, color, 8, ratio);
        painter.drawPixmap(QPointF(rect.center().x() - 4, rect.center().y() - 4), icon);
    }
}

void paintShadow(QPainter &painter, const QRectF &rect)
{
    // A soft black shadow 6 pt down: layers that widen towards the 14 pt radius, so the opacity
    // falls from 0.35 under the block to nothing at the rim. It is left out under the block
    // itself, whose fill is translucent and would otherwise turn grey.
    constexpr int layers = 7;
    const QRectF shadow = rect.translated(0, 6);
    // The widest layer spreads by 7; the eighth point leaves room for its smoothed edge.
    const QRectF reach = shadow.adjusted(-8, -8, 8, 8);
    QPainterPath outside;
    // A painter path fills by the odd-even rule unless told otherwise, so the block's shape inside
    // the larger rectangle becomes a hole, and clipping to the path keeps the shadow out of it.
    outside.addRect(reach.united(rect));
    outside.addPath(blockShape(rect));
    painter.save();
    painter.setClipPath(outside, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    // 255 * 0.35 / 7 is 12.75, so each layer has an alpha of 13; the layers add up where they
    // overlap.
    painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * 0.35 / layers))));
    PaintBands::paint(painter, reach, [&] {
        for (int i = layers; i >= 1; --i) {
            // Spreads run from 7 down to 1. The corner radius grows by the same amount, which
            // keeps the layers' corners concentric.
            const double spread = 7.0 * i / layers;
            painter.drawRoundedRect(shadow.adjusted(-spread, -spread, spread, spread),
                                    ClipBlockGeometry::cornerRadius + spread,
                                    ClipBlockGeometry::cornerRadius + spread);
        }
    });
    painter.restore();
}

} // namespace

// Only rect is in the lanes' coordinates. The controls and the marks count from the block's own
// top-left corner, so a hit test must first subtract rect's corner.
ClipBlockGeometry ClipBlockGeometry::of(const ClipBlockInput &input)
{
    ClipBlockGeometry geometry;
    // A zoom or start time that is not finite counts as 0, which keeps NaN and infinity from
    // either out of the rectangle.
    const double pps = std::isfinite(input.pixelsPerSecond) ? input.pixelsPerSecond : 0;
    // A clip audible for 3 s at 40 points per second is 120 wide. A very short one is held at
    // minimumWidth, so a block can be wider than its time on the scale.
    geometry.width = std::max(ClipControlsText::audibleLength(input.clip) * pps, minimumWidth);
    const double start = std::isfinite(input.effectiveStartTime) ? input.effectiveStartTime : 0;
    geometry.rect = QRectF(TimelineGeometry::xForTime(start, pps), centerY - height / 2,
                           geometry.width, height);
    // 15 % of the width, so 60 on a block 400 wide, with minimumWidth taking over where it is
    // larger.
    geometry.trimZone = std::max(minimumWidth, 0.15 * geometry.width);
    // Two 16 x 12 buttons 2 pt apart, inset 3 on every side, 3 pt in from the right edge.
    const double controlsWidth = 16 + 6;
    const double controlsHeight = 12 * 2 + 2 + 6;
    // On a block 120 wide the controls run from 95 to 117, and they are 32 high, centred on the
    // block.
    geometry.takeControls = QRectF(geometry.width - 3 - controlsWidth,
                                   (height - controlsHeight) / 2, controlsWidth, controlsHeight);
    geometry.previousTake =
        QRectF(geometry.takeControls.left() + 3, geometry.takeControls.top() + 3, 16, 12);
    geometry.nextTake = geometry.previousTake.translated(0, 12 + 2);
    // Both marks are 3 wide and centred 6 in from their edge, so the leading one spans 4.5 to 7.5.
    geometry.leadingTrimMark = QRectF(6 - 1.5, height / 2 - 12, 3, 24);
    geometry.trailingTrimMark = QRectF(geometry.width - 6 - 1.5, height / 2 - 12, 3, 24);
    return geometry;
}

// Takes both the input and the visual because hovering is known only to the latter. With a single
// take there is nothing to step to, whatever the width.
bool showsTakeControls(const ClipBlockInput &input, const ClipBlockVisual &visual)
{
    return input.clip.takes.size() >= 2 &&
           ClipBlockGeometry::of(input).width >= ClipBlockGeometry::takeControlsMinimumWidth &&
           (input.isSelected || visual.hovered);
}

bool showsTrimMarks(const ClipBlockInput &input)
{
    return input.isSelected &&
           ClipBlockGeometry::of(input).width >= ClipBlockGeometry::trimMarksMinimumWidth;
}

// A fade of one point or less is left out: 0.02 s at 40 points per second gives 0.8 and is hidden,
// 0.05 s gives 2 and shows.
bool showsFadeIn(const ClipBlockInput &input)
{
    return input.clip.fadeInSeconds * input.pixelsPerSecond > 1;
}

bool showsFadeOut(const ClipBlockInput &input)
{
    return input.clip.fadeOutSeconds * input.pixelsPerSecond > 1;
}

QColor clipBlockTint(const ClipBlockInput &input)
{
    return tintOf(input);
}

std::optional<ClipBlockLabelAreas::Kind> ClipBlockLabelAreas::at(const ClipBlockInput &input,
                                                                 QPointF point)
{
    return ClipBlockLabelRow::badgeAt(input, point);
}

namespace {

// Layers 1 to 6, in block coordinates.
void paintBody(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual,
               double w)
{
    const TimelineClip &clip = input.clip;
    const QColor primary = visual.palette.color(QPalette::WindowText);
    const QColor tint = tintOf(input);
    // Muting lowers saturation here and, separately, the opacity of the fill and the waveform
    // below.
    const ClipBlockSaturation saturate{clip.isMuted ? 0.3 : 1.0};
    const double h = ClipBlockGeometry::height;
    const QRectF local(0, 0, w, h);
    const QPainterPath shape = blockShape(local);
    // The tall shapes go in bands (see PaintBands); the bars and the label row are short.
    const QRectF around = local.adjusted(-2, -2, 2, 2);

    // 1. Fill.
    painter.setPen(Qt::NoPen);
    // Staleness replaces the tint altogether, so a stale block that is also muted keeps the
    // opacity 0.08 and only loses saturation.
    painter.setBrush(saturate(input.isStale ? withOpacity(QuenlaDesign::Colors::warning(), 0.08)
                                            : withOpacity(tint, clip.isMuted ? 0.05 : 0.18)));
    PaintBands::paint(painter, around, [&] { painter.drawPath(shape); });

    painter.save();
    // Holds until the restore at the end, so that the hatch, pulse, waveform, fades and labels
    // stay inside the rounded corners. Intersecting keeps a clip the caller has set.
    painter.setClipPath(shape, Qt::IntersectClip);
    // 2. The muted cross-hatch.
    if (clip.isMuted) {
        painter.setPen(QPen(withOpacity(primary, 0.12), 0.5));
        // Each line goes as far right as it goes down. Starting at -h, where the first line just
        // meets the bottom left corner, covers the left part of the block too.
        PaintBands::paint(painter, around, [&] {
            for (double x0 = -h; x0 < w + h; x0 += 6)
                painter.drawLine(QPointF(x0, 0), QPointF(x0 + h, h));
        });
    }
    // 3. The reveal pulse.
    if (visual.pulseOpacity > 0) {
        painter.save();
        // Multiplied, not set, so that a dragged block's 0.92 still counts: a pulse of 0.5 is then
        // drawn at 0.46.
        painter.setOpacity(painter.opacity() * visual.pulseOpacity);
        // Moving the origin to the centre and back makes the pulse grow evenly from the middle of
        // the block.
        painter.translate(w / 2, h / 2);
        painter.scale(visual.pulseScale, visual.pulseScale);
        painter.translate(-w / 2, -h / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(saturate(withOpacity(tint, 0.22)));
        PaintBands::paint(painter, around, [&] { painter.drawPath(shape); });
        painter.restore();
    }
    // 4. The waveform of the part that plays.
    if (visual.peaks && !visual.peaks->empty()) {
        const auto [start, end] = TimelineWaveformShape::visibleFractions(clip);
        // Leaves 18 at the top for the label row and 6 at the bottom. A block no wider than 8 has
        // no area left and gets no bars.
        const QRectF area = local.adjusted(4, 18, -4, -6);
        if (area.width() > 0 && area.height() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(saturate(withOpacity(tint, clip.isMuted ? 0.2 : 0.55)));
            // The bars' x counts from the area's left edge, so they are shifted across but not
            // down.
            for (const QRectF &bar : TimelineWaveformShape::bars(*visual.peaks, start, end, area))
                painter.drawRect(bar.translated(area.left(), 0));
        }
    }
    // 5. Fades.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * 0.28))));
    if (showsFadeIn(input)) {
        // The shade covers the full height at the block's start and narrows to nothing where the
        // fade ends, 20 in for 0.5 s at 40 points per second. A fade longer than the block stops
        // at its far edge.
        const double reach = std::min(w, clip.fadeInSeconds * input.pixelsPerSecond);
        PaintBands::paint(painter, around, [&] {
            painter.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(reach, 0), QPointF(0, h)}));
        });
    }
    if (showsFadeOut(input)) {
        // The mirror image: on a block 120 wide a fade of 20 begins at 100, and a longer fade than
        // the block begins at 0.
        const double reach = std::max(w - clip.fadeOutSeconds * input.pixelsPerSecond, 0.0);
        PaintBands::paint(painter, around, [&] {
            painter.drawPolygon(QPolygonF({QPointF(w, 0), QPointF(reach, 0), QPointF(w, h)}));
        });
    }
    // 6. The label row.
    ClipBlockLabelRow::paint(painter, input, visual, w, tint, saturate);
    painter.restore();
}

// The border, the take controls and the trim marks, in block coordinates.
void paintFrame(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual,
                const ClipBlockGeometry &geometry)
{
    const QColor primary = visual.palette.color(QPalette::WindowText);
    const QColor tint = tintOf(input);
    const QRectF local(0, 0, geometry.width, ClipBlockGeometry::height);
    QColor border = withOpacity(primary, 0.12);
    double borderWidth = 1;
    // The first match wins, so a selected stale block keeps the warning border, and hovering
    // changes the border only of a block that is neither.
    if (input.isStale) {
        border = withOpacity(QuenlaDesign::Colors::warning(), 0.7);
        borderWidth = 2;
    } else if (input.isSelected) {
        border = tint;
        borderWidth = 2;
    } else if (visual.hovered) {
        border = withOpacity(tint, 0.5);
    }
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path. Insetting by half its width, 1 for a border of
    // 2, puts the outer edge on the block's own edge, and the smaller radius keeps the corners
    // parallel.
    const double half = borderWidth / 2;
    PaintBands::paint(painter, local.adjusted(-2, -2, 2, 2), [&] {
        painter.drawRoundedRect(local.adjusted(half, half, -half, -half),
                                ClipBlockGeometry::cornerRadius - half,
                                ClipBlockGeometry::cornerRadius - half);
    });

    // Drawn after the border and outside the body's clip, so the controls lie on top of the
    // waveform and labels.
    if (showsTakeControls(input, visual))
        paintTakeControls(painter, geometry, visual);
    if (showsTrimMarks(input)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primary, 0.45));
        for (const QRectF &mark : {geometry.leadingTrimMark, geometry.trailingTrimMark})
            painter.drawRoundedRect(mark, 1.5, 1.5);
    }
}

} // namespace

// Takes the block's rectangle in the painter's current coordinates, with no shift of the origin,
// unlike the functions that take an input.
void paintClipBlockShadow(QPainter &painter, const QRectF &blockRect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, blockRect);
    painter.restore();
}

namespace {

// Runs `paint` with the origin at the block's top-left corner.
template <typename Paint>
void inBlock(QPainter &painter, const ClipBlockGeometry &geometry, Paint paint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(geometry.rect.topLeft());
    paint();
    painter.restore();
}

} // namespace

// Paints the block at its plain size and opacity: the drag scale, shadow and 0.92 belong to
// paintClipBlock alone.
void paintClipBlockBody(QPainter &painter, const ClipBlockInput &input,
                        const ClipBlockVisual &visual)
{
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    inBlock(painter, geometry, [&] { paintBody(painter, input, visual, geometry.width); });
}

// Meant to follow the body of the same input and visual; painted first, its border would be
// covered by the body's fill.
void paintClipBlockFrame(QPainter &painter, const ClipBlockInput &input,
                         const ClipBlockVisual &visual)
{
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    inBlock(painter, geometry, [&] { paintFrame(painter, input, visual, geometry); });
}

void paintClipBlock(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual)
{
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    const double w = geometry.width;
    const double h = ClipBlockGeometry::height;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(geometry.rect.topLeft());
    // The scale is taken about the centre and covers the shadow too, so that block and shadow grow
    // together.
    if (input.isBeingDragged) {
        painter.translate(w / 2, h / 2);
        painter.scale(visual.dragScale, visual.dragScale);
        painter.translate(-w / 2, -h / 2);
        paintShadow(painter, QRectF(0, 0, w, h));
        // Set after the shadow, which therefore keeps the painter's former opacity; the body and
        // the frame are drawn at 0.92 until the restore.
        painter.setOpacity(0.92);
    }
    paintBody(painter, input, visual, w);
    paintFrame(painter, input, visual, geometry);
    painter.restore();
}

} // namespace quenla
