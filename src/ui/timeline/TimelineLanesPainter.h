#pragma once

#include "workspace/timeline/TimelineLaneLayout.h"

#include <QPalette>
#include <QRect>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class QPainter;

namespace quenla {

class ClipBlockPictures;
class TimelineEditor;
class TimelineLanesMotion;
class TimelinePeaksCache;

// Paints what the lanes show within an exposed strip, in one pass from the layout: the ground,
// the ruler, the dialogue lane with its gaps, the hairline, the media lane, the clip blocks
// (unselected, selected, then the dragged one over both lanes), the marquee band, the loop band
// and the playhead. Only the blocks and gaps reaching into the strip are drawn; a take's peaks
// are asked for the first time its block is painted.
class TimelineLanesPainter {
public:
    // What the lanes show beyond the layout, as the view holds it at this paint.
    struct Look {
        QPalette palette;
        const QSet<QUuid> &selected;
        std::optional<TimelineGap> selectedGap;
        std::optional<QUuid> hovered;
        bool mediaDropTargeted = false;
        int viewportHeight = 0;
    };

    TimelineLanesPainter(const TimelineEditor &editor, const TimelineLaneLayout &layout,
                         const TimelineLanesMotion &motion, ClipBlockPictures &pictures,
                         TimelinePeaksCache &peaks);

    // `region` in viewport coordinates, the content scrolled by `offset`. Returns the
    // playhead's whole pixel as drawn, in content x.
    double paint(QPainter &painter, const QRegion &region, double offset, const Look &look);
    // Blocks painted since the painter was made.
    qint64 paintedBlocks() const { return m_paintedBlocks; }

    // A text the lanes draw besides the blocks' own (a ruler label, a gap's length, the media
    // lane's hint), for screen readers: `rect` is where it stands, in content coordinates, cut to
    // the lanes; `key` stays the same while the same text shows.
    struct DrawnText {
        QString key;
        QString text;
        QRectF rect;
    };
    // The texts a paint of the content interval [from, to) draws, leading to trailing within
    // the ruler, then the gaps, then the hint.
    std::vector<DrawnText> texts(double from, double to,
                                 const std::optional<TimelineGap> &selectedGap) const;

private:
    using Block = TimelineLaneLayout::Block;

    double paint(QPainter &painter, const QRect &exposed, double offset, const Look &look);
    using Lane = TimelineLaneLayout::Lane;

    // Leaves the painter in content coordinates.
    void paintGround(QPainter &painter, const QRect &exposed, double offset, const Look &look);
    void paintRuler(QPainter &painter, double from, double to, const Look &look);
    void paintGaps(QPainter &painter, double from, double to, const Look &look);
    void paintLane(QPainter &painter, TimelineClip::Kind kind, double from, double to,
                   const QHash<QUuid, double> &positions, const Look &look);
    void paintDraggedBlock(QPainter &painter, double from, double to,
                           const QHash<QUuid, double> &positions, const Look &look);
    void paintBlock(QPainter &painter, const Block &block, const QHash<QUuid, double> &positions,
                    const Look &look);
    double paintOverlays(QPainter &painter, const Look &look);

    const TimelineEditor &m_editor;
    const TimelineLaneLayout &m_layout;
    const TimelineLanesMotion &m_motion;
    ClipBlockPictures &m_pictures;
    TimelinePeaksCache &m_peaks;
    qint64 m_paintedBlocks = 0;
};

} // namespace quenla
