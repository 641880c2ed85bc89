/*
 * Checks the controller's undo history, selection, change signals and loop points, and the rule by
 * which TimelineLoopRegion accepts a loop. The controller does not hold the live timeline: undo()
 * and redo() take the current one, keep it for the opposite direction and return the one to show
 * instead. The history tests therefore pass each result into the next call, and tell timelines
 * apart by the number that numbered() puts in and numberOf() reads back.
 */
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelineLoopRegion.h"

#include "TimelineTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// A timeline told apart from others by its one marker's time.
Timeline numbered(double n)
{
    Timeline timeline;
    timeline.markers.push_back(TimelineMarker{QUuid(), QStringLiteral("m"), n});
    return timeline;
}

double numberOf(const Timeline &timeline)
{
    // -1 marks a timeline without markers; the tests number theirs from 1, so the two cannot be
    // confused.
    return timeline.markers.empty() ? -1 : timeline.markers.front().time;
}

} // namespace

// Points are put in order, clamped to 0 and the duration, and then need at least 0.05 s between
// them: 0.05 passes and 0.049 does not. A missing or non-finite value gives no loop, nor does a
// duration of 0. In the last row both 12 and 15 clamp to 10, which leaves a length of 0.
TEST(TimelineLoopRegion, validatesOrdersAndClamps)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        std::optional<double> in, out;
        double duration;
        std::optional<TimelineLoopRegion> expected;
    };
    const Case cases[] = {
        {5, 2, 10, TimelineLoopRegion{2, 5}},
        {-1, 3, 10, TimelineLoopRegion{0, 3}},
        {8, 12, 10, TimelineLoopRegion{8, 10}},
        {0, 0.05, 10, TimelineLoopRegion{0, 0.05}},
        {0, 0.049, 10, std::nullopt},
        {std::nullopt, 3, 10, std::nullopt},
        {1, std::nullopt, 10, std::nullopt},
        {nan, 3, 10, std::nullopt},
        {1, inf, 10, std::nullopt},
        {1, 3, 0, std::nullopt},
        {1, 3, inf, std::nullopt},
        {1, 3, nan, std::nullopt},
        {12, 15, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        // -99 stands for a missing point in the failure message.
        SCOPED_TRACE(testing::Message()
                     << c.in.value_or(-99) << " " << c.out.value_or(-99) << " " << c.duration);
        EXPECT_EQ(TimelineLoopRegion::validated(c.in, c.out, c.duration), c.expected);
    }
}

// The 51st push drops the oldest snapshot, number 1, so the stack holds 2 to 51.
TEST(TimelineEditingController, keepsFiftyUndoSnapshots)
{
    TimelineEditingController controller;
    for (int i = 1; i <= 51; ++i)
        controller.pushUndoSnapshot(numbered(i));
    // 50 undos walk back to the second snapshot pushed; the 51st changes nothing.
    Timeline current = numbered(100);
    // The first undo trades 100 for 51, the next 51 for 50, and so on down to 2. Each timeline
    // handed in goes to the redo stack.
    for (int i = 51; i >= 2; --i) {
        ASSERT_TRUE(controller.canUndo());
        current = controller.undo(current);
        EXPECT_EQ(numberOf(current), i);
    }
    EXPECT_FALSE(controller.canUndo());
    // With an empty stack undo() returns its argument, here number 2.
    EXPECT_EQ(numberOf(controller.undo(current)), 2);
    // All 50 undone states are on the redo stack, the newest last.
    int redone = 0;
    while (controller.canRedo()) {
        current = controller.redo(current);
        ++redone;
    }
    EXPECT_EQ(redone, 50);
    // Redo runs the same chain upwards, from 3 to 51, and ends at 100, the timeline that was
    // current before the first undo.
    EXPECT_EQ(numberOf(current), 100);
}

// undo() and redo() each move one timeline between the stacks, so one takes back the other, while
// a push starts a new branch and empties the redo stack.
TEST(TimelineEditingController, undoAndRedoMirrorEachOther)
{
    TimelineEditingController controller;
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    EXPECT_EQ(numberOf(controller.undo(numbered(1))), 1) << "nothing to undo";
    EXPECT_FALSE(controller.canRedo());
    // A call that finds nothing to undo must not signal either.
    EXPECT_EQ(history.count(), 0);

    controller.pushUndoSnapshot(numbered(1));
    const Timeline undone = controller.undo(numbered(2));
    EXPECT_EQ(numberOf(undone), 1);
    EXPECT_TRUE(controller.canRedo());
    EXPECT_EQ(numberOf(controller.redo(undone)), 2) << "redo returns what was current before undo";
    EXPECT_TRUE(controller.canUndo());

    // Puts number 2 on the redo stack again, so that the push after it has something to drop.
    controller.undo(numbered(2));
    controller.pushUndoSnapshot(numbered(3));
    EXPECT_FALSE(controller.canRedo()) << "a new edit drops the redo stack";
    // Two pushes, two undos and one redo signal once each. The last push also empties the redo
    // stack, but still counts once.
    EXPECT_EQ(history.count(), 5);
}

// Three things are followed: the selected clips, the primary one among them and the anchor from
// which extendSelection() measures its range. The anchor cannot be read, so it is shown by
// extending the selection and looking at where the range begins.
TEST(TimelineEditingController, selectsClipsLikeTheTimelineView)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                d = QUuid::createUuid(), e = QUuid::createUuid();
    const std::vector<QUuid> order = {a, b, c, d, e};
    TimelineEditingController controller;

    // Click B, Shift-click E, Shift-click A: the anchor stays on B.
    controller.selectOnly(b);
    controller.extendSelection(e, order);
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{b, c, d, e}));
    EXPECT_EQ(controller.selectedClipID(), e);
    controller.extendSelection(a, order);
    // The range runs from B back to A and is listed in visual order. Had the anchor moved to E,
    // all five clips would be selected.
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{a, b}));
    EXPECT_EQ(controller.selectedClipID(), a);

    // A clip that is not in the visual order is selected alone.
    const QUuid stray = QUuid::createUuid();
    controller.extendSelection(stray, order);
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{stray});

    // Command-click on the primary of {A, B}: B, the other, becomes primary and anchor.
    controller.setSelection({a, b}, a);
    controller.toggleSelection(a);
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{b});
    EXPECT_EQ(controller.selectedClipID(), b);
    // The range begins at B, which proves that the toggle moved the anchor there.
    controller.extendSelection(d, order);
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{b, c, d}));

    // A primary that is not a member gives way to the first member; an empty set keeps the gap.
    const TimelineGap gap{a, b, 1, 2};
    // Set before both setSelection() calls: neither of them touches the gap, unlike
    // extendSelection() and selectOnly().
    controller.setSelectedGap(gap);
    controller.setSelection({c, d}, e);
    EXPECT_EQ(controller.selectedClipID(), c);
    controller.setSelection({}, std::nullopt);
    EXPECT_FALSE(controller.selectedClipID());
    EXPECT_EQ(controller.selectedGap(), gap);
    controller.extendSelection(b, order);
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{b}) << "no anchor is left";
    EXPECT_FALSE(controller.selectedGap()) << "selecting a clip clears the gap";

    controller.setSelectedGap(gap);
    // Selecting nothing this way clears the gap, while setSelection() with an empty list kept it.
    controller.selectOnly(std::nullopt);
    EXPECT_FALSE(controller.selectedGap());

    // Only the clips that still exist stay selected; with none left the gap goes too.
    controller.setSelection({a, c, e}, c);
    // C was the primary and is gone, so the first clip that remains, A, takes its place.
    controller.normalizeSelection({a, e});
    EXPECT_EQ(controller.selectedClipIDs(), (std::vector<QUuid>{a, e}));
    EXPECT_EQ(controller.selectedClipID(), a);
    controller.setSelectedGap(gap);
    controller.normalizeSelection({});
    EXPECT_TRUE(controller.selectedClipIDs().empty());
    EXPECT_FALSE(controller.selectedGap());
}

// The setters do not compare with the old value, so a listener must expect signals without a
// change. Only clearing what is already empty is silent.
TEST(TimelineEditingController, notifiesOnEveryAssignmentButAnEmptyClear)
{
    TimelineEditingController controller;
    QSignalSpy primary(&controller, &TimelineEditingController::selectedClipIDChanged);
    QSignalSpy members(&controller, &TimelineEditingController::selectedClipIDsChanged);
    QSignalSpy gap(&controller, &TimelineEditingController::selectedGapChanged);
    QSignalSpy ripple(&controller, &TimelineEditingController::rippleModeChanged);
    QSignalSpy speed(&controller, &TimelineEditingController::jklSpeedChanged);

    controller.clearSelection();
    EXPECT_EQ(primary.count() + members.count() + gap.count(), 0);

    controller.setRippleMode(false);
    controller.setRippleMode(false);
    controller.setJklSpeed(0);
    EXPECT_EQ(ripple.count(), 2);
    EXPECT_EQ(speed.count(), 1);

    const QUuid clip = QUuid::createUuid();
    controller.selectOnly(clip);
    controller.selectOnly(clip);
    EXPECT_EQ(primary.count(), 2);
    EXPECT_EQ(members.count(), 2);
    // The gap signals too, although none was ever set, because selectOnly() assigns it on every
    // call.
    EXPECT_EQ(gap.count(), 2);
}

// normalizeLoopRegion() writes corrected points back, while loopRegion() only computes a valid
// pair from them.
TEST(TimelineEditingController, keepsTheLoopValidAndResetsAllButRipple)
{
    struct Case {
        std::optional<double> in, out;
        double duration;
        std::optional<double> expectedIn, expectedOut;
    };
    // In the second row 9 clamps to 8, which leaves 8 - 7.98 = 0.02 s, below the minimum of 0.05,
    // so both points are cleared. In the last row a lone point stays as it is, since the user may
    // still set the other.
    const Case cases[] = {
        {-1, 10, 8, 0, 8},
        {7.98, 9, 8, std::nullopt, std::nullopt},
        {1, 3, 0, std::nullopt, std::nullopt},
        {5, 2, 8, 2, 5},
        {3, std::nullopt, 8, 3, std::nullopt},
    };
    for (const Case &c : cases) {
        TimelineEditingController controller;
        controller.setLoopInPoint(c.in);
        controller.setLoopOutPoint(c.out);
        // Created after the setters, so that it counts only what normalizeLoopRegion() assigns.
        QSignalSpy inChanged(&controller, &TimelineEditingController::loopInPointChanged);
        controller.normalizeLoopRegion(c.duration);
        EXPECT_EQ(controller.loopInPoint(), c.expectedIn);
        EXPECT_EQ(controller.loopOutPoint(), c.expectedOut);
        EXPECT_EQ(inChanged.count(), c.in == c.expectedIn ? 0 : 1)
            << "assigned only when it differs";
    }

    TimelineEditingController controller;
    controller.setLoopInPoint(5.0);
    controller.setLoopOutPoint(2.0);
    EXPECT_EQ(controller.loopRegion(), std::make_pair(2.0, 5.0));
    EXPECT_EQ(controller.loopInPoint(), 5.0) << "the stored points stay as they were";
    // 5.0 to 5.04 is shorter than 0.05 s, so there is no loop although both points are set.
    controller.setLoopOutPoint(5.04);
    EXPECT_FALSE(controller.loopRegion());
    controller.setLoopOutPoint(std::nullopt);
    EXPECT_FALSE(controller.loopRegion());

    // Gives each kind of state a value that differs from its cleared one; otherwise the
    // expectations after reset() would prove nothing. The in point is still 5.0 from above.
    controller.setRippleMode(true);
    controller.setJklSpeed(2);
    controller.setLoopOutPoint(9.0);
    controller.selectOnly(QUuid::createUuid());
    controller.pushUndoSnapshot(numbered(1));
    controller.reset();
    // Ripple mode is the one setting here that outlives a reset.
    EXPECT_TRUE(controller.rippleMode());
    EXPECT_EQ(controller.jklSpeed(), 0);
    EXPECT_FALSE(controller.loopInPoint() || controller.loopOutPoint());
    EXPECT_FALSE(controller.selectedClipID());
    EXPECT_FALSE(controller.canUndo() || controller.canRedo());
}
