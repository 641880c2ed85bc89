#pragma once

#include "projects/Timeline.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// Where the lanes' blocks and gaps lie, laid out from the editor's values, in content coordinates:
// time t at x = 16 + t * pps, y 0 at the ruler's top. There is no object per clip: each lane keeps
// its blocks sorted by their left reach, so the blocks of an exposed interval are found by
// bisection. A block that settles somewhere new glides there along the placement curve, and
// reaches over the whole span it travels meanwhile so that a lookup finds it on its way.
//
// Where no block can glide (and no drag or trim runs) the blocks are laid out lazily, in start
// order: every lookup first lays out the blocks up to where it reaches (the exposed interval, a
// point, a clip's start), and layOutForAWhile() lays out the rest in short turns, so that a long
// timeline shows without laying out every block first. Each lookup answers as the whole layout
// would; pointers it hands out hold until the next layOut(). Widget-free; times are milliseconds
// of the caller's clock; the editor given to layOut() must outlive the layout.
class TimelineLaneLayout {
public:
    static constexpr double dialogueLaneTop = 22;
    static constexpr double mediaLaneTop = 22 + 80 + 1;
    // Ruler and both lanes: what the loop band covers and the playhead at least spans.
    static constexpr double lanesBottom = 22 + 161;
    // Room around a block for its border and its drag scale; the dragged one's also for its
    // shadow.
    static constexpr double blockSlack = 4;
    static constexpr double dragSlack = 22;
    static constexpr double blockTop =
        TimelineGeometry::blockCenterY - TimelineGeometry::blockHeight / 2;

    struct Block {
        QUuid id;
        bool media = false;
        // Content x where the block settles, its width, and the span it may cover while it moves.
        double x = 0;
        double width = 0;
        double left = 0;
        double right = 0;
        // The start it settles at (the live one while it is dragged) and the stored one, seconds.
        double start = 0;
        double storedStart = 0;
    };
    struct Lane {
        std::vector<Block> blocks;
        // The largest right edge of blocks[0 ... i], so the first block reaching into an
        // interval is found by bisection.
        std::vector<double> reach;
    };
    enum class Region { ruler, dialogueLane, mediaLane, outside };

    // The placement curve: a glide's progress `seconds` after it began (1 when settled, more while
    // it overshoots), settled after `settleSeconds`.
    using Curve = std::function<double(double seconds)>;
    TimelineLaneLayout(Curve placement, double settleSeconds);

    // Lays every block and gap out again. With `motionAllowed`, a block whose start changed
    // glides from where it was shown at `now`, unless a drag runs; `startsKept` says that no
    // clip has moved since the last layout (a new zoom or length alone). Returns the block
    // whose drag has just ended.
    std::optional<QUuid> layOut(const TimelineEditor &editor, bool motionAllowed, qint64 now,
                                bool startsKept = false);
    // Lays out more of a lazy layout for at most `budget` nanoseconds; true once it is whole.
    bool layOutForAWhile(qint64 budget);
    bool isComplete() const { return m_laid >= m_order.size(); }
    // A drag step, which moves blocks and nothing else: the others, the widths, the gaps and the
    // start order stay. Nothing, and nothing changed, when more than that changed (the scale, the
    // width, a glide that runs); else the block whose drag has just ended, if one has.
    struct DragStep {
        std::optional<QUuid> released;
    };
    std::optional<DragStep> moveDraggedBlocks(const TimelineEditor &editor);
    // The clips changed: the gaps are made again at the next layout.
    void markGapsStale() { m_gapsStale = true; }
    // Drops the glides that have settled by `now`.
    void settle(qint64 now);
    bool isGliding() const { return !m_glides.isEmpty(); }
    // When the block of `id` began its glide; none while it rests.
    std::optional<qint64> glideStartedAt(const QUuid &id) const;

    // Where the block of `id` is shown at `now`, on its way to `target`.
    double shownStart(const QUuid &id, double target, qint64 now) const;
    // The block as shown at `now`; none for an unknown clip.
    std::optional<QRectF> blockRect(const QUuid &id, qint64 now) const;
    const Block *block(const QUuid &id) const;
    // Whether the layout has (or, laid out further, will have) a block for `id`.
    bool contains(const QUuid &id) const;

    Region regionAt(QPointF point) const;
    // Blocks are drawn unselected first, then selected, the dragged one last.
    int stackOrder(const QUuid &id, const QSet<QUuid> &selected) const;
    // The block under `point`, the one drawn on top where blocks overlap; `lift` says how far a
    // block is shown above its place.
    std::optional<QUuid> clipAt(QPointF point, qint64 now, const QSet<QUuid> &selected,
                                const std::function<double(const QUuid &)> &lift) const;
    std::optional<TimelineGap> gapAt(QPointF point) const;
    // The blocks of the lane of clips of `kind` reaching into [from, to], in the lane's order.
    std::vector<const Block *> blocksIn(TimelineClip::Kind kind, double from, double to) const;
    // The same in a whole lane (from dialogue() or media()).
    std::vector<const Block *> blocksIn(const Lane &lane, double from, double to) const;
    // The gaps reaching into [from, to], in start order.
    std::vector<const TimelineEditor::GapBlock *> gapsIn(double from, double to) const;

    // The marquee band in its lane; none without a marquee.
    static std::optional<QRectF>
    marqueeBand(const std::optional<TimelineGesturePreview::MarqueeSelection> &marquee);
    // What changes on screen when the band drawn as `drawn` is drawn as `band` instead: only the
    // strips where its edges moved while it stays in its lane, else both bands whole.
    static std::vector<QRectF> marqueeRepaint(const std::optional<QRectF> &drawn,
                                              const std::optional<QRectF> &band);
    // Where a gap block lies with room for its selection border, in content coordinates.
    QRectF gapArea(const TimelineGap &gap) const;

    // The whole lanes, laid out to their ends first.
    const Lane &dialogue() const;
    const Lane &media() const;
    // The clips in start order, as screen readers list them.
    const std::vector<QUuid> &startOrder() const { return m_startOrder; }
    std::optional<QUuid> draggedID() const { return m_draggedID; }
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    double width() const { return m_width; }
    double length() const { return m_length; }
    bool mediaHint() const { return m_mediaHint; }

private:
    struct Glide {
        double from = 0;
        double to = 0;
        qint64 startedAt = 0;
    };

    // Where a block is kept: its lane and its place there.
    struct Place {
        bool media = false;
        quint32 index = 0;
    };

    // Puts the lane in order of the blocks' left reach; true when that moved a block.
    static bool sortLane(Lane &lane);
    void placeBlocks(bool media);
    const Block *blockAt(const Place &place) const;
    // The lazy layout: the next block in start order, the blocks up to content x, up to x and
    // the gaps reaching it, and the rest.
    void layOutNext() const;
    void layOutTo(double x) const;
    void layOutGapsTo(double x) const;
    void layOutRest() const;

    Curve m_placement;
    double m_settleMs = 0;
    // The lanes are mutable for the lazy layout: a lookup lays out what it reaches first. Their
    // room is reserved for every block, so that a block once laid out stays where it is.
    mutable Lane m_dialogue;
    mutable Lane m_media;
    mutable QHash<QUuid, Place> m_places;
    QHash<QUuid, Glide> m_glides;
    std::vector<QUuid> m_startOrder;
    // The dialogue lane's gaps in start order, made again when the clips change.
    mutable std::vector<TimelineEditor::GapBlock> m_gapBlocks;
    bool m_gapsStale = true;
    // What a lazy layout lays out further: the clips (by their place in the editor's timeline)
    // in start order, how many are laid out, the last dialogue clip laid out and the gap that
    // was selected when it began.
    const TimelineEditor *m_editor = nullptr;
    std::vector<quint32> m_order;
    // Their starts then, where the blocks not laid out yet rest (what a glide leaves from).
    std::vector<double> m_orderStarts;
    mutable size_t m_laid = 0;
    mutable std::optional<size_t> m_lastDialogue;
    std::optional<TimelineGap> m_selectedGap;
    std::optional<QUuid> m_draggedID;
    double m_pixelsPerSecond = 0;
    // The scale the gaps were last laid out at.
    double m_pixelsPerSecondOfGaps = 0;
    double m_width = 0;
    double m_length = 0;
    bool m_mediaHint = false;
};

} // namespace quenla
