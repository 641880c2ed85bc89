#include "TimelineEditorFixture.h"

#include "foundation/BackgroundPool.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QThreadPool>

using namespace quenla;
using namespace quenla::test;

namespace {

class TimelineTransportTest : public TimelineEditorTest {
protected:
    void openTransport(std::vector<TimelineClip> clips, const QString &body = {},
                       std::vector<Speaker> cast = {})
    {
        transport.reset();
        open(std::move(clips), body, std::move(cast));
        editor->appear();
        transport = std::make_unique<TimelineTransport>(*editor, toasts);
    }

    size_t clipCount() const { return timeline().clips.size(); }

    std::unique_ptr<TimelineTransport> transport;
};

} // namespace

// Split, undo, redo and a new edit: one undo brings back the whole clip, redo splits it again
// without emptying the redo stack, and a fresh edit does.
TEST_F(TimelineTransportTest, undoAndRedoWalkWholeTimelines)
{
    openTransport({clipAt(0, 4), clipAt(5, 2)});
    player.seek(1.5);
    ASSERT_DOUBLE_EQ(player.playheadTime(), 1.5);
    transport->split();
    ASSERT_EQ(clipCount(), 3u);
    EXPECT_DOUBLE_EQ(clip(0).outPointSeconds, 1.5);
    EXPECT_DOUBLE_EQ(clip(1).startTime, 1.5);
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{id(1)});

    transport->undo();
    ASSERT_EQ(clipCount(), 2u);
    EXPECT_EQ(clip(0).outPointSeconds, 0);
    EXPECT_TRUE(controller.canRedo());
    transport->redo();
    EXPECT_EQ(clipCount(), 3u);
    transport->undo();
    transport->redo();
    transport->undo();
    EXPECT_TRUE(controller.canRedo()) << "a redo leaves the redo stack as it was";

    controller.setSelection({id(1)}, id(1));
    transport->setVolume(0.5);
    EXPECT_EQ(clip(1).volume, 0.5);
    EXPECT_FALSE(controller.canRedo()) << "a new edit empties it";

    // With nothing to undo the keys do nothing, not even a write.
    controller.reset();
    QSignalSpy writes(binding.get(), &ScriptBinding::changed);
    transport->undo();
    transport->redo();
    EXPECT_EQ(writes.count(), 0);
}

// The split's refusal, the clip options on the selection only, mute toggling by "all muted".
TEST_F(TimelineTransportTest, editsReachOnlyTheSelectedClips)
{
    openTransport({clipAt(0, 4), clipAt(5, 2), clipAt(8, 2)});
    controller.setSelection({id(1)}, id(1));
    player.seek(1);
    transport->split();
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->message,
              QStringLiteral("Move the playhead inside the selected clip, or clear the selection "
                             "to split another clip."));
    EXPECT_EQ(clipCount(), 3u);
    EXPECT_FALSE(controller.canUndo());

    controller.setSelection({id(1), id(2)}, id(1));
    transport->setFadeIn(0.25);
    transport->setFadeOut(1);
    transport->toggleMute();
    EXPECT_EQ(clip(0).fadeInSeconds, 0);
    EXPECT_FALSE(clip(0).isMuted);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(clip(i).fadeInSeconds, 0.25);
        EXPECT_EQ(clip(i).fadeOutSeconds, 1);
        EXPECT_TRUE(clip(i).isMuted);
    }
    Timeline partly = timeline();
    partly.clips[2].isMuted = false;
    writeTimeline(partly);
    transport->toggleMute();
    EXPECT_TRUE(clip(1).isMuted && clip(2).isMuted) << "not all muted: all become muted";
    transport->toggleMute();
    EXPECT_FALSE(clip(1).isMuted || clip(2).isMuted);

    controller.clearSelection();
    const Timeline before = timeline();
    transport->setVolume(1.5);
    transport->toggleMute();
    EXPECT_EQ(timeline(), before);
}

// Play/pause resets the shuttle, and a press while a render is pending drops the start it waits
// for; the read-out's total is the larger of the two; the levels of the installed mix show.
TEST_F(TimelineTransportTest, playbackPendingStartsShuttleAndLevels)
{
    renders.hold = true;
    openTransport({clipAt(0, 4), clipAt(5, 2)});
    controller.setJklSpeed(2);
    EXPECT_EQ(transport->shuttleText(), QStringLiteral("2x▶"));
    transport->playPause();
    EXPECT_EQ(controller.jklSpeed(), 0);
    EXPECT_TRUE(transport->shuttleText().isEmpty());
    ASSERT_TRUE(player.resumePlaybackAfterLoad());
    EXPECT_TRUE(transport->playbackShowsPause());
    transport->playPause();
    EXPECT_FALSE(player.resumePlaybackAfterLoad());
    EXPECT_FALSE(transport->playbackShowsPause());

    transport->playPause();
    for (auto &latch : renders.latches)
        latch->finish();
    ASSERT_TRUE(waitFor([&] { return player.isPlaying(); }));
    EXPECT_TRUE(transport->playbackShowsPause());
    ASSERT_TRUE(transport->metering().integratedLUFS());
    EXPECT_EQ(*transport->metering().integratedLUFS(), -20);
    EXPECT_EQ(*transport->metering().peakDB(), -3);
    EXPECT_EQ(transport->totalText(), QStringLiteral("0:07"));
    transport->stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.playheadTime(), 0);
}

// The typed time: a wrong one says how to write one and keeps the field; a right one seeks.
TEST_F(TimelineTransportTest, timecodeEntry)
{
    openTransport({clipAt(0, 10)});
    player.seek(3.4);
    EXPECT_EQ(transport->beginTimecodeEntry(), QStringLiteral("0:03"));
    EXPECT_TRUE(transport->isEditingTimecode());
    EXPECT_FALSE(transport->commitTimecode(QStringLiteral("1:2.5:00")));
    EXPECT_TRUE(transport->isEditingTimecode());
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->type, ToastType::info);
    EXPECT_DOUBLE_EQ(player.playheadTime(), 3.4);
    EXPECT_TRUE(transport->commitTimecode(QStringLiteral(" 0:07.25 ")));
    EXPECT_FALSE(transport->isEditingTimecode());
    EXPECT_DOUBLE_EQ(player.playheadTime(), 7.25);
    transport->beginTimecodeEntry();
    transport->cancelTimecodeEntry();
    EXPECT_FALSE(transport->isEditingTimecode());
    EXPECT_DOUBLE_EQ(player.playheadTime(), 7.25);
}

// The project check runs when the badge comes and again on each change of what it reads, and
// not while the badge is away; the status takes the first case that applies.
TEST_F(TimelineTransportTest, projectCheckFollowsTheScriptWhileShown)
{
    // Two clips butting together without a crossfade: one warning.
    openTransport({clipAt(0, 2), clipAt(2, 2)});
    QSignalSpy checks(transport.get(), &TimelineTransport::preflightIssuesChanged);
    const auto checked = [&](int count) {
        return waitFor([&] { return !transport->isProjectCheckPending(); }) &&
               checks.count() == count;
    };
    EXPECT_TRUE(transport->preflightIssues().empty());
    transport->setProjectCheckShown(true);
    ASSERT_TRUE(checked(1));
    const size_t butting = transport->preflightIssues().size();
    EXPECT_GE(butting, 1u);

    Timeline apart = timeline();
    apart.clips[1].startTime = 3;
    writeTimeline(apart);
    ASSERT_TRUE(checked(2));
    EXPECT_LT(transport->preflightIssues().size(), butting);
    // A write that changes none of what the check reads runs nothing.
    writeTimeline(apart);
    EXPECT_FALSE(transport->isProjectCheckPending());
    EXPECT_EQ(checks.count(), 2);

    transport->setProjectCheckShown(false);
    writeTimeline(Timeline{});
    EXPECT_FALSE(transport->isProjectCheckPending());
    EXPECT_EQ(checks.count(), 2);

    using Status = TimelineTransport::Status;
    EXPECT_EQ(transport->status(), Status::ready);
    // A mix that cannot be made: the player's error shows where the readiness line was.
    renders.failRenders = true;
    writeTimeline(apart);
    transport->playPause();
    ASSERT_TRUE(waitFor([&] { return player.errorMessage().has_value(); }));
    EXPECT_EQ(transport->status(), Status::error);
    TimelineTransport::Generation generation;
    generation.isGenerating = true;
    transport->setGeneration(generation);
    EXPECT_EQ(transport->status(), Status::generating);
    generation.progress = std::pair(1, 0);
    transport->setGeneration(generation);
    EXPECT_EQ(transport->status(), Status::progress);
}

// The badge's checks are worked out on a worker: a check that a later change, the badge's press
// or the badge going overtook never shows, so the issues are those of the latest state; and a
// transport closed during a check is left alone by it.
TEST_F(TimelineTransportTest, projectCheckShowsOnlyTheLatestStatesIssues)
{
    openTransport({clipAt(0, 2), clipAt(2, 2)});
    Timeline butting = timeline();
    Timeline apart = butting;
    apart.clips[1].startTime = 3;
    const auto settled = [&] {
        return waitFor([&] { return !transport->isProjectCheckPending(); });
    };
    transport->setProjectCheckShown(true);
    ASSERT_TRUE(settled());
    const size_t buttingIssues = transport->preflightIssues().size();
    writeTimeline(apart);
    ASSERT_TRUE(settled());
    const size_t apartIssues = transport->preflightIssues().size();
    ASSERT_LT(apartIssues, buttingIssues);

    QSignalSpy checks(transport.get(), &TimelineTransport::preflightIssuesChanged);
    // Two changes in one turn: the first one's check is overtaken by the second's.
    writeTimeline(butting);
    writeTimeline(apart);
    ASSERT_TRUE(settled());
    // The first check is done too by the time the pool is idle; its issues never came.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(transport->preflightIssues().size(), apartIssues);

    // The badge's press runs at once and overtakes the check on its way.
    writeTimeline(butting);
    EXPECT_TRUE(transport->isProjectCheckPending());
    EXPECT_EQ(transport->runProjectCheck().size(), buttingIssues);
    EXPECT_FALSE(transport->isProjectCheckPending());
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.count(), 2);

    // A badge that went takes no check that was on its way.
    writeTimeline(apart);
    transport->setProjectCheckShown(false);
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.count(), 2);
    EXPECT_EQ(transport->preflightIssues().size(), buttingIssues);

    // Closed while a check is on its way: the check ends without it.
    transport->setProjectCheckShown(true);
    EXPECT_TRUE(transport->isProjectCheckPending());
    transport.reset();
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
}

// A start the output refuses is told as a toast once: pressing Play again with the same failure
// tells nothing more; once playback has worked, the next refusal is told again.
TEST_F(TimelineTransportTest, aRefusedStartIsToldOnce)
{
    openTransport({clipAt(0, 4)});
    ASSERT_TRUE(waitFor([&] { return !outputs.empty() && !player.isRendering(); }));
    QSignalSpy told(&toasts, &ToastManager::currentToastChanged);
    const auto refuse = [&](bool refused) { outputs.back()->playResult = !refused; };
    const auto press = [&] {
        transport->playPause();
        drainEvents();
    };
    const QString why =
        QStringLiteral("Playback couldn't start. Check your audio output and press Play to retry.");

    refuse(true);
    press();
    ASSERT_EQ(told.count(), 1);
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_EQ(toasts.currentToast()->message, why);
    EXPECT_EQ(transport->status(), TimelineTransport::Status::error);
    toasts.dismiss();
    const int afterDismiss = int(told.count());
    press();
    press();
    EXPECT_EQ(told.count(), afterDismiss) << "the same failure was told again";

    // Playback works, stops; a new refusal is news.
    refuse(false);
    press();
    ASSERT_TRUE(player.isPlaying());
    press();
    refuse(true);
    press();
    ASSERT_EQ(told.count(), afterDismiss + 1);
    EXPECT_EQ(toasts.currentToast()->message, why);
}
