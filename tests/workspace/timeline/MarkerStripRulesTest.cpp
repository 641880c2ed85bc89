/*
 * Pins down the geometry, naming and time rules of timeline markers, then their undo behaviour in
 * a working editor. The rule tests call MarkerStripRules with plain numbers and need no editor.
 * The last test uses the TimelineEditorTest fixture: its edits go through the editor's commands,
 * and each undo result is written back as the current timeline before the next check.
 */
#include "TimelineEditorFixture.h"

#include "workspace/timeline/MarkerStripRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// A new id per marker matters because label widths are looked up by id, and two markers may share
// a time.
TimelineMarker marker(const QString &name, double time)
{
    return TimelineMarker{QUuid::createUuid(), name, time};
}

TEST(MarkerStripRules, laysOutMarkersByTimeKeepingTheListOrderOfEqualTimes)
{
    const std::vector<TimelineMarker> markers = {marker("c", 9), marker("a", 2), marker("b", 2),
                                                 marker("d", 0)};
    // The result holds indexes into the unsorted list. The markers a and b, both at 2, keep their
    // list order.
    EXPECT_EQ(MarkerStripRules::displayOrder(markers), (std::vector<size_t>{3, 1, 2, 0}));

    // At 10 pps over 200 pt: d at 16, a and b at 36, c at 106.
    const auto width = [&](size_t index) {
        return MarkerStripRules::availableLabelWidth(markers, markers[index].id, 10, 200);
    };
    // The room for a label is the next marker's x minus its own, minus 16: 36 - 16 - 16 leaves 4
    // points.
    EXPECT_EQ(width(3), 36 - 16 - 16);
    EXPECT_EQ(width(1), 0) << "the first of two at one time";
    EXPECT_EQ(width(2), 106 - 36 - 16) << "the second keeps the room to the next";
    EXPECT_EQ(width(0), 200 - 106 - 16) << "the last: up to the content's end";
    // With the content ending at 110, 110 - 106 - 16 is negative and has to come out as 0.
    EXPECT_EQ(MarkerStripRules::availableLabelWidth(markers, markers[0].id, 10, 110), 0);
    // A marker without a label stays 16 points wide to the pointer, and a 30 point label adds 12
    // points to its own width.
    EXPECT_EQ(MarkerStripRules::hitWidth(0), 16);
    EXPECT_EQ(MarkerStripRules::hitWidth(30), 42);
}

TEST(MarkerStripRules, trimsSpacesAndTabsButKeepsABlankNameOut)
{
    EXPECT_EQ(MarkerStripRules::trimmedName(QStringLiteral("  Intro\t")), QStringLiteral("Intro"));
    // Wider Unicode spaces are trimmed at the ends too, such as the em space here, while the
    // no-break space inside the name stays.
    EXPECT_EQ(MarkerStripRules::trimmedName(QStringLiteral("\tAct\u00A0two\u2003")),
              QStringLiteral("Act\u00A0two"));
    EXPECT_EQ(MarkerStripRules::trimmedName(QStringLiteral("\nEnd\n")), QStringLiteral("\nEnd\n"))
        << "line breaks stay";
    // An empty optional tells the caller that there is no usable name, so a blank one cannot be
    // mistaken for a name.
    EXPECT_EQ(MarkerStripRules::trimmedName(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(MarkerStripRules::trimmedName(QString()), std::nullopt);
}

TEST(MarkerStripRules, addsOnlyWithinTheTimelineAndClampsAMove)
{
    // The time is (x - 16) / pixels per second. At 10 per second, 316 gives exactly the total of
    // 30, and 317 would give 30.1, which is refused and not clamped.
    EXPECT_EQ(MarkerStripRules::addedMarkerTime(16, 10, 30), 0.0) << "exactly at the inset";
    EXPECT_EQ(MarkerStripRules::addedMarkerTime(15.5, 10, 30), std::nullopt);
    EXPECT_EQ(MarkerStripRules::addedMarkerTime(316, 10, 30), 30.0);
    EXPECT_EQ(MarkerStripRules::addedMarkerTime(317, 10, 30), std::nullopt);
    // A zero scale cannot turn a position into a time.
    EXPECT_EQ(MarkerStripRules::addedMarkerTime(100, 0, 30), std::nullopt);

    // The travel is converted and added: 5 + 25 / 10. Unlike adding, a move beyond either end
    // stops there: 5 - 8 becomes 0 and 5 + 90 becomes 30.
    EXPECT_DOUBLE_EQ(MarkerStripRules::movedTime(5, 25, 10, 30), 7.5);
    EXPECT_EQ(MarkerStripRules::movedTime(5, -80, 10, 30), 0) << "past the start";
    EXPECT_EQ(MarkerStripRules::movedTime(5, 900, 10, 30), 30) << "past the end: the total";
    // Travel that is not a number leaves the marker where it was.
    EXPECT_EQ(MarkerStripRules::movedTime(5, std::numeric_limits<double>::quiet_NaN(), 10, 30), 5);
}

TEST(MarkerStripRules, readsAMarkerToScreenReaders)
{
    const TimelineMarker intro = marker(QStringLiteral("Intro"), 12.34);
    EXPECT_EQ(MarkerStripRules::accessibleName(intro), QStringLiteral("Marker Intro"));
    EXPECT_EQ(MarkerStripRules::accessibleValue(intro, QLocale(QLocale::English)),
              QStringLiteral("12.3 seconds"));
    // The number follows the locale's decimal sign, while the word stays English.
    EXPECT_EQ(MarkerStripRules::accessibleValue(intro, QLocale(QLocale::German)),
              QStringLiteral("12,3 seconds"));
    EXPECT_EQ(MarkerStripRules::accessibleHint(),
              QStringLiteral("Press to select. Press twice to rename."));
}

// Renaming, moving and removing a marker are undo steps of their own: an undo after them restores
// the markers, not what came before.
TEST_F(TimelineEditorTest, markerEditsAreUndoStepsOfTheirOwn)
{
    open({clipAt(0, 4)});
    editor->commands().addMarker(1);
    // The id stays the same through renames, moves and undos, so it is used to address the marker
    // from here on.
    const QUuid chapter = timeline().markers.at(0).id;
    // The split below cuts at the player's position, so the script is loaded and the player set
    // inside the clip first.
    player.load(editor->script(), project.id);
    player.seek(2);
    // Placed between adding and renaming, so an undo of the rename that reached too far would also
    // join the clip again.
    editor->commands().splitAtPlayhead();
    ASSERT_EQ(timeline().clips.size(), 2u);
    ASSERT_TRUE(editor->commands().renameMarker(chapter, QStringLiteral("Intro")));
    EXPECT_EQ(timeline().markers.at(0).name, QStringLiteral("Intro"));

    // undo() takes the current timeline and returns the earlier one. It has to be written back, or
    // the next undo would start from the wrong state.
    const auto undo = [this] { writeTimeline(controller.undo(timeline())); };
    undo();
    EXPECT_EQ(timeline().markers.at(0).name, QStringLiteral("Chapter 1")) << "the rename undone";
    EXPECT_EQ(timeline().clips.size(), 2u) << "the clip still split";
    undo();
    EXPECT_EQ(timeline().clips.size(), 1u) << "then the split";

    ASSERT_TRUE(editor->commands().moveMarker(chapter, 3));
    EXPECT_EQ(timeline().markers.at(0).time, 3);
    ASSERT_TRUE(editor->commands().removeMarker(chapter));
    EXPECT_TRUE(timeline().markers.empty());
    undo();
    ASSERT_EQ(timeline().markers.size(), 1u);
    // Undoing the removal brings the marker back where the move had put it, not where it was
    // added.
    EXPECT_EQ(timeline().markers.at(0).time, 3);
    undo();
    EXPECT_EQ(timeline().markers.at(0).time, 1);

    EXPECT_FALSE(editor->commands().renameMarker(QUuid::createUuid(), QStringLiteral("x")));
    EXPECT_FALSE(editor->commands().moveMarker(QUuid::createUuid(), 2));
    EXPECT_FALSE(editor->commands().removeMarker(QUuid::createUuid()));
    // This marker does exist at this point, so it is the infinite time that gets the move refused.
    EXPECT_FALSE(editor->commands().moveMarker(chapter, std::numeric_limits<double>::infinity()));
    // A marker that is gone records nothing: one undo is left, the adding.
    undo();
    EXPECT_TRUE(timeline().markers.empty());
    // Had one of the four refused calls recorded a step, something would still be left to undo.
    EXPECT_FALSE(controller.canUndo());
}

} // namespace
