/*
 * Feeds pointer positions for a press, moves and a release into a ClipBlockGesture and compares
 * what comes back with expected text. The callbacks handed over at the press write into a
 * Recorder, so kind, order and amount of the reports are checked as one string list. The table
 * test derives the press point from the block's own geometry and also checks the release result
 * and the final mode. The two shorter tests cover vertical travel and the double click, which
 * enters through its own call instead of a press.
 */
#include "workspace/timeline/ClipBlockGesture.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// What a block reported, one line per callback.
struct Recorder {
    // Kept in the order of arrival, so a comparison also fails when a commit comes before its last
    // update.
    QStringList calls;

    // The lambdas hold a pointer to this Recorder, so it has to outlive the gesture that receives
    // them and must not be moved meanwhile.
    ClipBlockCallbacks callbacks()
    {
        ClipBlockCallbacks c;
        c.onSelect = [this] { calls << QStringLiteral("select"); };
        c.onDoubleClick = [this] { calls << QStringLiteral("double"); };
        // The default number format drops needless decimals: 20 points at 10 points per second
        // read "move 2", 5 points read "move 0.5".
        c.onDragUpdate = [this](double d) { calls << QStringLiteral("move %1").arg(d); };
        c.onDragCommit = [this](double d) { calls << QStringLiteral("commit %1").arg(d); };
        const auto edge = [](TrimEdge e) {
            return e == TrimEdge::leading ? QStringLiteral("leading") : QStringLiteral("trailing");
        };
        // Ripple adds a suffix and its absence adds nothing, so an unexpected ripple flag changes
        // the text and fails the comparison.
        c.onTrimUpdate = [this, edge](TrimEdge e, double d, bool ripple) {
            calls
                << QStringLiteral("trim %1 %2%3").arg(edge(e)).arg(d).arg(ripple ? " ripple" : "");
        };
        c.onTrimCommit = [this, edge](TrimEdge e, double d, bool ripple) {
            calls << QStringLiteral("end %1 %2%3").arg(edge(e)).arg(d).arg(ripple ? " ripple" : "");
        };
        return c;
    }
};

// A block at `start` seconds, `width` points wide, at 10 points per second.
ClipBlockGesture::Block block(double start, double width, bool selected)
{
    ClipBlockGesture::Block b;
    b.startTime = start;
    // Kept equal to startTime, so these tests do not exercise a block drawn away from its stored
    // start.
    b.effectiveStartTime = start;
    b.width = width;
    b.pixelsPerSecond = 10;
    b.isSelected = selected;
    return b;
}

// A pointer position given as travel from the press point, not from the step before: moves of 5
// and then 20 end 20 points away.
struct Step {
    double dx;
    double dy = 0;
    bool alt = false;
};

struct Case {
    const char *name;
    // The selected flag matters as much as the width: the same press near an edge trims a selected
    // block but moves an unselected one.
    ClipBlockGesture::Block block;
    // Where the press lands, in points from the block's leading edge.
    double pressAt;
    std::vector<Step> moves;
    // The release has its own position and Alt state. In the first case the last move is at 20 and
    // the release at 30, so the commit says 3 without another "move" line.
    Step release;
    QStringList expected;
    ClipBlockGesture::Release result;
};

TEST(ClipBlockGesture, turnsPointerTravelIntoMovesTrimsAndClicks)
{
    using R = ClipBlockGesture::Release;
    // Zones are the larger of 14 points and 15 % of the width. For 200 points that is 30, so a
    // press at 29 trims and one at 31 moves. For 60 points 15 % is 9, so 14 applies and the
    // trailing zone starts at 46. At 14 points wide both zones cover the block and the leading one
    // wins. The click case stays below the threshold even diagonally: (1, 2) is about 2.24 points
    // away.
    const std::vector<Case> cases = {
        {"a drag on the edge of an unselected clip selects and moves it, never trims",
         block(2, 200, false),
         2,
         {{5}, {20}},
         {30},
         {"select", "move 0.5", "move 2", "commit 3"},
         R::drag},
        {"a selected block's leading zone is max(14, 15 %): 30 of 200 pt",
         block(2, 200, true),
         29,
         {{-10}},
         {-10},
         {"trim leading -1", "end leading -1"},
         R::drag},
        {"just past the leading zone the body moves",
         block(2, 200, true),
         31,
         {{10}},
         {10},
         {"move 1", "commit 1"},
         R::drag},
        {"the trailing zone of a 60 pt block is 14 pt",
         block(2, 60, true),
         47,
         {{10}},
         {10},
         {"trim trailing 1", "end trailing 1"},
         R::drag},
        {"a 14 pt selected block is all leading zone",
         block(2, 14, true),
         12,
         {{4}},
         {4},
         {"trim leading 0.4", "end leading 0.4"},
         R::drag},
        {"a move of -5 s from 2 s reports -2",
         block(2, 200, true),
         100,
         {{-50}},
         {-50},
         {"move -2", "commit -2"},
         R::drag},
        {"a trim reports the whole travel",
         block(2, 200, true),
         195,
         {{-80}},
         {-80},
         {"trim trailing -8", "end trailing -8"},
         R::drag},
        {"Alt pressed mid-trim changes ripple from the next event",
         block(2, 200, true),
         195,
         {{10}, {20, 0, true}, {30}},
         {40, 0, true},
         {"trim trailing 1", "trim trailing 2 ripple", "trim trailing 3", "end trailing 4 ripple"},
         R::drag},
        {"under 3 pt of travel is a click",
         block(2, 200, false),
         100,
         {{2}, {1, 2}},
         {2.9},
         {},
         R::click},
        {"3 pt reached only at the release still moves",
         block(2, 200, true),
         100,
         {},
         {3},
         {"move 0.3", "commit 0.3"},
         R::drag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ClipBlockGesture gesture;
        // The timeline's content starts 16 points in, so a block at 2 s has its left edge at 16 +
        // 2 * 10 = 36.
        const double left = 16 + c.block.startTime * c.block.pixelsPerSecond;
        const QPointF start(left + c.pressAt, 40);
        gesture.press(c.block, start, recorder.callbacks());
        for (const Step &step : c.moves)
            gesture.move(start + QPointF(step.dx, step.dy), step.alt);
        // A click shows up in this result alone, with no callback. If the release itself completes
        // the 3 points, one update is expected before the commit.
        EXPECT_EQ(gesture.release(start + QPointF(c.release.dx, c.release.dy), c.release.alt),
                  c.result);
        EXPECT_EQ(recorder.calls, c.expected);
        // The gesture has to be idle again after a click as well as after a drag.
        EXPECT_EQ(gesture.mode(), ClipBlockGesture::Mode::none);
    }
}

TEST(ClipBlockGesture, aMoveCarriesTheVerticalTravelUntilItsRelease)
{
    Recorder recorder;
    ClipBlockGesture gesture;
    // The block spans 16 to 116 and its edge zones are 15 points wide, so x = 60 lies in the body
    // and starts a move.
    gesture.press(block(0, 100, true), QPointF(60, 40), recorder.callbacks());
    gesture.move(QPointF(70, 52), false);
    EXPECT_EQ(gesture.mode(), ClipBlockGesture::Mode::move);
    // Measured from the press: 52 - 40.
    EXPECT_EQ(gesture.verticalOffset(), 12);
    gesture.release(QPointF(70, 52), false);
    EXPECT_EQ(gesture.verticalOffset(), 0);
}

TEST(ClipBlockGesture, aDoubleClickIsReportedAtOnceAndItsReleaseIsNoClick)
{
    Recorder recorder;
    ClipBlockGesture gesture;
    gesture.press(block(0, 100, false), QPointF(60, 40), recorder.callbacks());
    EXPECT_EQ(gesture.release(QPointF(60, 40), false), ClipBlockGesture::Release::click);
    // By now the first click would have selected the block, hence the selected flag. This call
    // stands in for the second press.
    gesture.doubleClick(block(0, 100, true), QPointF(60, 40), recorder.callbacks());
    // 20 points is well past the drag threshold, yet after a double click it must not turn into a
    // move.
    gesture.move(QPointF(80, 40), false);
    EXPECT_EQ(gesture.release(QPointF(80, 40), false), ClipBlockGesture::Release::none);
    // The first click leaves no entry either, since clicks are told through the release result.
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("double")});
}

} // namespace
