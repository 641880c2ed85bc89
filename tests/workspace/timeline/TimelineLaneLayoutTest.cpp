/*
 * Checks how a layout places an editor's clips as blocks and gaps in two lanes, and how it answers
 * lookups by id, by point and by horizontal interval. Most tests open a few clips, call `layOut`
 * with a motion flag and a time, change the timeline, the drag or the zoom, then bring the layout
 * up to date and compare positions worked out by hand. Times are plain millisecond numbers passed
 * in by the test, so glides are checked without waiting. The last test instead compares layouts
 * that are only partly laid out with one that is whole, using thousands of generated clips.
 */
#include "workspace/timeline/TimelineEditorFixture.h"

#include "workspace/timeline/TimelineLaneLayout.h"

#include <algorithm>
#include <memory>
#include <random>

using namespace quenla;
using namespace quenla::test;

namespace {

using Region = TimelineLaneLayout::Region;

// A glide that moves evenly and settles after 100 ms.
TimelineLaneLayout linearLayout()
{
    // The curve takes seconds since the glide began and gives the share of the way covered: 50 ms
    // gives 0.5. The clamp keeps it at 1 from 100 ms on, matching the duration passed as the
    // second argument.
    return TimelineLaneLayout([](double seconds) { return std::clamp(seconds / 0.1, 0.0, 1.0); },
                              0.1);
}

// Keeps the order of the blocks, so comparisons check the order of a result as well as its
// members.
std::vector<QUuid> idsOf(const std::vector<const TimelineLaneLayout::Block *> &blocks)
{
    std::vector<QUuid> ids;
    for (const TimelineLaneLayout::Block *block : blocks)
        ids.push_back(block->id);
    return ids;
}

// At 100 pt a second time t lies at x = 16 + 100 t; a dialogue block spans y 30 ... 86.
class TimelineLaneLayoutTest : public TimelineEditorTest {
protected:
    // Fixes the zoom so that the expected x values can be worked out by hand: a clip starting at 7
    // s has its left edge at 16 + 700 = 716.
    void openAt100(std::vector<TimelineClip> clips)
    {
        open(std::move(clips));
        editor->viewport().setPixelsPerSecond(100);
    }

    TimelineLaneLayout layout = linearLayout();
};

} // namespace

TEST_F(TimelineLaneLayoutTest, blocksGoToTheirLanesAndAnIntervalFindsOnlyThoseReachingIntoIt)
{
    // The long first block starts before the interval and still reaches into it.
    openAt100({clipAt(0, 6), clipAt(7, 1), clipAt(9, 1), clipAt(2, 1, Kind::imported)});
    layout.layOut(*editor, false, 0);

    // The start order runs across both lanes: the media clip at 2 s comes between the dialogue
    // clips at 0 s and 7 s, though it was stored last.
    EXPECT_EQ(layout.startOrder(), (std::vector<QUuid>{id(0), id(3), id(1), id(2)}));
    ASSERT_EQ(layout.dialogue().blocks.size(), 3u);
    ASSERT_EQ(layout.media().blocks.size(), 1u);
    EXPECT_TRUE(layout.media().blocks[0].media);

    // Takes seconds and converts them to the x interval that the lookup expects.
    const auto dialogue = [&](double fromSeconds, double toSeconds) {
        return idsOf(
            layout.blocksIn(layout.dialogue(), 16 + 100 * fromSeconds, 16 + 100 * toSeconds));
    };
    EXPECT_EQ(dialogue(5, 7.5), (std::vector<QUuid>{id(0), id(1)}));
    EXPECT_EQ(dialogue(8.2, 8.8), std::vector<QUuid>{}) << "between the blocks";
    EXPECT_EQ(dialogue(9.5, 20), std::vector<QUuid>{id(2)});

    EXPECT_EQ(layout.blockRect(id(1), 0), QRectF(716, 30, 100, 56));
    // Both lanes inset their blocks by 8 pt: dialogue from 22 to 30, media from 103 to 111.
    EXPECT_EQ(layout.blockRect(id(3), 0), QRectF(216, 103 + 8, 100, 56));
    EXPECT_EQ(layout.blockRect(QUuid::createUuid(), 0), std::nullopt);
}

TEST_F(TimelineLaneLayoutTest, pointsFallInTheRulerTheLanesOrNowhere)
{
    openAt100({clipAt(0, 1)});
    layout.layOut(*editor, false, 0);
    const double right = layout.width();
    // The points sit on both sides of each border. A lane's top edge belongs to it (22 and 103),
    // its bottom edge does not (183), and the strip between the lanes, such as y = 102.5, belongs
    // to neither.
    const std::vector<std::pair<QPointF, Region>> cases{
        {{100, 10}, Region::ruler},           {{100, 22}, Region::dialogueLane},
        {{100, 101.9}, Region::dialogueLane}, {{100, 102.5}, Region::outside},
        {{100, 103}, Region::mediaLane},      {{100, 182.9}, Region::mediaLane},
        {{100, 183}, Region::outside},        {{-1, 50}, Region::outside},
        {{right + 1, 50}, Region::outside},   {{100, -1}, Region::outside},
    };
    for (const auto &[point, region] : cases)
        EXPECT_EQ(layout.regionAt(point), region) << point.x() << ", " << point.y();
}

TEST_F(TimelineLaneLayoutTest, theBlockOnTopIsTheDraggedOneThenASelectedOne)
{
    openAt100({clipAt(1, 2), clipAt(2, 2), clipAt(2.5, 2)});
    layout.layOut(*editor, false, 0);
    const auto noLift = [](const QUuid &) { return 0.0; };
    // At 2.7 s, x = 286, all three clips overlap: they span 1 to 3, 2 to 4 and 2.5 to 4.5 s.
    const QPointF overAll(16 + 100 * 2.7, 50);

    EXPECT_EQ(layout.clipAt(overAll, 0, {}, noLift), id(2)) << "the last drawn of equals";
    EXPECT_EQ(layout.clipAt(overAll, 0, {id(0)}, noLift), id(0)) << "selected over unselected";
    EXPECT_EQ(layout.clipAt(QPointF(16 + 100 * 2.7, 20), 0, {}, noLift), std::nullopt)
        << "the ruler";

    // Clip 1 moves only to 2.1 s, so it still lies under the same point. Any change in the answer
    // comes from the drag, not from a changed overlap.
    editor->gestures().dragUpdate(id(1), 0.1);
    layout.layOut(*editor, false, 0);
    EXPECT_EQ(layout.clipAt(overAll, 0, {id(0)}, noLift), id(1)) << "the dragged one over all";

    // A block lifted out of its lane is found where it is shown.
    const auto lifted = [&](const QUuid &clipID) { return clipID == id(1) ? 40.0 : 0.0; };
    // The lift shifts the block down from y 30 ... 86 to 70 ... 126. The point at y = 100 is below
    // the block's resting place, so only a lookup that applies the lift can find it.
    EXPECT_EQ(layout.clipAt(QPointF(16 + 100 * 2.7, 100), 0, {}, lifted), id(1));
}

TEST_F(TimelineLaneLayoutTest, aBlockGlidesToItsNewStartAndIsFoundAllAlongTheWay)
{
    openAt100({clipAt(1, 1), clipAt(8, 1)});
    // This first layout records where the blocks start out. The later one needs those places to
    // glide from.
    layout.layOut(*editor, true, 0);
    Timeline moved = timeline();
    moved.clips[0].startTime = 5;
    writeTimeline(moved);

    layout.layOut(*editor, true, 1000);
    EXPECT_TRUE(layout.isGliding());
    EXPECT_EQ(layout.glideStartedAt(id(0)), 1000);
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 5, 1000), 1);
    // Halfway through the 100 ms, the block is halfway from 1 s to 5 s, so it shows at 3 s and its
    // left edge at 16 + 300 = 316.
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 5, 1050), 3);
    EXPECT_EQ(layout.blockRect(id(0), 1050)->left(), 316);
    // The interval has no width and `blocksIn` is given no time, so the block has to be findable
    // along its whole path, not just at its old or new place.
    EXPECT_EQ(idsOf(layout.blocksIn(layout.dialogue(), 16 + 100 * 3, 16 + 100 * 3)),
              std::vector<QUuid>{id(0)})
        << "midway, where it is shown";
    EXPECT_EQ(layout.glideStartedAt(id(1)), std::nullopt) << "the block that stayed rests";

    // A new place while it glides starts from where it is shown.
    moved.clips[0].startTime = 2;
    writeTimeline(moved);
    layout.layOut(*editor, true, 1050);
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 2, 1050), 3);
    // The second glide runs from 3 s to 2 s and starts its own 100 ms at 1050, so 1100 is its
    // midpoint and 1150 its end.
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 2, 1100), 2.5);

    layout.settle(1149);
    EXPECT_TRUE(layout.isGliding());
    layout.settle(1150);
    EXPECT_FALSE(layout.isGliding());
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 2, 1150), 2);
}

TEST_F(TimelineLaneLayoutTest, withoutMotionOrDuringADragBlocksJumpToTheirPlace)
{
    // Motion is allowed only while a drag runs, which keeps it from gliding.
    for (const bool dragging : {false, true}) {
        openAt100({clipAt(1, 1), clipAt(8, 1)});
        // A new layout for each round, so that no blocks or drag from the round before affect the
        // result.
        TimelineLaneLayout jumping = linearLayout();
        jumping.layOut(*editor, dragging, 0);
        if (dragging)
            editor->gestures().dragUpdate(id(1), 0.5);
        Timeline moved = timeline();
        moved.clips[0].startTime = 5;
        writeTimeline(moved);
        jumping.layOut(*editor, dragging, 1000);
        EXPECT_FALSE(jumping.isGliding()) << dragging;
        // Time 1000 is the moment of the layout itself. A glide would still show the block at its
        // old left edge, 116; a jump puts it at 16 + 500 = 516 at once.
        EXPECT_EQ(jumping.blockRect(id(0), 1000)->left(), 516) << dragging;
    }
}

TEST_F(TimelineLaneLayoutTest, aDragStepMovesTheBlocksAndTheEndOfTheDragIsReported)
{
    openAt100({clipAt(1, 1), clipAt(4, 1)});
    layout.layOut(*editor, true, 0);
    const std::vector<QUuid> order = layout.startOrder();

    // The drag value is an offset in seconds, not a new start: 1 + 5 = 6 s, which gives the left
    // edge 616 below.
    editor->gestures().dragUpdate(id(0), 5);
    const std::optional<TimelineLaneLayout::DragStep> step = layout.moveDraggedBlocks(*editor);
    // Stops the test here if there is no step, because the next line dereferences it.
    ASSERT_TRUE(step);
    EXPECT_EQ(step->released, std::nullopt);
    EXPECT_EQ(layout.draggedID(), id(0));
    EXPECT_EQ(layout.blockRect(id(0), 0)->left(), 616);
    // While a block is dragged, its stored `left` lies `dragSlack` before the drawn edge, so
    // `left` and the rectangle from `blockRect` must not be used for one another.
    EXPECT_EQ(layout.block(id(0))->left, 616 - TimelineLaneLayout::dragSlack);
    EXPECT_EQ(idsOf(layout.blocksIn(layout.dialogue(), 0, 10000)),
              (std::vector<QUuid>{id(1), id(0)}))
        << "the lane's order follows the move";
    EXPECT_EQ(layout.startOrder(), order) << "what screen readers list stays";

    editor->gestures().commitDrag(id(0), 5);
    // The layout still holds the dragged id from the step before. This is how it can name the clip
    // just released, once, and then clear `draggedID`.
    const std::optional<QUuid> released = layout.layOut(*editor, true, 10);
    EXPECT_EQ(released, id(0));
    EXPECT_EQ(layout.draggedID(), std::nullopt);

    // A zoom is more than a drag step: nothing is placed.
    editor->gestures().dragUpdate(id(1), 1);
    // The zoom changes after the last layout, so the positions of all the blocks are out of date,
    // not just the dragged one's. The step is refused and a full `layOut` is needed.
    editor->viewport().setPixelsPerSecond(50);
    EXPECT_FALSE(layout.moveDraggedBlocks(*editor));
    EXPECT_EQ(layout.draggedID(), std::nullopt);
}

TEST_F(TimelineLaneLayoutTest, gapsAreFoundWhereTheyAreDrawnAndFollowTheZoom)
{
    openAt100({clipAt(0, 1), clipAt(3, 1), clipAt(6, 1)});
    layout.layOut(*editor, false, 0);
    // The gap from 1 to 3 s has its middle at 2 s, x = 216, and y = 58 is within its height.
    const std::optional<TimelineGap> first = layout.gapAt(QPointF(16 + 100 * 2, 22 + 36));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->startTime, 1);
    EXPECT_EQ(first->endTime, 3);
    // y = 87 misses, although the gap's area below reaches down to 102: a gap answers to points in
    // a smaller height than its area covers.
    EXPECT_EQ(layout.gapAt(QPointF(16 + 100 * 2, 22 + 36 + 29)), std::nullopt);
    EXPECT_EQ(layout.gapsIn(16 + 100 * 4.5, 16 + 100 * 5).size(), 1u);
    // The gap spans x 116 ... 316. The area adds 2 pt on each side, giving 114 and a width of 204,
    // and takes the full lane height.
    EXPECT_EQ(layout.gapArea(*first), QRectF(114, 22, 204, 80));

    editor->viewport().setPixelsPerSecond(50);
    layout.layOut(*editor, false, 0);
    EXPECT_EQ(layout.gapAt(QPointF(16 + 50 * 2, 58)), first) << "the first gap moved left";
    // At 50 pt a second x = 216 is 4 s, the left edge of the gap from 4 to 6 s. At 100 pt it was
    // the middle of the first gap, so a layout that kept old positions would give the wrong one.
    EXPECT_EQ(layout.gapAt(QPointF(16 + 100 * 2, 58))->startTime, 4) << "where the second lies";
}

// Needs no editor fixture, since both functions under test are static and work on plain values.
TEST(TimelineLaneLayoutMarquee, onlyTheStripsWhereTheBandsEdgesMovedArePaintedAgain)
{
    using Marquee = TimelineGesturePreview::MarqueeSelection;
    const auto band = [](Kind kind, double from, double to) {
        return TimelineLaneLayout::marqueeBand(Marquee{kind, from, to});
    };
    // The marquee runs from right to left here; the band is still given with its left edge first.
    // The next case has no extent and still gets a width of 1.
    EXPECT_EQ(band(Kind::generated, 300, 100), QRectF(100, 27, 200, 70));
    EXPECT_EQ(band(Kind::imported, 100, 100), QRectF(100, 108, 1, 70));
    EXPECT_EQ(TimelineLaneLayout::marqueeBand(std::nullopt), std::nullopt);

    struct Case {
        const char *what;
        std::optional<QRectF> drawn;
        std::optional<QRectF> band;
        std::vector<QRectF> strips;
    };
    // Strips reach 2 pt past an edge sideways and 1 pt above and below the band. In the first case
    // the right edge moves from 200 to 260, giving 198 ... 262, and the left edge, which stays,
    // still gets 4 pt of its own. When no band in the same lane is shared, the whole band is one
    // strip.
    const std::vector<Case> cases{
        {"grows to the right",
         band(Kind::generated, 100, 200),
         band(Kind::generated, 100, 260),
         {QRectF(98, 26, 4, 72), QRectF(198, 26, 64, 72)}},
        {"appears", std::nullopt, band(Kind::generated, 100, 200), {QRectF(98, 26, 104, 72)}},
        {"ends", band(Kind::generated, 100, 200), std::nullopt, {QRectF(98, 26, 104, 72)}},
        {"moves to the other lane",
         band(Kind::generated, 100, 200),
         band(Kind::imported, 100, 200),
         {QRectF(98, 26, 104, 72), QRectF(98, 107, 104, 72)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimelineLaneLayout::marqueeRepaint(c.drawn, c.band), c.strips) << c.what;
}

// A layout where no block glides lays its blocks out lazily, as far as each lookup reaches: every
// lookup, made first on a fresh lazy layout, answers as a whole layout does, far right too; the
// turns lay out the rest to the same lanes; a block never laid out still glides from its old
// start when an edit moves it.
TEST_F(TimelineLaneLayoutTest, aLazyLayoutAnswersEveryLookupAsAWholeOne)
{
    // Dialogue and media mixed, in no stored order; starts shared, overlaps, gaps, and one long
    // block that reaches over hundreds of later ones.
    std::vector<TimelineClip> clips;
    double start = 0;
    for (int i = 0; i < 3000; ++i) {
        // Clip 40 starts at 22.1 s and lasts 301.7 s, in the media lane as 40 is a multiple of 5.
        // A lookup far to the right of its start must still find it, which a search that stops at
        // nearby starts would miss.
        const double length = 0.2 + (i % 7) * 0.3 + (i == 40 ? 300 : 0);
        clips.push_back(clipAt(start, length, i % 5 == 0 ? Kind::imported : Kind::generated));
        // Every third clip adds nothing, so the next one shares its start and the order of equal
        // starts is tested too.
        start += i % 3 == 0 ? 0 : 0.1 + (i % 4) * 0.5;
    }
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 random(76);
    std::shuffle(clips.begin(), clips.end(), random);
    openAt100(clips);
    TimelineLaneLayout whole = linearLayout();
    whole.layOut(*editor, true, 0);
    // The second call is what makes the layout whole. After a single call on an empty layout it
    // stays lazy, as `moving` does further down.
    whole.layOut(*editor, true, 0);
    ASSERT_TRUE(whole.isComplete()) << "a layout with motion after one with blocks is whole";
    const double end = whole.width();
    // Each lookup gets its own layout, so that none profits from blocks an earlier lookup laid
    // out. The check inside is `EXPECT` because `ASSERT` cannot be used in a function that returns
    // a value.
    const auto lazy = [&] {
        auto layout = std::make_unique<TimelineLaneLayout>(linearLayout());
        layout->layOut(*editor, false, 0);
        EXPECT_FALSE(layout->isComplete());
        return layout;
    };
    // Compares the coordinates exactly, without tolerance: laying out in parts must give the very
    // same numbers as laying out in one go. A missing block on either side counts as a difference.
    const auto sameBlock = [](const TimelineLaneLayout::Block *a,
                              const TimelineLaneLayout::Block *b) {
        return a && b && a->id == b->id && a->media == b->media && a->x == b->x &&
               a->width == b->width && a->left == b->left && a->right == b->right &&
               a->start == b->start;
    };
    // Copies the values out, since the two layouts hold separate gap objects and comparing
    // pointers would always fail. It also lets the temporary layout go after the expression.
    const auto gapTimes = [](const std::vector<const TimelineEditor::GapBlock *> &gaps) {
        std::vector<std::pair<double, double>> times;
        for (const TimelineEditor::GapBlock *gap : gaps)
            times.emplace_back(gap->gap.startTime, gap->centerX);
        return times;
    };
    const std::vector<std::pair<double, double>> windows = {
        {0, 600}, {2000, 2600}, {40000, 41000}, {end - 900, end}, {0, end}};
    for (const auto &[from, to] : windows) {
        for (const Kind kind : {Kind::generated, Kind::imported}) {
            const auto layout = lazy();
            const auto &lane = kind == Kind::imported ? whole.media() : whole.dialogue();
            EXPECT_EQ(idsOf(layout->blocksIn(kind, from, to)),
                      idsOf(whole.blocksIn(lane, from, to)))
                << from << " ... " << to;
            if (from == 0 && to == 600) {
                EXPECT_FALSE(layout->isComplete()) << "the start alone is laid out";
            }
        }
        EXPECT_EQ(gapTimes(lazy()->gapsIn(from, to)), gapTimes(whole.gapsIn(from, to)))
            << from << " ... " << to;
    }
    // y = 40 and 60 cross the dialogue blocks and the gaps between them, y = 140 the media blocks.
    for (double x = 0; x < end; x += end / 37) {
        for (const double y : {40.0, 60.0, 140.0}) {
            const QPointF point(x, y);
            EXPECT_EQ(lazy()->clipAt(point, 0, {}, [](const QUuid &) { return 0.0; }),
                      whole.clipAt(point, 0, {}, [](const QUuid &) { return 0.0; }))
                << x << ", " << y;
            EXPECT_EQ(lazy()->gapAt(point), whole.gapAt(point)) << x << ", " << y;
        }
    }
    EXPECT_EQ(lazy()->startOrder(), whole.startOrder());
    for (const QUuid &clipID : {whole.startOrder().back(), whole.startOrder()[1700], id(0)}) {
        EXPECT_TRUE(lazy()->contains(clipID));
        EXPECT_TRUE(sameBlock(lazy()->block(clipID), whole.block(clipID)));
        EXPECT_EQ(lazy()->blockRect(clipID, 0), whole.blockRect(clipID, 0));
    }
    EXPECT_FALSE(lazy()->contains(QUuid::createUuid()));
    EXPECT_EQ(lazy()->block(QUuid::createUuid()), nullptr);

    // The turns lay the rest out to the same lanes.
    const auto layout = lazy();
    // Starts the turns from a lane that is already partly laid out, so they must continue it
    // without repeating or skipping blocks.
    layout->blocksIn(Kind::generated, 0, 600);
    int turns = 0;
    while (!layout->layOutForAWhile(50'000))
        ++turns;
    // Only calls that did not finish are counted, so this shows that the work really was split
    // over several turns.
    EXPECT_GT(turns, 0);
    for (const bool media : {false, true}) {
        const auto &lazyLane = media ? layout->media() : layout->dialogue();
        const auto &wholeLane = media ? whole.media() : whole.dialogue();
        ASSERT_EQ(lazyLane.blocks.size(), wholeLane.blocks.size());
        for (size_t i = 0; i < lazyLane.blocks.size(); ++i)
            ASSERT_TRUE(sameBlock(&lazyLane.blocks[i], &wholeLane.blocks[i])) << i;
        EXPECT_EQ(lazyLane.reach, wholeLane.reach);
    }

    // A clip far right, never laid out, moved while the layout is lazy.
    const QUuid last = whole.startOrder().back();
    // Copied now because `whole` is laid out again in the loop below, after which its block has
    // the new start.
    const double lastStart = whole.block(last)->start;
    TimelineLaneLayout moving = linearLayout();
    moving.layOut(*editor, true, 0);
    ASSERT_FALSE(moving.isComplete());
    moving.blocksIn(Kind::generated, 0, 600);
    Timeline moved = timeline();
    for (TimelineClip &clip : moved.clips) {
        if (clip.id == last)
            clip.startTime = 1;
    }
    writeTimeline(moved);
    for (TimelineLaneLayout *shown : {&moving, &whole}) {
        shown->layOut(*editor, true, 1000);
        EXPECT_EQ(shown->glideStartedAt(last), 1000);
        EXPECT_DOUBLE_EQ(shown->shownStart(last, 1, 1000), lastStart);
        // Index 5 is not the moved clip, even once `whole` has its new order: at 1 s that clip
        // comes fourth, after the starts 0, 0 and 0.6. A clip that stayed must not glide.
        EXPECT_EQ(shown->glideStartedAt(whole.startOrder()[5]), std::nullopt);
    }
}
