/*
 * Runs editing commands on a real editor from the TimelineEditorTest fixture and checks the
 * timeline that results. Tests open a set of clips, select through the controller, then act
 * through keys, block callbacks or the commands object. Clips are addressed by list index through
 * id() and clip(), so an id has to be saved before an edit that shifts the list. Spies on
 * historyChanged count undo steps, which shows whether an action without effect still records one.
 */
#include "TimelineEditorFixture.h"

#include "foundation/Uuid.h"

#include <QFile>
#include <QSignalSpy>

#include <array>

using namespace quenla;
using namespace quenla::test;

// Deleting two one-second clips moves the one at 7 back by 2 s to 5 in ripple mode, whether the
// deleted clips touch (0 and 1) or not (0 and 2). Without ripple it stays at 7.
TEST_F(TimelineEditorTest, deletingClosesTheHolesOnlyInRippleMode)
{
    struct Case {
        bool ripple;
        std::vector<size_t> deleted;
        double laterStart;
    };
    // Dialogue clips 1-2, 2-3 and 4-5, a later one at 7; a media clip at 6.
    for (const Case &c :
         std::vector<Case>{{true, {0, 1}, 5}, {false, {0, 1}, 7}, {true, {0, 2}, 5}}) {
        open(
            {clipAt(1, 1), clipAt(2, 1), clipAt(4, 1), clipAt(7, 1), clipAt(6, 1, Kind::imported)});
        controller.setRippleMode(c.ripple);
        // Ids are collected before the key press, since the indexes no longer fit once clips are
        // gone.
        std::vector<QUuid> ids;
        for (size_t index : c.deleted)
            ids.push_back(id(index));
        // The second argument names the primary clip of the selection.
        controller.setSelection(ids, ids.back());
        // Saved for the same reason: after the deletion this clip has another index.
        const QUuid later = id(3);
        EXPECT_EQ(editor->keys().handle(Qt::Key_Backspace, Qt::NoModifier, {}),
                  TimelineKeys::Result::handled);
        ASSERT_EQ(timeline().clips.size(), 3u);
        for (const TimelineClip &left : timeline().clips) {
            if (left.id == later) {
                EXPECT_EQ(left.startTime, c.laterStart) << c.ripple << c.deleted.back();
            }
            if (left.kind == Kind::imported) {
                EXPECT_EQ(left.startTime, 6) << "the other kind stays";
            }
        }
        // Deleted clips must not linger in the selection, where later commands would look for
        // them.
        EXPECT_TRUE(controller.selectedClipIDs().empty());
    }
}

TEST_F(TimelineEditorTest, anotherTakeOnlyForAGeneratedClipInStepWithItsLine)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    open({}, pillText(ann.id) + QStringLiteral("A line."), {ann});
    editor->appear();
    // front() needs at least one segment, which the single line of script provides.
    const auto segment = editor->segments().segments().front();
    TimelineClip current = clipAt(0, 1);
    // A clip is in step with its line when it names the segment and carries the segment's present
    // text.
    current.sourceSegmentID = segment.id;
    current.sourceText = segment.text;
    current.speakerID = ann.id;
    TimelineClip edited = current;
    edited.id = QUuid::createUuid();
    // Same segment but different text, which is what makes this clip out of sync.
    edited.sourceText = QStringLiteral("An older line.");
    TimelineClip imported = clipAt(3, 1, Kind::imported);
    Timeline placed;
    placed.clips = {current, edited, imported};
    writeTimeline(placed);

    // Selects the clip alone and then sends T, so the request follows the selection as it would
    // from the keyboard.
    const auto pressT = [&](const QUuid &clipID) {
        controller.selectOnly(clipID);
        editor->keys().handle(Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    };
    pressT(imported.id);
    EXPECT_TRUE(anotherTake.empty());
    // An imported clip is passed over silently, with no message to explain it.
    EXPECT_FALSE(toasts.currentToast());
    pressT(edited.id);
    // For an out-of-sync clip the message takes the place of the request, so no take of the old
    // text is asked for.
    EXPECT_TRUE(anotherTake.empty());
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->message,
              QStringLiteral("Clip is out of sync. Regenerate it first."));
    pressT(current.id);
    // One entry shows that the two earlier presses asked for nothing.
    EXPECT_EQ(anotherTake, std::vector<QUuid>{current.id});
}

TEST_F(TimelineEditorTest, muteFollowsTheClickAndTakesCycleOneUndoStepEach)
{
    std::vector<TimelineClip> clips{clipAt(0, 1), clipAt(2, 1), clipAt(4, 1)};
    clips[0].isMuted = true;
    clips[1].isMuted = true;
    open(clips);
    // The last clip is the primary one. The mute clicks below first act on this selection and then
    // on the result.
    controller.setSelection({id(0), id(1), id(2)}, id(2));
    // Ctrl on a selected clip's mute: the click takes it out of the selection, so it alone flips.
    held = Qt::ControlModifier;
    editor->callbacksFor(id(0)).onToggleMute();
    EXPECT_FALSE(clip(0).isMuted);
    // Clips 1 and 2 keep their different states, which rules out both a toggle and a common value
    // for the whole selection.
    EXPECT_TRUE(clip(1).isMuted);
    EXPECT_FALSE(clip(2).isMuted);
    // Shift: the range from the anchor; not all muted, so all become muted.
    held = Qt::ShiftModifier;
    editor->callbacksFor(id(0)).onToggleMute();
    EXPECT_TRUE(clip(0).isMuted && clip(1).isMuted && clip(2).isMuted);
    // All muted: all unmuted.
    editor->callbacksFor(id(0)).onToggleMute();
    // Unmuting needs a selection that is muted throughout. A mixed one is muted first, as in the
    // step before.
    EXPECT_FALSE(clip(0).isMuted || clip(1).isMuted || clip(2).isMuted);

    // Takes A, B, C with C active: next gives A, previous from A gives C.
    held = Qt::NoModifier;
    // The extra takes are prepared on a copy and stored with writeTimeline before the spy exists,
    // so the counts below cover the cycling alone.
    Timeline takes = timeline();
    TimelineClip &cycled = takes.clips[0];
    for (int i = 0; i < 2; ++i) {
        TimelineClip::Take take = cycled.takes.front();
        // Takes are told apart by id, so a copy with the old id could not be made active on its
        // own.
        take.id = QUuid::createUuid();
        cycled.takes.push_back(take);
    }
    cycled.activeTakeID = cycled.takes[2].id;
    writeTimeline(takes);
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    editor->callbacksFor(id(0)).onSelectNextTake();
    // Going forward from the last take wraps round to the first.
    EXPECT_EQ(clip(0).activeTakeID, clip(0).takes[0].id);
    editor->callbacksFor(id(0)).onSelectPreviousTake();
    EXPECT_EQ(clip(0).activeTakeID, clip(0).takes[2].id);
    // Two take changes, two steps.
    EXPECT_EQ(history.count(), 2);
    editor->callbacksFor(id(1)).onSelectPreviousTake();
    EXPECT_EQ(history.count(), 2) << "a single take: nothing";
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{id(1)}) << "but the click selected";

    // Generate and regenerate from the block hand the stored clip over after the click.
    editor->callbacksFor(id(2)).onRegenerate();
    // The click comes first, so the clip is both handed over and selected.
    EXPECT_EQ(regenerated, std::vector<QUuid>{id(2)});
    EXPECT_EQ(controller.selectedClipID(), id(2));
}

TEST_F(TimelineEditorTest, nudgesCopiesPastesAndDuplicatesGiveWayToText)
{
    open({clipAt(0.05, 1), clipAt(5, 1), clipAt(3, 1, Kind::imported)});
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    controller.selectOnly(id(0));
    // From 0.05 a nudge of -0.1 would end at -0.05, so the clip stops at 0 after half the
    // distance.
    editor->commands().nudgeSelectedClips(-0.1);
    EXPECT_EQ(clip(0).startTime, 0) << "clamped at 0";
    editor->commands().nudgeSelectedClips(-0.1);
    // Still the one entry from the first nudge.
    EXPECT_EQ(history.count(), 1) << "nothing left to move: no undo entry";
    controller.setSelection({id(0), id(2)}, id(2));
    editor->commands().nudgeSelectedClips(1);
    EXPECT_EQ(clip(0).startTime, 1);
    EXPECT_EQ(clip(2).startTime, 4) << "both kinds move together";

    // An editable text with the focus takes copy and paste; nudge and duplicate do nothing.
    int copied = 0;
    int pasted = 0;
    // The source reports whether a text has the focus and supplies that text's own copy and paste.
    // Its lambdas refer to local variables, so it is cleared again below.
    editor->commands().setTextFocusSource([&] {
        return TimelineCommands::TextFocus{true, [&] { ++copied; }, [&] { ++pasted; }};
    });
    editor->commands().nudgeSelectedClips(1);
    editor->commands().duplicateSelectedClips();
    editor->commands().copySelection();
    editor->commands().paste();
    EXPECT_EQ(clip(0).startTime, 1);
    // Three clips as before: neither the duplicate nor the paste reached the timeline.
    EXPECT_EQ(timeline().clips.size(), 3u);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(pasted, 1);
    // Copying text leaves the clip clipboard untouched.
    EXPECT_TRUE(editor->commands().clipboardClips().empty());
    editor->commands().setTextFocusSource({});

    // Copy at 1.0 and 5.0, paste at the playhead 10: at 10 and 14, selected, the later primary.
    editor->appear();
    // The later clip is listed first here, while the expected order after pasting is by start
    // time.
    controller.setSelection({id(1), id(0)}, id(1));
    editor->commands().copySelection();
    player.seek(6);
    // The given time decides, not the player, which stands at 6. The earliest copied clip lands on
    // it and the others keep their distance: 1 goes to 10, and 5 to 14.
    editor->commands().pasteCopiedClips(10);
    ASSERT_EQ(timeline().clips.size(), 5u);
    const auto selected = editor->selectedClips();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].startTime, 10);
    EXPECT_EQ(selected[1].startTime, 14);
    EXPECT_EQ(controller.selectedClipID(), selected[1].id);
    EXPECT_EQ(selected[0].takes, clip(0).takes) << "the copy plays the same take files";
    // A copy with the same id could not be selected or edited apart from its source.
    EXPECT_NE(selected[0].id, id(0));

    // Duplicate of one clip spanning 4.0 to 6.5 lands at 6.6 as the only selection.
    open({clipAt(4, 2.5)});
    controller.selectOnly(id(0));
    editor->commands().duplicateSelectedClips();
    ASSERT_EQ(timeline().clips.size(), 2u);
    // The copy starts 0.1 s after the original's end: 4 + 2.5 + 0.1.
    EXPECT_NEAR(editor->selectedClip()->startTime, 6.6, 1e-9);
    EXPECT_EQ(controller.selectedClipIDs().size(), 1u);
    // Duplicating also replaces the clipboard: it now holds the original and no longer the two
    // clips copied before.
    ASSERT_EQ(editor->commands().clipboardClips().size(), 1u);
    EXPECT_EQ(editor->commands().clipboardClips().front().id, id(0));
}

TEST_F(TimelineEditorTest, zoomToSelectionAndTheGapsMenu)
{
    open({clipAt(0, 0.05), clipAt(2, 1), clipAt(3.1, 1)});
    editor->viewport().setViewportWidth(1167);
    controller.selectOnly(id(0));
    editor->viewport().zoomToSelection();
    // A selection of 0.05 s asks for far more than the upper limit of 200, so the limit applies.
    EXPECT_EQ(editor->viewport().pixelsPerSecond(), 200) << "9,000 asked for";
    controller.setSelection({id(1), id(2)}, id(2));
    editor->viewport().setViewportWidth(200);
    editor->viewport().zoomToSelection();
    // The selection runs from 2 to 4.1, so 2.1 s have to fit into 100 points. The factor 0.9
    // leaves a margin, giving about 42.9 points per second.
    EXPECT_NEAR(editor->viewport().pixelsPerSecond(), 100 / 2.1 * 0.9, 1e-9)
        << "at least 100 pt wide";

    // Counts script changes, to show that each of the two gap commands writes once and not per
    // moved clip.
    QSignalSpy writes(binding.get(), &ScriptBinding::changed);
    editor->commands().tightenSilences();
    // The first clip ends at 0.05, and 0.2 s of silence after it puts the next one at 0.25.
    EXPECT_NEAR(clip(1).startTime, 0.25, 1e-9) << "a 1.95 s silence becomes 0.2 s";
    editor->commands().addBreathingRoom();
    // Breathing room widens the gap by 0.1 s.
    EXPECT_NEAR(clip(1).startTime, 0.35, 1e-9);
    EXPECT_EQ(writes.count(), 2);
    // The undo result is inspected without being written. It takes back the breathing room and
    // leaves the tightening in place.
    EXPECT_EQ(controller.undo(timeline()).clips[1].startTime, 0.25);
}

TEST_F(TimelineEditorTest, aSplitCutsTheSourceAtThePlayheadAndKeepsTheOuterFades)
{
    TimelineClip trimmed = clipAt(10, 5);
    // The source starts 1 s in, so a timeline position has to be converted: the cut at 12.5 is 2.5
    // s after the clip's start and lands at 1 + 2.5 = 3.5 in the take.
    trimmed.inPointSeconds = 1;
    trimmed.fadeInSeconds = 0.5;
    trimmed.fadeOutSeconds = 0.75;
    open({trimmed, clipAt(20, 2)});
    editor->appear();
    controller.selectOnly(id(0));
    // The id is saved because the split puts another clip into the list.
    const QUuid original = id(0);
    player.seek(12.5);
    editor->commands().splitAtPlayhead();
    ASSERT_EQ(timeline().clips.size(), 3u);
    const TimelineClip &left = clip(0);
    const TimelineClip &right = clip(1);
    EXPECT_EQ(left.id, original) << "the left part keeps the clip's id";
    EXPECT_DOUBLE_EQ(left.inPointSeconds, 1);
    // The left out point and the right in point are the same source position, so no audio is lost
    // or repeated at the cut.
    EXPECT_DOUBLE_EQ(left.outPointSeconds, 3.5);
    EXPECT_EQ(left.fadeInSeconds, 0.5);
    // The fades at the cut are zero, otherwise playback would dip in the middle of what was one
    // clip.
    EXPECT_EQ(left.fadeOutSeconds, 0);
    EXPECT_NE(right.id, original);
    EXPECT_DOUBLE_EQ(right.startTime, 12.5);
    EXPECT_DOUBLE_EQ(right.inPointSeconds, 3.5);
    EXPECT_EQ(right.fadeInSeconds, 0);
    EXPECT_EQ(right.fadeOutSeconds, 0.75);
    // Both parts play the same take, and the in and out points alone divide it.
    EXPECT_EQ(right.takes, left.takes);
    // The selection passes from the original to the right part.
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{right.id});
    EXPECT_FALSE(toasts.currentToast());

    // Within 0.01 s of either end there is nothing to split.
    for (const bool atStart : {true, false}) {
        open({clipAt(10, 5)});
        editor->appear();
        controller.selectOnly(id(0));
        // Exactly 0.01 s from an end is still too close, so the limit itself is refused.
        player.seek(atStart ? clip(0).startTime + 0.01 : clip(0).endTime() - 0.01);
        editor->commands().splitAtPlayhead();
        EXPECT_EQ(timeline().clips.size(), 1u) << atStart;
        ASSERT_TRUE(toasts.currentToast()) << atStart;
        // Moves time on between the two passes, so that a message from the first is not taken for
        // one from the second.
        clock.advance(4000);
    }
}

TEST_F(TimelineEditorTest, aGapCannotBeNudgedNarrowerThanNothing)
{
    // Dialogue 0-2, 2.3-4.3 and 5-7; a media clip at 3 that a dialogue gap never moves.
    open({clipAt(0, 2), clipAt(2.3, 2), clipAt(5, 2), clipAt(3, 1, Kind::imported)});
    editor->appear();
    // The first gap lies between 2 and 2.3, with two dialogue clips after it.
    editor->gestures().gapTap(editor->gapBlocks().front().gap);
    ASSERT_TRUE(controller.selectedGap());
    QSignalSpy history(&controller, &TimelineEditingController::historyChanged);
    editor->commands().nudgeSelectedGap(-0.5);
    // Both later clips shift by the 0.3 s that is available and not by the 0.5 asked for, which
    // keeps their distance: 5 becomes 4.7.
    EXPECT_NEAR(clip(1).startTime, 2, 1e-9) << "only the gap's 0.3 s can go";
    EXPECT_NEAR(clip(2).startTime, 4.7, 1e-9);
    EXPECT_EQ(clip(3).startTime, 3);
    ASSERT_TRUE(controller.selectedGap());
    // The gap stays selected at zero width, so it can be opened again without another tap.
    EXPECT_NEAR(controller.selectedGap()->endTime, controller.selectedGap()->startTime, 1e-9);
    EXPECT_EQ(history.count(), 1);
    editor->commands().nudgeSelectedGap(-0.5);
    EXPECT_NEAR(clip(1).startTime, 2, 1e-9);
    EXPECT_EQ(history.count(), 2) << "a nudge that moves nothing is still one undo step";
    EXPECT_EQ(editor->keys().handle(Qt::Key_Right, Qt::NoModifier, {}),
              TimelineKeys::Result::handled);
    // One arrow press opens the closed gap by 0.05 s.
    EXPECT_NEAR(clip(1).startTime, 2.05, 1e-9) << "the arrow keys go on nudging it";

    // A gap with no clip after it has nothing to move.
    const Timeline before = timeline();
    // The empty second value says that no clip follows the gap.
    controller.setSelectedGap(TimelineGap{id(2), std::nullopt, 6.7, 9});
    editor->commands().nudgeSelectedGap(1);
    EXPECT_EQ(timeline(), before);
    // The three steps are the two nudges and the arrow key. A gap without a following clip adds
    // none, in contrast to the closed gap above.
    EXPECT_EQ(history.count(), 3);
}
