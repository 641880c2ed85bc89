#include "workspace/timeline/TimelineEditorFixture.h"

#include "workspace/timeline/TimelineLaneLayout.h"

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

using Region = TimelineLaneLayout::Region;

// A glide that moves evenly and settles after 100 ms.
TimelineLaneLayout linearLayout()
{
    return TimelineLaneLayout([](double seconds) { return std::clamp(seconds / 0.1, 0.0, 1.0); },
                              0.1);
}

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

    EXPECT_EQ(layout.startOrder(), (std::vector<QUuid>{id(0), id(3), id(1), id(2)}));
    ASSERT_EQ(layout.dialogue().blocks.size(), 3u);
    ASSERT_EQ(layout.media().blocks.size(), 1u);
    EXPECT_TRUE(layout.media().blocks[0].media);

    const auto dialogue = [&](double fromSeconds, double toSeconds) {
        return idsOf(
            layout.blocksIn(layout.dialogue(), 16 + 100 * fromSeconds, 16 + 100 * toSeconds));
    };
    EXPECT_EQ(dialogue(5, 7.5), (std::vector<QUuid>{id(0), id(1)}));
    EXPECT_EQ(dialogue(8.2, 8.8), std::vector<QUuid>{}) << "between the blocks";
    EXPECT_EQ(dialogue(9.5, 20), std::vector<QUuid>{id(2)});

    EXPECT_EQ(layout.blockRect(id(1), 0), QRectF(716, 30, 100, 56));
    EXPECT_EQ(layout.blockRect(id(3), 0), QRectF(216, 103 + 8, 100, 56));
    EXPECT_EQ(layout.blockRect(QUuid::createUuid(), 0), std::nullopt);
}

TEST_F(TimelineLaneLayoutTest, pointsFallInTheRulerTheLanesOrNowhere)
{
    openAt100({clipAt(0, 1)});
    layout.layOut(*editor, false, 0);
    const double right = layout.width();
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
    const QPointF overAll(16 + 100 * 2.7, 50);

    EXPECT_EQ(layout.clipAt(overAll, 0, {}, noLift), id(2)) << "the last drawn of equals";
    EXPECT_EQ(layout.clipAt(overAll, 0, {id(0)}, noLift), id(0)) << "selected over unselected";
    EXPECT_EQ(layout.clipAt(QPointF(16 + 100 * 2.7, 20), 0, {}, noLift), std::nullopt)
        << "the ruler";

    editor->gestures().dragUpdate(id(1), 0.1);
    layout.layOut(*editor, false, 0);
    EXPECT_EQ(layout.clipAt(overAll, 0, {id(0)}, noLift), id(1)) << "the dragged one over all";

    // A block lifted out of its lane is found where it is shown.
    const auto lifted = [&](const QUuid &clipID) { return clipID == id(1) ? 40.0 : 0.0; };
    EXPECT_EQ(layout.clipAt(QPointF(16 + 100 * 2.7, 100), 0, {}, lifted), id(1));
}

TEST_F(TimelineLaneLayoutTest, aBlockGlidesToItsNewStartAndIsFoundAllAlongTheWay)
{
    openAt100({clipAt(1, 1), clipAt(8, 1)});
    layout.layOut(*editor, true, 0);
    Timeline moved = timeline();
    moved.clips[0].startTime = 5;
    writeTimeline(moved);

    layout.layOut(*editor, true, 1000);
    EXPECT_TRUE(layout.isGliding());
    EXPECT_EQ(layout.glideStartedAt(id(0)), 1000);
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 5, 1000), 1);
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 5, 1050), 3);
    EXPECT_EQ(layout.blockRect(id(0), 1050)->left(), 316);
    EXPECT_EQ(idsOf(layout.blocksIn(layout.dialogue(), 16 + 100 * 3, 16 + 100 * 3)),
              std::vector<QUuid>{id(0)})
        << "midway, where it is shown";
    EXPECT_EQ(layout.glideStartedAt(id(1)), std::nullopt) << "the block that stayed rests";

    // A new place while it glides starts from where it is shown.
    moved.clips[0].startTime = 2;
    writeTimeline(moved);
    layout.layOut(*editor, true, 1050);
    EXPECT_DOUBLE_EQ(layout.shownStart(id(0), 2, 1050), 3);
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
        TimelineLaneLayout jumping = linearLayout();
        jumping.layOut(*editor, dragging, 0);
        if (dragging)
            editor->gestures().dragUpdate(id(1), 0.5);
        Timeline moved = timeline();
        moved.clips[0].startTime = 5;
        writeTimeline(moved);
        jumping.layOut(*editor, dragging, 1000);
        EXPECT_FALSE(jumping.isGliding()) << dragging;
        EXPECT_EQ(jumping.blockRect(id(0), 1000)->left(), 516) << dragging;
    }
}

TEST_F(TimelineLaneLayoutTest, aDragStepMovesTheBlocksAndTheEndOfTheDragIsReported)
{
    openAt100({clipAt(1, 1), clipAt(4, 1)});
    layout.layOut(*editor, true, 0);
    const std::vector<QUuid> order = layout.startOrder();

    editor->gestures().dragUpdate(id(0), 5);
    const std::optional<TimelineLaneLayout::DragStep> step = layout.moveDraggedBlocks(*editor);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->released, std::nullopt);
    EXPECT_EQ(layout.draggedID(), id(0));
    EXPECT_EQ(layout.blockRect(id(0), 0)->left(), 616);
    EXPECT_EQ(layout.block(id(0))->left, 616 - TimelineLaneLayout::dragSlack);
    EXPECT_EQ(idsOf(layout.blocksIn(layout.dialogue(), 0, 10000)),
              (std::vector<QUuid>{id(1), id(0)}))
        << "the lane's order follows the move";
    EXPECT_EQ(layout.startOrder(), order) << "what screen readers list stays";

    editor->gestures().commitDrag(id(0), 5);
    const std::optional<QUuid> released = layout.layOut(*editor, true, 10);
    EXPECT_EQ(released, id(0));
    EXPECT_EQ(layout.draggedID(), std::nullopt);

    // A zoom is more than a drag step: nothing is placed.
    editor->gestures().dragUpdate(id(1), 1);
    editor->viewport().setPixelsPerSecond(50);
    EXPECT_FALSE(layout.moveDraggedBlocks(*editor));
    EXPECT_EQ(layout.draggedID(), std::nullopt);
}

TEST_F(TimelineLaneLayoutTest, gapsAreFoundWhereTheyAreDrawnAndFollowTheZoom)
{
    openAt100({clipAt(0, 1), clipAt(3, 1), clipAt(6, 1)});
    layout.layOut(*editor, false, 0);
    const std::optional<TimelineGap> first = layout.gapAt(QPointF(16 + 100 * 2, 22 + 36));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->startTime, 1);
    EXPECT_EQ(first->endTime, 3);
    EXPECT_EQ(layout.gapAt(QPointF(16 + 100 * 2, 22 + 36 + 29)), std::nullopt);
    EXPECT_EQ(layout.gapsIn(16 + 100 * 4.5, 16 + 100 * 5).size(), 1u);
    EXPECT_EQ(layout.gapArea(*first), QRectF(114, 22, 204, 80));

    editor->viewport().setPixelsPerSecond(50);
    layout.layOut(*editor, false, 0);
    EXPECT_EQ(layout.gapAt(QPointF(16 + 50 * 2, 58)), first) << "the first gap moved left";
    EXPECT_EQ(layout.gapAt(QPointF(16 + 100 * 2, 58))->startTime, 4) << "where the second lies";
}

TEST(TimelineLaneLayoutMarquee, onlyTheStripsWhereTheBandsEdgesMovedArePaintedAgain)
{
    using Marquee = TimelineGesturePreview::MarqueeSelection;
    const auto band = [](Kind kind, double from, double to) {
        return TimelineLaneLayout::marqueeBand(Marquee{kind, from, to});
    };
    EXPECT_EQ(band(Kind::generated, 300, 100), QRectF(100, 27, 200, 70));
    EXPECT_EQ(band(Kind::imported, 100, 100), QRectF(100, 108, 1, 70));
    EXPECT_EQ(TimelineLaneLayout::marqueeBand(std::nullopt), std::nullopt);

    struct Case {
        const char *what;
        std::optional<QRectF> drawn;
        std::optional<QRectF> band;
        std::vector<QRectF> strips;
    };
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
