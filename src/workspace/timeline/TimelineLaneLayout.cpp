/*
 * Computes where each clip's block and each gap lies, and answers lookups by id, point and
 * interval from that. layOut() either builds both lanes at once, starting glides for blocks whose
 * start changed, or only records the start order, which later lookups work through block by block.
 * m_laid counts how far that has come; after a full build m_order is empty, so the layout counts
 * as complete. m_places maps an id to a lane and an index, so it has to be rewritten whenever
 * sorting moves blocks. Lookups bisect on each lane's running maximum of right edges, which must
 * be kept in step with the blocks.
 */
#include "workspace/timeline/TimelineLaneLayout.h"

#include "timeline/TimelineEditingController.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

// Kept in milliseconds because glides are timed by the caller's millisecond clock: 0.3 seconds
// becomes 300.
TimelineLaneLayout::TimelineLaneLayout(Curve placement, double settleSeconds)
    : m_placement(std::move(placement))
    , m_settleMs(settleSeconds * 1000)
{
}

namespace {

// The block of a clip that rests where it is stored, laid out at `pps`.
TimelineLaneLayout::Block restingBlock(const TimelineClip &clip, double pps)
{
    // At 50 pixels per second a clip starting at 2 with an audible length of 3 gets x = 16 + 100 =
    // 116, width 150 (unless the minimum is larger), left 112 and right 270.
    TimelineLaneLayout::Block block;
    block.id = clip.id;
    block.media = clip.kind == TimelineClip::Kind::imported;
    block.storedStart = block.start = clip.startTime;
    block.width =
        std::max(ClipControlsText::audibleLength(clip) * pps, TimelineGeometry::blockMinimumWidth);
    block.x = TimelineGeometry::xForTime(block.start, pps);
    block.left = block.x - TimelineLaneLayout::blockSlack;
    block.right = block.x + block.width + TimelineLaneLayout::blockSlack;
    return block;
}

// How many blocks layOutForAWhile() lays out between two readings of the clock, so that timing
// does not cost more than the work.
constexpr size_t kBetweenLooks = 256;

} // namespace

bool TimelineLaneLayout::sortLane(Lane &lane)
{
    const auto before = [](const Block &a, const Block &b) { return a.left < b.left; };
    // Blocks come in start order, mostly already in order of their left edges: a look costs
    // less than a sort of a long timeline's blocks, and finds the same order.
    const bool sorted = std::is_sorted(lane.blocks.begin(), lane.blocks.end(), before);
    if (!sorted)
        std::stable_sort(lane.blocks.begin(), lane.blocks.end(), before);
    // The running maximum is rebuilt even when the order held, because right edges may have
    // changed. Right edges 100, 300, 200 give 100, 300, 300: it never falls, which is what allows
    // blocksIn() to bisect it.
    lane.reach.resize(lane.blocks.size());
    double reach = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < lane.blocks.size(); ++i)
        lane.reach[i] = reach = std::max(reach, lane.blocks[i].right);
    return !sorted;
}

// Inserting replaces an id's earlier place, so this can run again after a sort without clearing
// the hash first.
void TimelineLaneLayout::placeBlocks(bool media)
{
    const Lane &lane = media ? m_media : m_dialogue;
    for (size_t i = 0; i < lane.blocks.size(); ++i)
        m_places.insert(lane.blocks[i].id, Place{media, quint32(i)});
}

const TimelineLaneLayout::Block *TimelineLaneLayout::blockAt(const Place &place) const
{
    const Lane &lane = place.media ? m_media : m_dialogue;
    return place.index < lane.blocks.size() ? &lane.blocks[place.index] : nullptr;
}

std::optional<QUuid> TimelineLaneLayout::layOut(const TimelineEditor &editor, bool motionAllowed,
                                                qint64 now, bool startsKept)
{
    const double pps = editor.viewport().pixelsPerSecond();
    const QHash<QUuid, double> positions = editor.gestures().effectivePositions();
    // Swaps in the current drag while keeping the previous one. A release is reported only if
    // there was a dragged clip and there is none now.
    const std::optional<QUuid> wasDragged =
        std::exchange(m_draggedID, editor.gestures().activeDragClipID());
    // During a drag, or with motion off, blocks go straight to their starts, so running glides are
    // dropped as well.
    const bool animate = !m_draggedID && motionAllowed;
    if (!animate)
        m_glides.clear();
    const std::optional<TimelineGesturePreview::ActiveTrim> &trim = editor.gestures().activeTrim();
    // Laying out lazily is possible only if no block needs its old and new start compared: nothing
    // is dragged, trimmed or gliding, and either motion is off, the starts are known to be
    // unchanged, or there was no earlier block to glide from.
    const bool lazy = !trim && positions.isEmpty() && !m_draggedID && m_glides.isEmpty() &&
                      (!animate || startsKept || m_startOrder.empty());
    // A block glides from where it was shown, or would have been: the blocks a lazy layout had
    // not laid out yet rested at the starts it began with.
    const bool wasWhole = isComplete();
    // Filled from the previous layout, so this has to happen before m_startOrder and m_orderStarts
    // are cleared below. The two run in parallel: entry k of each belongs to the same clip.
    QHash<QUuid, double> restingStarts;
    if (!lazy && animate && !wasWhole) {
        restingStarts.reserve(qsizetype(m_order.size() - m_laid));
        for (size_t k = m_laid; k < m_order.size(); ++k)
            restingStarts.insert(m_startOrder[k], m_orderStarts[k]);
    }

    // The old lanes and places are moved out together, since the places are indexes into exactly
    // these lanes. They stay readable through shown() while the new lanes are filled.
    Lane previousDialogue = std::move(m_dialogue);
    Lane previousMedia = std::move(m_media);
    const QHash<QUuid, Place> previous = std::move(m_places);
    const auto shown = [&](const QUuid &id) -> const Block * {
        const auto place = previous.constFind(id);
        if (place == previous.cend())
            return nullptr;
        const Lane &lane = place->media ? previousMedia : previousDialogue;
        return place->index < lane.blocks.size() ? &lane.blocks[place->index] : nullptr;
    };
    // With m_order empty and m_laid at 0, isComplete() is true from here on, unless the lazy
    // branch fills m_order again. That is why wasWhole was read earlier.
    m_places.clear();
    m_dialogue = {};
    m_media = {};
    m_startOrder.clear();
    m_order.clear();
    m_orderStarts.clear();
    m_laid = 0;
    m_lastDialogue.reset();
    m_editor = &editor;
    // The stored clips in start order, read in place: only the one being trimmed is copied.
    const std::vector<TimelineClip> &clips = editor.script().timeline.clips;
    std::vector<const TimelineClip *> order;
    order.reserve(clips.size());
    for (const TimelineClip &clip : clips)
        order.push_back(&clip);
    const auto earlier = [](const TimelineClip *a, const TimelineClip *b) {
        return a->startTime < b->startTime;
    };
    // The stable sort keeps clips with equal starts in their stored order, so they do not swap
    // places between layouts.
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::stable_sort(order.begin(), order.end(), earlier);
    m_places.reserve(qsizetype(clips.size()));
    m_startOrder.reserve(clips.size());
    for (const TimelineClip *clip : order)
        m_startOrder.push_back(clip->id);
    m_pixelsPerSecond = pps;
    m_width = editor.contentWidth();
    m_length = editor.laidOutLength();
    m_mediaHint = editor.mediaHintVisible();

    if (lazy) {
        size_t media = 0;
        m_order.reserve(order.size());
        m_orderStarts.reserve(order.size());
        for (const TimelineClip *clip : order) {
            // Indexes are kept rather than pointers, so that layOutNext() can check them against
            // the clip list as it is by then.
            m_order.push_back(quint32(clip - clips.data()));
            m_orderStarts.push_back(clip->startTime);
            media += clip->kind == TimelineClip::Kind::imported;
        }
        // Each lane gets room for its final number of blocks: five clips with two imported reserve
        // 3 and 2. Later push_backs then do not reallocate, and Block pointers already handed out
        // stay valid.
        for (auto [lane, count] :
             {std::pair{&m_dialogue, clips.size() - media}, std::pair{&m_media, media}}) {
            lane->blocks.reserve(count);
            lane->reach.reserve(count);
        }
        // Gaps are made again as dialogue clips are laid out, at most one per dialogue clip, so
        // this room is enough and pointers from gapsIn() hold. The stale mark can be cleared
        // because the new gaps come from the current clips.
        m_gapBlocks.clear();
        m_gapBlocks.reserve(clips.size() - media);
        m_gapsStale = false;
        m_pixelsPerSecondOfGaps = pps;
        m_selectedGap = editor.editingController().selectedGap();
        return wasDragged && !m_draggedID ? wasDragged : std::nullopt;
    }

    std::optional<TimelineClip> trimmed;
    for (const TimelineClip *storedClip : order) {
        const TimelineClip &stored = *storedClip;
        // A trim changes how the clip looks before it is stored, so its block is built from the
        // effective clip, while its id and lane still come from the stored one.
        if (trim && trim->clipID == stored.id)
            trimmed = editor.gestures().effectiveClip(stored);
        const TimelineClip &clip = trim && trim->clipID == stored.id ? *trimmed : stored;
        Block block = restingBlock(clip, pps);
        block.id = stored.id;
        block.media = stored.kind == TimelineClip::Kind::imported;
        // A live position from the drag takes precedence over the clip's own start.
        block.start = positions.value(stored.id, clip.startTime);
        block.x = TimelineGeometry::xForTime(block.start, pps);
        double from = block.start;
        const Block *old = shown(stored.id);
        const auto resting = restingStarts.constFind(stored.id);
        // A clip the previous layout did not know has no old start, so a newly added block appears
        // in place without gliding.
        const std::optional<double> oldStart =
            old ? std::optional(old->start)
                : (resting != restingStarts.cend() ? std::optional(*resting) : std::nullopt);
        // A block that changes target in mid-glide leaves from where it is seen, not from its old
        // target. Gliding from 0 to 10 with the curve at 0.5, it is shown at 5; a new start of 2
        // makes the new glide run from 5 to 2. A glide whose target is unchanged is left running
        // with its original start time.
        if (animate && oldStart && *oldStart != block.start) {
            from = shownStart(stored.id, *oldStart, now);
            m_glides.insert(stored.id, Glide{from, block.start, now});
        } else if (const auto glide = m_glides.constFind(stored.id);
                   glide != m_glides.cend() && glide->to != block.start) {
            m_glides.erase(glide);
        }
        if (const auto glide = m_glides.constFind(stored.id); glide != m_glides.cend())
            from = glide->from;
        const double slack = m_draggedID == stored.id ? dragSlack : blockSlack;
        // The span covers the whole way. At 50 pixels per second, a block 100 wide gliding from 2
        // to 4 travels from x 116 to 216, so it gets left 112 and right 216 + 100 + 4 = 320.
        block.left = TimelineGeometry::xForTime(std::min(from, block.start), pps) - slack;
        block.right =
            TimelineGeometry::xForTime(std::max(from, block.start), pps) + block.width + slack;
        (block.media ? m_media : m_dialogue).blocks.push_back(block);
    }
    // Sorting comes before placeBlocks(), which records the final indexes. The wider span of a
    // gliding or dragged block can put it ahead of blocks that start earlier.
    sortLane(m_dialogue);
    sortLane(m_media);
    placeBlocks(false);
    placeBlocks(true);
    // The gaps follow the stored clips and the zoom, not a drag's live positions.
    if (m_gapsStale || !wasWhole) {
        // Also needed after a lazy layout that was not finished, since that one made only the gaps
        // it had reached.
        m_gapBlocks = editor.gapBlocks();
        m_gapsStale = false;
    } else if (pps != m_pixelsPerSecondOfGaps) {
        // A zoom moves and widens the same gaps; their labels stay.
        for (TimelineEditor::GapBlock &gap : m_gapBlocks) {
            // The center follows from the new left edge and width: a gap from 4 to 6 at 50 pixels
            // per second is 100 wide and centered at 16 + 200 + 50 = 266.
            gap.width = std::max(2.0, (gap.gap.endTime - gap.gap.startTime) * pps);
            gap.centerX = TimelineGeometry::xForTime(gap.gap.startTime, pps) + gap.width / 2;
        }
    }
    m_pixelsPerSecondOfGaps = pps;
    return wasDragged && !m_draggedID ? wasDragged : std::nullopt;
}

void TimelineLaneLayout::layOutNext() const
{
    const std::vector<TimelineClip> &clips = m_editor->script().timeline.clips;
    // The counter advances before the index is checked, so an index that no longer fits is passed
    // over and the loops calling this still come to an end.
    const size_t index = m_order[m_laid++];
    // The timeline changed since the layout began; the layout that follows the change replaces
    // this one.
    if (index >= clips.size())
        return;
    const TimelineClip &clip = clips[index];
    const Block block = restingBlock(clip, m_pixelsPerSecond);
    Lane &lane = block.media ? m_media : m_dialogue;
    m_places.insert(block.id, Place{block.media, quint32(lane.blocks.size())});
    // Extends the running maximum by one entry, as sortLane() would compute it. No sort is needed:
    // resting blocks share the same slack, so start order is also the order of their left edges.
    lane.reach.push_back(lane.reach.empty() ? block.right
                                            : std::max(lane.reach.back(), block.right));
    lane.blocks.push_back(block);
    if (block.media)
        return;
    // Imported clips have returned above, so the gap is taken between neighbouring dialogue clips,
    // even with imported ones between them in start order.
    if (m_lastDialogue && *m_lastDialogue < clips.size()) {
        if (const std::optional<TimelineGap> gap =
                Timeline::gapBetween(clips[*m_lastDialogue], clip))
            m_gapBlocks.push_back(TimelineEditor::gapBlock(*gap, m_pixelsPerSecond, m_selectedGap));
    }
    m_lastDialogue = index;
}

void TimelineLaneLayout::layOutTo(double x) const
{
    // The clips come in start order, and a resting block reaches no further left than its
    // start less the slack: the first one starting right of x ends what x needs.
    while (!isComplete()) {
        const std::vector<TimelineClip> &clips = m_editor->script().timeline.clips;
        const size_t index = m_order[m_laid];
        // The comparison is strict, so a block whose left edge is exactly at x is still laid out.
        // An index outside the clip list does not stop the loop; layOutNext() skips it.
        if (index < clips.size() &&
            TimelineGeometry::xForTime(clips[index].startTime, m_pixelsPerSecond) - blockSlack > x)
            return;
        layOutNext();
    }
}

void TimelineLaneLayout::layOutGapsTo(double x) const
{
    // A gap reaching x may end at a dialogue clip that starts right of it.
    layOutTo(x);
    while (!isComplete()) {
        const std::vector<TimelineClip> &clips = m_editor->script().timeline.clips;
        // Read before layOutNext() moves m_laid on. One more dialogue clip is enough, because
        // laying it out adds the gap that ends at it; imported clips passed on the way add none.
        const size_t index = m_order[m_laid];
        layOutNext();
        if (index < clips.size() && clips[index].kind != TimelineClip::Kind::imported)
            return;
    }
}

void TimelineLaneLayout::layOutRest() const
{
    while (!isComplete())
        layOutNext();
}

bool TimelineLaneLayout::layOutForAWhile(qint64 budget)
{
    QElapsedTimer clock;
    clock.start();
    // The budget can be overrun by the time one batch of blocks takes. A budget of zero or less
    // lays out nothing and only reports whether the layout is whole.
    while (!isComplete() && clock.nsecsElapsed() < budget) {
        for (size_t i = 0; i < kBetweenLooks && !isComplete(); ++i)
            layOutNext();
    }
    return isComplete();
}

const TimelineLaneLayout::Lane &TimelineLaneLayout::dialogue() const
{
    // Callers get the lane by reference and may walk all of it, so it must not be handed out half
    // filled.
    layOutRest();
    return m_dialogue;
}

const TimelineLaneLayout::Lane &TimelineLaneLayout::media() const
{
    layOutRest();
    return m_media;
}

std::optional<TimelineLaneLayout::DragStep>
TimelineLaneLayout::moveDraggedBlocks(const TimelineEditor &editor)
{
    const double pps = editor.viewport().pixelsPerSecond();
    // This test comes before m_draggedID is touched, so a layOut() called after an empty answer
    // can still report the end of the drag.
    if (pps != m_pixelsPerSecond || editor.contentWidth() != m_width || !m_glides.isEmpty())
        return std::nullopt;
    // A drag may move any selected block, laid out or not.
    layOutRest();
    const QHash<QUuid, double> positions = editor.gestures().effectivePositions();
    const std::optional<QUuid> wasDragged =
        std::exchange(m_draggedID, editor.gestures().activeDragClipID());
    for (const bool media : {false, true}) {
        Lane &lane = media ? m_media : m_dialogue;
        bool moved = false;
        for (Block &block : lane.blocks) {
            // A block without a live position goes back to its stored start, for example once the
            // drag no longer covers it.
            const double start = positions.value(block.id, block.storedStart);
            const double slack = m_draggedID == block.id ? dragSlack : blockSlack;
            // Comparing the left edge as well catches a change of slack alone: when the block at x
            // 116 is picked up, its start is the same but its left edge has to go from 112 to 94.
            if (start == block.start && block.left == block.x - slack)
                continue;
            block.start = start;
            block.x = TimelineGeometry::xForTime(start, pps);
            block.left = block.x - slack;
            block.right = block.x + block.width + slack;
            moved = true;
        }
        // sortLane() has to run after any move, because it also refreshes the running maximum; the
        // places are rewritten only if the order changed.
        if (moved && sortLane(lane))
            placeBlocks(media);
    }
    return DragStep{wasDragged && !m_draggedID ? wasDragged : std::nullopt};
}

void TimelineLaneLayout::settle(qint64 now)
{
    // While a glide remains, moveDraggedBlocks() returns nothing and an animated layOut() builds
    // every block, so settled glides have to be dropped here for the cheaper paths to be used
    // again.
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
    // `target` counts only for a block at rest; a gliding one heads for the end stored in its
    // glide.
    const auto it = m_glides.constFind(id);
    if (it == m_glides.cend())
        return target;
    const double seconds = double(now - it->startedAt) / 1000;
    // Going from 2 to 4, a curve value of 0.5 shows the block at 3, and an overshoot of 1.1 shows
    // it at 4.2.
    return it->from + (it->to - it->from) * m_placement(seconds);
}

std::optional<QRectF> TimelineLaneLayout::blockRect(const QUuid &id, qint64 now) const
{
    const Block *found = block(id);
    if (!found)
        return std::nullopt;
    const double laneTop = found->media ? mediaLaneTop : dialogueLaneTop;
    // Uses the start shown at `now`, so the rectangle follows a glide, while Block::x is already
    // where the block will settle.
    const double x =
        TimelineGeometry::xForTime(shownStart(id, found->start, now), m_pixelsPerSecond);
    return QRectF(x, laneTop + blockTop, found->width, TimelineGeometry::blockHeight);
}

const TimelineLaneLayout::Block *TimelineLaneLayout::block(const QUuid &id) const
{
    if (const auto place = m_places.constFind(id); place != m_places.cend())
        return blockAt(*place);
    if (isComplete())
        return nullptr;
    // Not laid out yet: laid out as far as the clip's start.
    const TimelineClip *clip = m_editor->clipWithID(id);
    if (!clip)
        return nullptr;
    // Going to the start itself is enough: the clip's left edge lies the slack to the left of it,
    // so layOutTo() does not stop before this clip. The second lookup can still find nothing if
    // the clips changed since the layout began.
    layOutTo(TimelineGeometry::xForTime(clip->startTime, m_pixelsPerSecond));
    const auto place = m_places.constFind(id);
    return place == m_places.cend() ? nullptr : blockAt(*place);
}

bool TimelineLaneLayout::contains(const QUuid &id) const
{
    // Asks the editor instead of laying out further, so the test does not use up any of the lazy
    // work.
    return m_places.contains(id) || (!isComplete() && m_editor->clipWithID(id));
}

TimelineLaneLayout::Region TimelineLaneLayout::regionAt(QPointF point) const
{
    const double y = point.y();
    const double x = point.x();
    // Both ends of the width count as inside. Vertically a lane owns its top edge but not its
    // bottom: y 22 is in the dialogue lane, and y 183 is already outside.
    if (x < 0 || x > m_width || y < 0)
        return Region::outside;
    if (y < dialogueLaneTop)
        return Region::ruler;
    if (y < dialogueLaneTop + TimelineGeometry::laneHeight)
        return Region::dialogueLane;
    // The strip between the two lanes belongs to neither.
    if (y < mediaLaneTop)
        return Region::outside;
    if (y < lanesBottom)
        return Region::mediaLane;
    return Region::outside;
}

int TimelineLaneLayout::stackOrder(const QUuid &id, const QSet<QUuid> &selected) const
{
    // Being dragged outranks being selected, so a dragged clip that is also selected gets 2.
    return m_draggedID == id ? 2 : (selected.contains(id) ? 1 : 0);
}

std::vector<const TimelineLaneLayout::Block *>
TimelineLaneLayout::blocksIn(TimelineClip::Kind kind, double from, double to) const
{
    // Blocks not laid out after this start too far right to reach `to`, so a partly filled lane
    // gives the full answer.
    layOutTo(to);
    return blocksIn(kind == TimelineClip::Kind::imported ? m_media : m_dialogue, from, to);
}

std::vector<const TimelineLaneLayout::Block *>
TimelineLaneLayout::blocksIn(const Lane &lane, double from, double to) const
{
    std::vector<const Block *> found;
    // Finds the first block at which something reaches `from`; those before it all end earlier.
    // With right edges 100, 300, 200 and `from` at 250 the walk begins at the second block, and
    // the check in the loop drops the third, which ends at 200. The walk can stop at the first
    // left edge beyond `to` because the lane is sorted by it.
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
    const TimelineClip::Kind kind =
        region == Region::mediaLane ? TimelineClip::Kind::imported : TimelineClip::Kind::generated;
    // The last hit in drawing order is the one on top.
    std::optional<QUuid> top;
    int topZ = -1;
    for (const Block *block : blocksIn(kind, point.x(), point.x())) {
        const std::optional<QRectF> rect = blockRect(block->id, now);
        // The candidates were found by spans that include slack and the way of a glide, so the
        // point is tested against the rectangle really shown. The lift is added to y, which grows
        // downwards, so a raised block has a negative one. `lift` must be callable.
        if (!rect || !rect->translated(0, lift(block->id)).contains(point))
            continue;
        const int z = stackOrder(block->id, selected);
        // With >= a later block wins among equals; starting topZ at -1 lets the first hit in, even
        // at stack order 0.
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
    // Gap centers are measured from the top of the lane, not of the content.
    const double y = point.y() - dialogueLaneTop;
    layOutGapsTo(point.x());
    for (const TimelineEditor::GapBlock &gap : m_gapBlocks) {
        // The hit area is as wide as the gap block and reaches 28 up and down from its center.
        if (std::abs(point.x() - gap.centerX) <= gap.width / 2 && std::abs(y - gap.centerY) <= 28)
            return gap.gap;
    }
    return std::nullopt;
}

std::vector<const TimelineEditor::GapBlock *> TimelineLaneLayout::gapsIn(double from,
                                                                         double to) const
{
    layOutGapsTo(to);
    // Gaps lie apart in start order: the first one reaching the interval is bisected.
    auto gap = std::lower_bound(m_gapBlocks.begin(), m_gapBlocks.end(), from,
                                [](const TimelineEditor::GapBlock &block, double x) {
                                    // Compares the gap's right edge, so a gap ending exactly at
                                    // `from` is still included, as is one beginning exactly at
                                    // `to`.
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
    // The pointer may be left of where the marquee began, so the edges are put in order. The width
    // is at least 1, which keeps a marquee that has not moved visible.
    const double left = std::min(marquee->startX, marquee->currentX);
    return QRectF(left, top, std::max(1.0, std::abs(marquee->currentX - marquee->startX)), 70);
}

std::vector<QRectF> TimelineLaneLayout::marqueeRepaint(const std::optional<QRectF> &drawn,
                                                       const std::optional<QRectF> &band)
{
    std::vector<QRectF> strips;
    // Adds 2 on each side and 1 above and below for the band's border. An edge that moved from 100
    // to 140 gives a strip from 98 that is 44 wide; one that stayed still gives a strip 4 wide.
    const auto strip = [&strips](double from, double to, const QRectF &rect) {
        strips.emplace_back(std::min(from, to) - 2, rect.top() - 1, std::abs(to - from) + 4,
                            rect.height() + 2);
    };
    // Equal tops mean the same lane, since marqueeBand() derives the top from the lane alone. If a
    // band is absent or the lane differs, each band there is gets repainted whole; with neither,
    // the result is empty.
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
    // Same minimum width as the gap blocks get on a zoom, so the area encloses even a very short
    // gap. A gap from 4 to 6 at 50 pixels per second covers x 214 to 318.
    const double width = std::max(2.0, (gap.endTime - gap.startTime) * m_pixelsPerSecond);
    return QRectF(x - 2, dialogueLaneTop, width + 4, TimelineGeometry::laneHeight);
}

} // namespace quenla
