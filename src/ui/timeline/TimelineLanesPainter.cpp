/*
 * Paints the timeline's exposed part from back to front: ground, ruler, gaps, the dialogue lane,
 * the media hint and lane, the dragged block, then the loop and the playhead. The ground step
 * moves the painter from viewport to content coordinates, and the steps after it rely on that
 * shift, so it has to come first. Block places come from the layout, moving looks from the motion
 * object, and both are combined for one block just before the pictures draw it. The texts for
 * screen readers use the same area helpers as the paint, so what is read matches what is drawn.
 */
#include "ui/timeline/TimelineLanesPainter.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/Color.h"
#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/timeline/ClipBlockPictures.h"
#include "ui/timeline/TimelineLanesMotion.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelinePeaksCache.h"
#include "workspace/timeline/TimelineRuler.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

constexpr double kDialogueLaneTop = TimelineLaneLayout::dialogueLaneTop;
constexpr double kMediaLaneTop = TimelineLaneLayout::mediaLaneTop;

struct LaneFonts {
    QFont ruler = QuenlaDesign::systemFont(9.5, QFont::Medium);
    QFont gap = QuenlaDesign::systemFont(9.5, QFont::DemiBold);
    QFont hint = QuenlaDesign::systemFont(10.5);
};

// Built on first use rather than at program start, since fonts need the application object to
// exist. Paint and text measuring share this one set, which keeps measured and drawn extents
// equal.
const LaneFonts &laneFonts()
{
    static const LaneFonts fonts;
    return fonts;
}

QString mediaHintText()
{
    // The translation is looked up under the view's name, not the painter's: another context here
    // would lose the translated text.
    return QCoreApplication::translate("quenla::TimelineLanesView",
                                       "Drop music or sound effects here");
}

// Where each painted text is drawn, in content coordinates: the paint and the texts screen
// readers are given both place them here.
QRectF rulerLabelArea(const TimelineRuler::Tick &tick)
{
    constexpr double height = TimelineGeometry::rulerHeight;
    // Starts 3 to the right of its tick and ends 2 above the ruler's bottom, so the label stands
    // beside the tick's 6 high line instead of on it.
    return QRectF(tick.x + 3, height - 14, TimelineRuler::labelAllowance, 12);
}

QRectF gapArea(const TimelineEditor::GapBlock &gap)
{
    // The gap's centre is given relative to its lane, hence the lane top added here. A gap centred
    // at x 200 and y 40 with width 30 covers x 185 to 215, and 12 to 68 below the lane's top.
    return QRectF(gap.centerX - gap.width / 2, kDialogueLaneTop + gap.centerY - 28, gap.width, 56);
}

// A gap narrower than 24 shows its label only while selected. The paint and the reader's texts
// both ask here, so a label that is not drawn is not read out either.
bool gapLabelShown(const TimelineEditor::GapBlock &gap,
                   const std::optional<TimelineGap> &selectedGap)
{
    return selectedGap == gap.gap || gap.width >= 24;
}

QRectF mediaHintArea(double width)
{
    return QRectF(0, kMediaLaneTop, width, 80);
}

// The hint gives way to a narrow timeline with an ellipsis rather than losing both its ends.
QString shownMediaHint(double width)
{
    return QFontMetricsF(laneFonts().hint).elidedText(mediaHintText(), Qt::ElideRight, width);
}

QColor mix(const QColor &under, const QColor &over, double opacity)
{
    // A straight blend per channel, with the result fully opaque whatever the alpha of the two
    // colours: 0 gives `under`, 1 gives `over`.
    return QColor::fromRgbF(float(under.redF() + (over.redF() - under.redF()) * opacity),
                            float(under.greenF() + (over.greenF() - under.greenF()) * opacity),
                            float(under.blueF() + (over.blueF() - under.blueF()) * opacity));
}

} // namespace

TimelineLanesPainter::TimelineLanesPainter(const TimelineEditor &editor,
                                           const TimelineLaneLayout &layout,
                                           const TimelineLanesMotion &motion,
                                           ClipBlockPictures &pictures, TimelinePeaksCache &peaks)
    : m_editor(editor)
    , m_layout(layout)
    , m_motion(motion)
    , m_pictures(pictures)
    , m_peaks(peaks)
{
}

double TimelineLanesPainter::paint(QPainter &painter, const QRegion &region, double offset,
                                   const Look &look)
{
    // A scroll while the playhead moves asks for two thin strips far apart, the one uncovered at
    // the edge and the playhead's: each is painted alone, not everything between them.
    qint64 area = 0;
    // The rectangles of a QRegion do not overlap, so their areas add up to the exposed area. Two
    // strips 20 and 10 wide in a view of 1000 by 200 make 6000; doubled, that is far below 200000
    // when they lie at opposite ends, so they are painted apart. From half of the bounds upwards,
    // one pass over the whole is taken instead.
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    const QRect bounds = region.boundingRect();
    if (region.rectCount() <= 1 || 2 * area >= qint64(bounds.width()) * bounds.height())
        return paint(painter, bounds, offset, look);
    double playhead = 0;
    for (const QRect &rect : region) {
        // Saving and restoring undoes more than the clip: the ground step shifts the painter by
        // the scroll offset, and without the restore the second strip would be shifted twice.
        painter.save();
        painter.setClipRect(rect);
        playhead = paint(painter, rect, offset, look);
        painter.restore();
    }
    return playhead;
}

double TimelineLanesPainter::paint(QPainter &painter, const QRect &exposed, double offset,
                                   const Look &look)
{
    const double from = offset + exposed.left();
    // QRect's right() is the last pixel inside, so 1 is added to get the edge. An exposed
    // rectangle at 0 with width 100, scrolled by 500, covers content 500 to 600.
    const double to = offset + exposed.right() + 1;
    const double width = m_layout.width();
    paintGround(painter, exposed, offset, look);
    paintRuler(painter, from, to, look);

    // Taken once for the whole pass, so both lanes and the dragged block are drawn from the same
    // positions.
    const QHash<QUuid, double> positions = m_editor.gestures().effectivePositions();
    paintGaps(painter, from, to, look);
    // Blocks and the marquee are drawn in their lane's own coordinates, with 0 at its top. The
    // restore also drops the pen, brush and font they leave behind.
    painter.save();
    painter.translate(0, kDialogueLaneTop);
    paintLane(painter, TimelineClip::Kind::generated, from, to, positions, look);
    painter.restore();

    if (m_layout.mediaHint()) {
        painter.setFont(laneFonts().hint);
        painter.setPen(QuenlaDesign::foreground(Foreground::quaternary, look.palette));
        painter.drawText(mediaHintArea(width), Qt::AlignCenter, shownMediaHint(width));
    }
    painter.save();
    painter.translate(0, kMediaLaneTop);
    paintLane(painter, TimelineClip::Kind::imported, from, to, positions, look);
    painter.restore();
    paintDraggedBlock(painter, from, to, positions, look);

    return paintOverlays(painter, look);
}

// Takes the selection because it decides whether a narrow gap's label counts. The keys are built
// from times, not pixels, so a text keeps its key while the lanes scroll. The hint is measured in
// its shortened form but handed out in full.
std::vector<TimelineLanesPainter::DrawnText>
TimelineLanesPainter::texts(double from, double to,
                            const std::optional<TimelineGap> &selectedGap) const
{
    std::vector<DrawnText> texts;
    const double width = m_layout.width();
    const QRectF lanes(std::max(0.0, from), 0, std::max(0.0, std::min(width, to) - from),
                       kMediaLaneTop + 80);
    // Each text's own extent inside the area it is drawn into. A label the view's edge cuts is
    // scrolled partly out of sight: it is read once it scrolls in, like a list's rows.
    const auto add = [&](QString key, const QString &text, const QString &shown, const QFont &font,
                         const QRectF &area, int alignment) {
        // The area may be far larger than the words in it, as with the hint's, which spans the
        // lane. The measured extent is cut to the area, and what is empty or reaches out of the
        // visible lanes is left out.
        const QRectF ink = QFontMetricsF(font).boundingRect(area, alignment, shown);
        const QRectF rect = ink.intersected(area);
        if (!rect.isEmpty() && lanes.contains(rect))
            texts.push_back({std::move(key), text, rect});
    };
    if (to >= 0 && from <= width) {
        const double pps = m_editor.viewport().pixelsPerSecond();
        for (const TimelineRuler::Tick &tick :
             TimelineRuler::ticks(m_layout.length(), pps, from, to))
            if (tick.label)
                add(QStringLiteral("ruler %1").arg(tick.time), *tick.label, *tick.label,
                    laneFonts().ruler, rulerLabelArea(tick), Qt::AlignLeft | Qt::AlignTop);
    }
    for (const TimelineEditor::GapBlock *gap : m_layout.gapsIn(from, to))
        if (gapLabelShown(*gap, selectedGap))
            add(QStringLiteral("gap %1").arg(gap->gap.startTime), gap->label(), gap->label(),
                laneFonts().gap, gapArea(*gap), Qt::AlignCenter);
    if (m_layout.mediaHint())
        add(QStringLiteral("hint"), mediaHintText(), shownMediaHint(width), laneFonts().hint,
            mediaHintArea(width), Qt::AlignCenter);
    return texts;
}

void TimelineLanesPainter::paintGround(QPainter &painter, const QRect &exposed, double offset,
                                       const Look &look)
{
    const double from = offset + exposed.left();
    const double to = offset + exposed.right() + 1;
    const QPalette &palette = look.palette;
    const double width = m_layout.width();
    // The window's ground under the timeline's tint and the lanes' own: the lanes' viewport is
    // opaque, every pixel of it painted here.
    const QColor button = palette.color(QPalette::Button);
    const QColor window = palette.color(QPalette::Window);
    // Two layers of 0.2 leave 0.8 · 0.8 = 0.64 of the window's colour and 0.36 of the button's: a
    // channel at 0.9 under 0.5 goes to 0.82, then to 0.756. The fill uses viewport coordinates, so
    // it has to come before the shift below.
    PaintBands::fillRect(painter, exposed, mix(mix(window, button, 0.2), button, 0.2));
    // Left in place on return, the early one below included, because the ruler, lanes and overlays
    // are drawn in content coordinates.
    painter.translate(-offset, 0);
    const double laneLeft = std::max(0.0, from);
    const double laneRight = std::min(width, to);
    if (laneRight <= laneLeft)
        return;
    const QColor base = palette.color(QPalette::Base);
    painter.fillRect(QRectF(laneLeft, kDialogueLaneTop, laneRight - laneLeft, 80),
                     withOpacity(base, 0.3));
    painter.fillRect(QRectF(laneLeft, kDialogueLaneTop + 80, laneRight - laneLeft, 1),
                     withOpacity(palette.color(QPalette::WindowText), 0.08));
    painter.fillRect(QRectF(laneLeft, kMediaLaneTop, laneRight - laneLeft, 80),
                     withOpacity(base, look.mediaDropTargeted ? 0.28 : 0.15));
    if (look.mediaDropTargeted) {
        // A lighter ground alone cannot be told apart on a light palette: the lane that takes
        // the drop is outlined and tinted in the accent colour too.
        const QColor accent = QuenlaDesign::Colors::voicePrimary();
        // Covers the whole lane rather than the exposed part: an outline round the exposed part
        // would draw upright edges wherever a repaint happens to end.
        painter.fillRect(QRectF(0, kMediaLaneTop, width, 80), withOpacity(accent, 0.06));
        PaintBands::fillInsideBorder(painter, QRectF(0, kMediaLaneTop, width, 80), 0, 1,
                                     withOpacity(accent, 0.5));
    }
}

void TimelineLanesPainter::paintRuler(QPainter &painter, double from, double to, const Look &look)
{
    constexpr double height = TimelineGeometry::rulerHeight;
    const double width = m_layout.width();
    if (to < 0 || from > width)
        return;
    const QColor primary = look.palette.color(QPalette::WindowText);
    painter.setFont(laneFonts().ruler);
    const QColor label = QuenlaDesign::foreground(Foreground::secondary, look.palette);
    const double pps = m_editor.viewport().pixelsPerSecond();
    for (const TimelineRuler::Tick &tick : TimelineRuler::ticks(m_layout.length(), pps, from, to)) {
        // The pen is set anew for each tick, since drawing a label changes it to the label's
        // colour.
        painter.setPen(QPen(withOpacity(primary, tick.major ? 0.35 : 0.15), 1));
        painter.drawLine(QPointF(tick.x, height - 6), QPointF(tick.x, height));
        if (tick.label) {
            painter.setPen(label);
            painter.drawText(rulerLabelArea(tick), Qt::AlignLeft | Qt::AlignTop, *tick.label);
        }
    }
    // The 0.5 pt baseline covers half of the ruler's last row: that row at half the opacity,
    // filled, since Qt's raster engine strokes a long thin line hundreds of times slower.
    const double left = std::max(0.0, from);
    painter.fillRect(QRectF(left, height - 1, std::min(width, to) - left, 1),
                     withOpacity(primary, 0.05));
}

void TimelineLanesPainter::paintGaps(QPainter &painter, double from, double to, const Look &look)
{
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, look.palette);
    // Stays on after this step, so the blocks start out with it too; the overlays switch it off
    // again for themselves.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(laneFonts().gap);
    for (const TimelineEditor::GapBlock *gap : m_layout.gapsIn(from, to)) {
        const QRectF rect = gapArea(*gap);
        const bool selected = look.selectedGap == gap->gap;
        if (selected) {
            // Without this the rounded ground would also be stroked with the pen left over from
            // the step before. The border is filled separately, inside the same rectangle.
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(accent, 0.12));
            PaintBands::paint(painter, rect, [&] { painter.drawRoundedRect(rect, 3, 3); });
            PaintBands::fillInsideBorder(painter, rect, 3, 1, withOpacity(accent, 0.5));
        }
        if (gapLabelShown(*gap, look.selectedGap)) {
            painter.setPen(selected ? accent : withOpacity(secondary, 0.4));
            painter.drawText(rect, Qt::AlignCenter, gap->label());
        }
    }
}

// Expects the painter at the top of the block's lane. A clip the editor gives no input for is
// skipped and not counted.
void TimelineLanesPainter::paintBlock(QPainter &painter, const Block &block,
                                      const QHash<QUuid, double> &positions, const Look &look)
{
    std::optional<ClipBlockInput> input = m_editor.clipBlockInput(block.id, positions);
    if (!input)
        return;
    const qint64 now = m_motion.now();
    // Replaces the editor's start with the one shown at this moment, so a gliding block is drawn
    // on its way and not already at its new place.
    input->effectiveStartTime = m_layout.shownStart(block.id, block.start, now);
    ClipBlockVisual visual;
    visual.palette = look.palette;
    if (input->audioPath)
        visual.peaks = m_peaks.peaksOrRequest(*input->audioPath);
    if (const auto pulse = m_motion.pulseLook(block.id)) {
        visual.pulseScale = pulse->first;
        visual.pulseOpacity = pulse->second;
    }
    visual.dragScale = m_motion.dragScaleOf(block.id, input->isBeingDragged);
    visual.hovered = look.hovered == block.id;
    const double lift = m_motion.liftOffset(block.id);
    // The lift moves the drawing alone, up or down; the layout's place for the block stays as it
    // is. The opposite shift afterwards keeps the next block in the lane from inheriting it.
    if (lift != 0)
        painter.translate(0, lift);
    m_pictures.paint(painter, *input, visual);
    if (lift != 0)
        painter.translate(0, -lift);
    ++m_paintedBlocks;
}

// Runs after both lanes, so a block lifted out of its own lane is not covered by the other lane's
// ground or blocks. The search ends at the first match, whether or not that block reaches into the
// exposed interval.
void TimelineLanesPainter::paintDraggedBlock(QPainter &painter, double from, double to,
                                             const QHash<QUuid, double> &positions,
                                             const Look &look)
{
    const std::optional<QUuid> dragged = m_layout.draggedID();
    if (!dragged)
        return;
    for (const auto &[lane, top] : {std::pair{&m_layout.dialogue(), kDialogueLaneTop},
                                    std::pair{&m_layout.media(), kMediaLaneTop}}) {
        for (const Block &block : lane->blocks) {
            if (block.id != *dragged)
                continue;
            if (block.right < from || block.left > to)
                return;
            painter.save();
            painter.translate(0, top);
            paintBlock(painter, block, positions, look);
            painter.restore();
            return;
        }
    }
}

void TimelineLanesPainter::paintLane(QPainter &painter, TimelineClip::Kind kind, double from,
                                     double to, const QHash<QUuid, double> &positions,
                                     const Look &look)
{
    // The blocks reaching into the exposed interval: unselected first, then selected, the
    // dragged one last.
    std::vector<std::pair<int, const Block *>> visible;
    for (const Block *block : m_layout.blocksIn(kind, from, to))
        visible.emplace_back(m_layout.stackOrder(block->id, look.selected), block);
    // Stable, so blocks of equal rank keep the order the layout gave them and overlaps do not flip
    // between paints. With A selected, B plain and C dragged, B is painted first, then A; C is
    // left to the later step.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    for (const auto &[z, block] : visible) {
        // The dragged block goes over both lanes, after them.
        if (z < 2)
            paintBlock(painter, *block, positions, look);
    }

    const std::optional<TimelineGesturePreview::MarqueeSelection> &marquee =
        m_editor.gestures().marqueeSelection();
    if (marquee && marquee->kind == kind) {
        const QColor accent = QuenlaDesign::Colors::voicePrimary();
        // The pointer may travel either way: from 300 back to 120 gives a band at 120 with width
        // 180. A width of at least 1 keeps the band visible when both ends meet.
        const double left = std::min(marquee->startX, marquee->currentX);
        const double width = std::max(1.0, std::abs(marquee->currentX - marquee->startX));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(withOpacity(accent, 0.08));
        const QRectF band(left, 5, width, 70);
        painter.setPen(Qt::NoPen);
        PaintBands::paint(painter, band, [&] { painter.drawRoundedRect(band, 4, 4); });
        PaintBands::fillInsideBorder(painter, band, 4, 1, withOpacity(accent, 0.35));
    }
}

double TimelineLanesPainter::paintOverlays(QPainter &painter, const Look &look)
{
    const double pps = m_editor.viewport().pixelsPerSecond();
    // Off for the loop, whose straight edges would otherwise be blurred over two pixels when they
    // fall between them; the playhead's slanted head turns it on again below.
    painter.setRenderHint(QPainter::Antialiasing, false);
    constexpr double bottom = TimelineLaneLayout::lanesBottom;
    if (const auto loop = m_editor.editingController().loopRegion()) {
        const double x = TimelineGeometry::xForTime(loop->first, pps);
        // A loop that comes to less than one pixel at this zoom is still drawn 1 wide.
        const double width = std::max(TimelineGeometry::xForTime(loop->second, pps) - x, 1.0);
        const QColor green = Color::hex(u"34C759");
        PaintBands::fillRect(painter, QRectF(x, 0, width, bottom), withOpacity(green, 0.08));
        PaintBands::fillInsideBorder(painter, QRectF(x, 0, width, bottom), 0, 1,
                                     withOpacity(green, 0.35));
    }
    const double height = TimelineRuler::playheadHeight(look.viewportHeight, false);
    const double time = m_editor.player().playheadTime();
    if (const auto playhead =
            TimelineRuler::playheadGeometry(time, pps, m_layout.width(), height)) {
        const QColor red = withOpacity(Color::hex(u"FF3B30"), 0.85);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawPolygon(
            QPolygonF({playhead->headLeft, playhead->headRight, playhead->headTip}));
        // The 1.5 pt line, filled rather than stroked so that it can go in bands.
        PaintBands::fillRect(painter,
                             QRectF(playhead->headTip.x() - 0.75, playhead->headTip.y(), 1.5,
                                    playhead->lineEnd.y() - playhead->headTip.y()),
                             red);
    }
    // Returned even when no playhead was drawn. It comes from the same time as the drawing above
    // and is a content coordinate, without the scroll offset taken off.
    return TimelineRuler::playheadPixel(TimelineGeometry::xForTime(time, pps));
}

} // namespace quenla
