#include "workspace/timeline/TimelineLaneLayout.h"

#include "workspace/timeline/ClipControlsText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

TimelineLaneLayout::TimelineLaneLayout(Curve placement, double settleSeconds)
    : m_placement(std::move(placement))
    , m_settleMs(settleSeconds * 1000)
{
}

void TimelineLaneLayout::sortLane(Lane &lane)
{
    const auto before = [](const Block &a, const Block &b) { return a.left < b.left; };
    // Blocks come in start order, mostly already in order of their left edges: a look costs
    // less than a sort of a long timeline's blocks, and finds the same order.
    if (!std::is_sorted(lane.blocks.begin(), lane.blocks.end(), before))
        std::stable_sort(lane.blocks.begin(), lane.blocks.end(), before);
    lane.reach.resize(lane.blocks.size());
    double reach = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < lane.blocks.size(); ++i)
        lane.reach[i] = reach = std::max(reach, lane.blocks[i].right);
}

std::optional<QUuid> TimelineLaneLayout::layOut(const TimelineEditor &editor, bool motionAllowed,
                                                qint64 now)
{
    const double pps = editor.viewport().pixelsPerSecond();
    const QHash<QUuid, double> positions = editor.gestures().effectivePositions();
    const std::optional<QUuid> wasDragged =
        std::exchange(m_draggedID, editor.gestures().activeDragClipID());
    const bool animate = !m_draggedID && motionAllowed;
    if (!animate)
        m_glides.clear();

    QHash<QUuid, Block> previous = std::move(m_blocksByID);
    m_blocksByID.clear();
    m_dialogue = {};
    m_media = {};
    m_startOrder.clear();
    // The stored clips in start order, read in place: only the one being trimmed is copied.
    const std::vector<TimelineClip> &clips = editor.script().timeline.clips;
    std::vector<const TimelineClip *> order;
    order.reserve(clips.size());
    for (const TimelineClip &clip : clips)
        order.push_back(&clip);
    const auto earlier = [](const TimelineClip *a, const TimelineClip *b) {
        return a->startTime < b->startTime;
    };
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::stable_sort(order.begin(), order.end(), earlier);
    m_blocksByID.reserve(qsizetype(clips.size()));
    const std::optional<TimelineGesturePreview::ActiveTrim> &trim = editor.gestures().activeTrim();
    std::optional<TimelineClip> trimmed;
    for (const TimelineClip *storedClip : order) {
        const TimelineClip &stored = *storedClip;
        if (trim && trim->clipID == stored.id)
            trimmed = editor.gestures().effectiveClip(stored);
        const TimelineClip &clip = trim && trim->clipID == stored.id ? *trimmed : stored;
        Block block;
        block.id = stored.id;
        block.media = stored.kind == TimelineClip::Kind::imported;
        block.storedStart = clip.startTime;
        block.start = positions.value(stored.id, clip.startTime);
        block.width = std::max(ClipControlsText::audibleLength(clip) * pps,
                               TimelineGeometry::blockMinimumWidth);
        block.x = TimelineGeometry::xForTime(block.start, pps);
        double from = block.start;
        const auto old = previous.constFind(stored.id);
        if (animate && old != previous.cend() && old->start != block.start) {
            from = shownStart(stored.id, old->start, now);
            m_glides.insert(stored.id, Glide{from, block.start, now});
        } else if (const auto glide = m_glides.constFind(stored.id);
                   glide != m_glides.cend() && glide->to != block.start) {
            m_glides.erase(glide);
        }
        if (const auto glide = m_glides.constFind(stored.id); glide != m_glides.cend())
            from = glide->from;
        const double slack = m_draggedID == stored.id ? dragSlack : blockSlack;
        block.left = TimelineGeometry::xForTime(std::min(from, block.start), pps) - slack;
        block.right =
            TimelineGeometry::xForTime(std::max(from, block.start), pps) + block.width + slack;
        (block.media ? m_media : m_dialogue).blocks.push_back(block);
        m_blocksByID.insert(block.id, block);
        m_startOrder.push_back(block.id);
    }
    sortLane(m_dialogue);
    sortLane(m_media);
    // The gaps follow the stored clips and the zoom, not a drag's live positions.
    if (m_gapsStale) {
        m_gapBlocks = editor.gapBlocks();
        m_gapsStale = false;
    } else if (pps != m_pixelsPerSecond) {
        // A zoom moves and widens the same gaps; their labels stay.
        for (TimelineEditor::GapBlock &gap : m_gapBlocks) {
            gap.width = std::max(2.0, (gap.gap.endTime - gap.gap.startTime) * pps);
            gap.centerX = TimelineGeometry::xForTime(gap.gap.startTime, pps) + gap.width / 2;
        }
    }
    m_pixelsPerSecond = pps;
    m_width = editor.contentWidth();
    m_length = editor.laidOutLength();
    m_mediaHint = editor.mediaHintVisible();
    return wasDragged && !m_draggedID ? wasDragged : std::nullopt;
}

std::optional<TimelineLaneLayout::DragStep>
TimelineLaneLayout::moveDraggedBlocks(const TimelineEditor &editor)
{
    const double pps = editor.viewport().pixelsPerSecond();
    if (pps != m_pixelsPerSecond || editor.contentWidth() != m_width || !m_glides.isEmpty())
        return std::nullopt;
    const QHash<QUuid, double> positions = editor.gestures().effectivePositions();
    const std::optional<QUuid> wasDragged =
        std::exchange(m_draggedID, editor.gestures().activeDragClipID());
    for (Lane *lane : {&m_dialogue, &m_media}) {
        bool moved = false;
        for (Block &block : lane->blocks) {
            const double start = positions.value(block.id, block.storedStart);
            const double slack = m_draggedID == block.id ? dragSlack : blockSlack;
            if (start == block.start && block.left == block.x - slack)
                continue;
            block.start = start;
            block.x = TimelineGeometry::xForTime(start, pps);
            block.left = block.x - slack;
            block.right = block.x + block.width + slack;
            m_blocksByID[block.id] = block;
            moved = true;
        }
        if (moved)
            sortLane(*lane);
    }
    return DragStep{wasDragged && !m_draggedID ? wasDragged : std::nullopt};
}

void TimelineLaneLayout::settle(qint64 now)
{
    for (auto it = m_glides.begin(); it != m_glides.end();) {
        if (now - it->startedAt >= m_settleMs)
            it = m_glides.erase(it);
        else
            ++it;
    }
}

std::optional<qint64> TimelineLaneLayout::glideStartedAt(const QUuid &id) const
{
    const auto it = m_glides.constFind(id);
    return it == m_glides.cend() ? std::nullopt : std::optional(it->startedAt);
}

double TimelineLaneLayout::shownStart(const QUuid &id, double target, qint64 now) const
{
    const auto it = m_glides.constFind(id);
    if (it == m_glides.cend())
        return target;
    const double seconds = double(now - it->startedAt) / 1000;
    return it->from + (it->to - it->from) * m_placement(seconds);
}

std::optional<QRectF> TimelineLaneLayout::blockRect(const QUuid &id, qint64 now) const
{
    const auto it = m_blocksByID.constFind(id);
    if (it == m_blocksByID.cend())
        return std::nullopt;
    const double laneTop = it->media ? mediaLaneTop : dialogueLaneTop;
    const double x = TimelineGeometry::xForTime(shownStart(id, it->start, now), m_pixelsPerSecond);
    return QRectF(x, laneTop + blockTop, it->width, TimelineGeometry::blockHeight);
}

const TimelineLaneLayout::Block *TimelineLaneLayout::block(const QUuid &id) const
{
    const auto it = m_blocksByID.constFind(id);
    return it == m_blocksByID.cend() ? nullptr : &*it;
}

TimelineLaneLayout::Region TimelineLaneLayout::regionAt(QPointF point) const
{
    const double y = point.y();
    const double x = point.x();
    if (x < 0 || x > m_width || y < 0)
        return Region::outside;
    if (y < dialogueLaneTop)
        return Region::ruler;
    if (y < dialogueLaneTop + TimelineGeometry::laneHeight)
        return Region::dialogueLane;
    if (y < mediaLaneTop)
        return Region::outside;
    if (y < lanesBottom)
        return Region::mediaLane;
    return Region::outside;
}

int TimelineLaneLayout::stackOrder(const QUuid &id, const QSet<QUuid> &selected) const
{
    return m_draggedID == id ? 2 : (selected.contains(id) ? 1 : 0);
}

std::vector<const TimelineLaneLayout::Block *>
TimelineLaneLayout::blocksIn(const Lane &lane, double from, double to) const
{
    std::vector<const Block *> found;
    auto first = std::lower_bound(lane.reach.begin(), lane.reach.end(), from);
    for (size_t i = size_t(first - lane.reach.begin());
         i < lane.blocks.size() && lane.blocks[i].left <= to; ++i) {
        if (lane.blocks[i].right >= from)
            found.push_back(&lane.blocks[i]);
    }
    return found;
}

std::optional<QUuid>
TimelineLaneLayout::clipAt(QPointF point, qint64 now, const QSet<QUuid> &selected,
                           const std::function<double(const QUuid &)> &lift) const
{
    const Region region = regionAt(point);
    if (region != Region::dialogueLane && region != Region::mediaLane)
        return std::nullopt;
    const Lane &lane = region == Region::mediaLane ? m_media : m_dialogue;
    // The last hit in drawing order is the one on top.
    std::optional<QUuid> top;
    int topZ = -1;
    for (const Block *block : blocksIn(lane, point.x(), point.x())) {
        const std::optional<QRectF> rect = blockRect(block->id, now);
        if (!rect || !rect->translated(0, lift(block->id)).contains(point))
            continue;
        const int z = stackOrder(block->id, selected);
        if (z >= topZ) {
            top = block->id;
            topZ = z;
        }
    }
    return top;
}

std::optional<TimelineGap> TimelineLaneLayout::gapAt(QPointF point) const
{
    if (regionAt(point) != Region::dialogueLane)
        return std::nullopt;
    const double y = point.y() - dialogueLaneTop;
    for (const TimelineEditor::GapBlock &gap : m_gapBlocks) {
        if (std::abs(point.x() - gap.centerX) <= gap.width / 2 && std::abs(y - gap.centerY) <= 28)
            return gap.gap;
    }
    return std::nullopt;
}

std::vector<const TimelineEditor::GapBlock *> TimelineLaneLayout::gapsIn(double from,
                                                                         double to) const
{
    // Gaps lie apart in start order: the first one reaching the interval is bisected.
    auto gap = std::lower_bound(m_gapBlocks.begin(), m_gapBlocks.end(), from,
                                [](const TimelineEditor::GapBlock &block, double x) {
                                    return block.centerX + block.width / 2 < x;
                                });
    std::vector<const TimelineEditor::GapBlock *> found;
    for (; gap != m_gapBlocks.end() && gap->centerX - gap->width / 2 <= to; ++gap)
        found.push_back(&*gap);
    return found;
}

std::optional<QRectF> TimelineLaneLayout::marqueeBand(
    const std::optional<TimelineGesturePreview::MarqueeSelection> &marquee)
{
    if (!marquee)
        return std::nullopt;
    const double top =
        (marquee->kind == TimelineClip::Kind::imported ? mediaLaneTop : dialogueLaneTop) + 5;
    const double left = std::min(marquee->startX, marquee->currentX);
    return QRectF(left, top, std::max(1.0, std::abs(marquee->currentX - marquee->startX)), 70);
}

std::vector<QRectF> TimelineLaneLayout::marqueeRepaint(const std::optional<QRectF> &drawn,
                                                       const std::optional<QRectF> &band)
{
    std::vector<QRectF> strips;
    const auto strip = [&strips](double from, double to, const QRectF &rect) {
        strips.emplace_back(std::min(from, to) - 2, rect.top() - 1, std::abs(to - from) + 4,
                            rect.height() + 2);
    };
    if (drawn && band && drawn->top() == band->top()) {
        strip(drawn->left(), band->left(), *drawn);
        strip(drawn->right(), band->right(), *drawn);
    } else {
        for (const std::optional<QRectF> &rect : {drawn, band}) {
            if (rect)
                strip(rect->left(), rect->right(), *rect);
        }
    }
    return strips;
}

QRectF TimelineLaneLayout::gapArea(const TimelineGap &gap) const
{
    const double x = TimelineGeometry::xForTime(gap.startTime, m_pixelsPerSecond);
    const double width = std::max(2.0, (gap.endTime - gap.startTime) * m_pixelsPerSecond);
    return QRectF(x - 2, dialogueLaneTop, width + 4, TimelineGeometry::laneHeight);
}

} // namespace quenla
