/*
 * Drives a TimelinePlayer through rendering, streaming, looping, seeking, edits and failures
 * without a sound device, checking the calls it makes on fake outputs and the mix files it leaves
 * on disk. PlayerHarness supplies the player's render function and output factory: a render parks
 * on a QPromise latch until the test finishes it, so each test decides what happens before, during
 * and after a render. Renders come either from StandInRenders or from GrowingRenders, which
 * publishes a partly written mix and so lets the player stream it. A test moves the fake output's
 * time and playing state by hand, then runs the event loop so that the player's progress timer
 * picks them up. Work that the player does from the event loop shows only after events are
 * processed, so checks made before and after that point mean different things.
 */
#include "timeline/TimelinePlayer.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "foundation/AudioFocus.h"
#include "projects/ProjectsService.h"
#include "TimelineTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace quenla;
using namespace quenla::test;

namespace {

// Runs the event loop until `done` holds or the time is up. It returns nothing about which of the
// two happened, so a caller has to check the condition again afterwards. With a condition that
// stays false it serves as a plain wait that still delivers timers and queued calls.
void spinUntil(const std::function<bool()> &done, int milliseconds = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Returns once the player's progress timer has read the output's time again (each tick reads it
// once, and does its work in the same call).
void awaitTick(const FakeOutput &output)
{
    // The count is taken before any event runs, so a tick that came earlier cannot satisfy the
    // wait: a time set by the test just before this call is the one that the awaited tick reads.
    const int seen = output.reads;
    spinUntil([&] { return output.reads > seen; });
    // A fatal failure in a helper returns from the helper alone. The calling test goes on, and its
    // own checks then run against a state that no tick has updated.
    ASSERT_GT(output.reads, seen) << "no progress tick came";
}

// Renders that really write their mix (a steady 0.25 at 1 kHz) and publish it as they go: each
// writes its first `heldAfterSeconds`, then waits for the test before it writes the rest, or
// fails with `failAfterHold`.
class GrowingRenders {
public:
    using RenderError = TimelineRenderer::RenderError;
    // One frame per millisecond keeps the published counts readable: three seconds written of a
    // ten-second script is 3000 of 10000.
    static constexpr int kRate = 1000;

    // The lambda is a plain function that hands its arguments to the member coroutine. It captures
    // `this`, so this object has to outlive every call the player makes and every render still
    // under way.
    TimelinePlayer::RenderFunction function()
    {
        return [this](TimelinePlayer::SharedClips clips, QString, QString destination,
                      std::vector<MediaLane>, CancellationToken cancel,
                      TimelineMixProgress progress) {
            return render(*clips, std::move(destination), std::move(cancel), std::move(progress));
        };
    }

    // The parameters are taken by value because the coroutine suspends at the latch: references to
    // the caller's arguments could dangle by the time it resumes. Cancellation and failure are
    // looked at after the latch alone, so a cancelled render keeps its file open until the test
    // releases it.
    QCoro::Task<TimelineRenderer::FileRenderResult> render(std::vector<TimelineClip> clips,
                                                           QString destination,
                                                           CancellationToken cancel,
                                                           TimelineMixProgress progress)
    {
        // The mix lasts until the latest clip end, whatever the order of the clips. Without clips
        // it stays 0, and so do the frame counts.
        double end = 0;
        for (const TimelineClip &clip : clips)
            end = std::max(end, clip.endTime());
        const auto total = int64_t(std::llround(end * kRate));
        // Capped at the whole mix, so a hold longer than the script writes everything up front and
        // leaves zero frames for after the latch.
        const int64_t first = std::min(total, int64_t(std::llround(heldAfterSeconds * kRate)));
        FloatWAVWriter writer(destination, kRate);
        destinations.append(destination);
        writer.write(std::vector<float>(size_t(first), 0.25f));
        // Flushed before the count is published: a reader that trusts the published count must
        // find that many frames in the file already.
        writer.flush();
        progress.publish(kRate, first, total);
        // The test and this coroutine share the promise. It is started but left unfinished, so the
        // await below suspends until the test calls finish() on the entry in `latches`.
        auto latch = std::make_shared<QPromise<void>>();
        latch->start();
        latches.push_back(latch);
        QFuture<void> released = latch->future();
        co_await released;
        // Cancellation is tested before the failure flag, so a render that was cancelled ends as
        // cancelled even when failAfterHold is set.
        if (cancel.isCancelled())
            throw RenderError::makeCancelled();
        if (failAfterHold)
            throw RenderError::makeUnreadableAudio(QStringLiteral("a.wav"));
        writer.write(std::vector<float>(size_t(total - first), 0.25f));
        // The file is completed before the full count is published, in the same order as the flush
        // above. Equal written and total counts mark the end of the mix.
        writer.close();
        progress.publish(kRate, total, total);
        co_return TimelineRenderer::FileRenderResult{kRate, end, total, -14.0, -12.0, false};
    }

    // Read when a render starts, so it has to be set before the player is asked to load or play.
    // failAfterHold is read after the latch and can still change while a render is held.
    double heldAfterSeconds = 3;
    bool failAfterHold = false;
    std::vector<std::shared_ptr<QPromise<void>>> latches;
    QStringList destinations;
};

// A player on stand-in renders held on latches (or on growing renders) and stand-in outputs.
class PlayerHarness {
public:
    // The flag selects which of the two render sources the player gets. The other one stays idle
    // with empty lists, so a test must look at `growing` or `renders` to match.
    explicit PlayerHarness(bool growingRenders = false)
        : projects(QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects")))
        , player(projects, growingRenders ? growing.function() : renders.function(),
                 [this](const QString &path) {
                     // Thrown before anything is recorded, so `opened` and `outputs` hold
                     // successful openings only.
                     if (failOpen)
                         throw RenderError::makeInvalidOutputFormat();
                     opened.append(path);
                     outputs.push_back(std::make_shared<FakeOutput>());
                     // Copied as the output opens: nextPlayResult has to be set before a mix is
                     // installed. To change an output that is already open, set its own
                     // playResult.
                     outputs.back()->playResult = nextPlayResult;
                     return outputs.back();
                 })
    {
    }

    using RenderError = TimelineRenderer::RenderError;

    // Releases a render of `renders` and lets the player act on the result. Growing renders are
    // released through their own latches instead. An index whose render has not started throws
    // from at().
    void finishRender(size_t index)
    {
        renders.latches.at(index)->finish();
        settleEvents();
    }

    // Builds the same script for the same length each time: the ids and the base clip belong to
    // the harness, so two calls with 10 count as one state to the player, while script(12) is an
    // edit of that script.
    Script script(double seconds = 10) const
    {
        Script made;
        made.id = scriptID;
        TimelineClip clip = baseClip;
        clip.takes.front().durationSeconds = seconds;
        made.timeline.clips = {clip};
        MediaLane lane = makeLane();
        lane.id = laneID;
        made.timeline.mediaLanes = {lane};
        return made;
    }

    // The output opened last, so at least one must have been opened. A reference to an earlier
    // output stays valid when a new mix opens, because the vector holds shared pointers and keeps
    // them all.
    FakeOutput &output() { return *outputs.back(); }

    ProjectsService projects;
    QUuid projectID = QUuid::createUuid();
    QUuid scriptID = QUuid::createUuid();
    QUuid laneID = QUuid::createUuid();
    TimelineClip baseClip = speech(QStringLiteral("a.wav"), 24000, 10);
    QStringList opened;
    std::vector<std::shared_ptr<FakeOutput>> outputs;
    bool failOpen = false;
    bool nextPlayResult = true;
    StandInRenders renders;
    GrowingRenders growing;
    // Declared last so that it is built after the members its functions capture and destroyed
    // before them. Moving it up would let the player call into a harness that is partly gone.
    TimelinePlayer player;
};

} // namespace

// A press on play without a mix records the wish to play and starts the render. The position
// sought meanwhile is kept and applied to the output before it starts, hence "seek 3" ahead of
// "play".
TEST(TimelinePlayer, startsFromColdOnceTheMixIsRendered)
{
    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    EXPECT_TRUE(h.player.isRendering());
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_TRUE(h.player.resumePlaybackAfterLoad());
    EXPECT_EQ(h.player.totalDuration(), 10);
    h.player.play(h.script(), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 1u) << "a second press starts no second render";
    EXPECT_TRUE(h.renders.destinations.front().endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(QFileInfo(h.renders.destinations.front())
                    .fileName()
                    .startsWith(QStringLiteral("quenla-timeline-")));

    h.player.seek(3);
    QSignalSpy levels(&h.player, &TimelinePlayer::mixLevelsChanged);
    h.finishRender(0);
    ASSERT_EQ(levels.count(), 1) << "the transport's meters hear of every new mix";
    EXPECT_EQ(levels.front().front().value<TimelineRenderer::FileRenderResult>().integratedLUFS,
              -20.0);
    EXPECT_FALSE(h.player.isRendering());
    EXPECT_TRUE(h.player.isPlaying());
    EXPECT_EQ(h.output().calls, (QStringList{QStringLiteral("seek 3"), QStringLiteral("play")}));
    EXPECT_TRUE(QFile::exists(h.renders.destinations.front()));

    // The loaded mix is reused while the timeline is unchanged.
    h.player.pause();
    h.player.play(h.script(), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 1u);
    EXPECT_TRUE(h.player.isPlaying());
}

// The project editor loads its script as it opens, and the timeline view loads it again as it
// shows: the render of that state under way goes on. A loaded mix, another state, or playback
// waiting for the render each take a new one, as before.
TEST(TimelinePlayer, aSecondLoadOfTheStateBeingRenderedKeepsItsRender)
{
    // The latch count is the number of renders started. It goes from 1 to 4 here: the repeated
    // load adds none, and neither does the play call, which joins the render of script(4) already
    // under way.
    PlayerHarness h;
    h.player.load(h.script(), h.projectID);
    ASSERT_EQ(h.renders.latches.size(), 1u);
    h.player.load(h.script(), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 1u) << "the same state, still rendering";
    EXPECT_TRUE(h.player.isRendering());
    h.finishRender(0);
    EXPECT_FALSE(h.player.isRendering());
    EXPECT_FALSE(h.player.errorMessage());
    EXPECT_EQ(h.opened.size(), 1) << "the render's mix is the one opened";

    h.player.load(h.script(), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 2u) << "a loaded mix";
    h.player.load(h.script(4), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 3u) << "another state";
    EXPECT_EQ(h.player.totalDuration(), 4);
    h.player.play(h.script(4), h.projectID);
    ASSERT_TRUE(h.player.resumePlaybackAfterLoad());
    h.player.load(h.script(4), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 4u) << "playback waiting for the render";
    EXPECT_FALSE(h.player.resumePlaybackAfterLoad());
}

// The two ways out of a pending start differ. A pause withdraws the wish to play but keeps the
// render, whose mix is opened and sought to 4 without a play call. A stop gives up the render as
// well, so no output is opened for it.
TEST(TimelinePlayer, pauseAndStopDuringTheRender)
{
    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    h.player.seek(4);
    h.player.pause();
    EXPECT_TRUE(h.player.isRendering()) << "the render goes on and only loads";
    h.finishRender(0);
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.output().calls, QStringList{QStringLiteral("seek 4")});

    PlayerHarness s;
    s.player.play(s.script(), s.projectID);
    s.player.stop();
    EXPECT_FALSE(s.player.isRendering()) << "at once";
    // The render is still held on its latch here, so its file remains although the player already
    // reports that it is not rendering.
    EXPECT_TRUE(QFile::exists(s.renders.destinations.front()));
    s.finishRender(0);
    EXPECT_FALSE(s.player.errorMessage());
    EXPECT_TRUE(s.outputs.empty());
    EXPECT_FALSE(QFile::exists(s.renders.destinations.front()))
        << "the job deletes what it did not install";
}

TEST(TimelinePlayer, followsEditsWithoutAGap)
{
    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    h.finishRender(0);
    FakeOutput &first = h.output();
    first.time = 2.5;
    awaitTick(first);
    EXPECT_EQ(h.player.playheadTime(), 2.5);

    // An edit while playing: the old mix sounds on until the new one is installed.
    h.player.noteTimelineChanged(h.script(12), h.projectID, true);
    EXPECT_TRUE(h.player.isRendering());
    EXPECT_TRUE(first.playing);
    // The old output moves on from 2.5 to 3.25 while the new mix renders. The replacement has to
    // start from the later reading, or the listener would hear 0.75 seconds again.
    first.time = 3.25;
    awaitTick(first);
    h.finishRender(1);
    EXPECT_FALSE(first.playing);
    EXPECT_EQ(first.calls.back(), QStringLiteral("stop"));
    EXPECT_EQ(h.output().calls, (QStringList{QStringLiteral("seek 3.25"), QStringLiteral("play")}));
    EXPECT_FALSE(QFile::exists(h.renders.destinations[0])) << "the replaced mix is deleted";
    EXPECT_EQ(h.player.totalDuration(), 12);

    // An edit during a render: that result is discarded and the newest state renders.
    h.player.noteTimelineChanged(h.script(14), h.projectID, true);
    h.player.noteTimelineChanged(h.script(15), h.projectID, true);
    // Script 14 started the third render, and script 15 arrived during it without starting
    // another. Only when that render ends does the fourth begin, so a burst of edits costs one
    // further render for the newest state.
    ASSERT_EQ(h.renders.latches.size(), 3u);
    h.finishRender(2);
    ASSERT_EQ(h.renders.latches.size(), 4u);
    EXPECT_FALSE(QFile::exists(h.renders.destinations[2]));
    h.finishRender(3);
    EXPECT_EQ(h.opened.back(), h.renders.destinations[3]);
    EXPECT_EQ(h.player.totalDuration(), 15);

    // Paused, an edit renders nothing until play; a lane's display state counts as an edit.
    h.player.pause();
    Script collapsed = h.script(15);
    collapsed.timeline.mediaLanes.front().isCollapsed = true;
    h.player.noteTimelineChanged(collapsed, h.projectID, true);
    EXPECT_EQ(h.renders.latches.size(), 4u);
    h.player.play(collapsed, h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 5u);
}

// The loop binds a running playback but not a paused one. That is why the same seek to 5 gives 2
// while playing and 5 after the pause.
TEST(TimelinePlayer, loopsSeeksAndFollowsAShorterTimeline)
{
    PlayerHarness h;
    h.player.play(h.script(10), h.projectID);
    h.finishRender(0);
    h.player.setLoopRegion(2, 4);
    EXPECT_EQ(h.player.playheadTime(), 2) << "a running playback jumps into the loop";

    FakeOutput &out = h.output();
    // A reading past the loop's end wraps by whole loop lengths. For the region from 2 to 4, 9.5
    // is 7.5 past the start, which leaves 1.5 after three turns and gives 3.5. A reading of 3.9
    // from an output that has stopped is the other case: playback restarts at the loop's start.
    struct Tick {
        double reading;
        bool sounding;
        double expected;
    };
    for (const Tick &tick : {Tick{4.01, true, 2.01}, Tick{9.5, true, 3.5}, Tick{3.9, false, 2.0}}) {
        out.time = tick.reading;
        out.playing = tick.sounding;
        awaitTick(out);
        EXPECT_NEAR(h.player.playheadTime(), tick.expected, 1e-9) << "reading " << tick.reading;
        EXPECT_TRUE(h.player.isPlaying());
    }
    EXPECT_EQ(out.calls.back(), QStringLiteral("play")) << "the stopped output was restarted";

    h.player.seek(5);
    EXPECT_EQ(h.player.playheadTime(), 2);
    h.player.seek(3);
    EXPECT_EQ(h.player.playheadTime(), 3);
    // A position that is not a number changes nothing, whereas the out-of-range seeks below are
    // clamped to the timeline: -3 gives 0 and 99 gives 10.
    h.player.seek(std::nan(""));
    EXPECT_EQ(h.player.playheadTime(), 3);
    h.player.pause();
    h.player.seek(5);
    EXPECT_EQ(h.player.playheadTime(), 5);
    h.player.seek(-3);
    EXPECT_EQ(h.player.playheadTime(), 0);
    h.player.seek(99);
    EXPECT_EQ(h.player.playheadTime(), 10);

    // The shorter script pulls both positions in: the playhead goes from 10 to the new end at 3,
    // and the loop from 2 to 4 becomes 2 to 3.
    h.player.noteTimelineChanged(h.script(3), h.projectID, true);
    EXPECT_EQ(h.player.playheadTime(), 3);
    EXPECT_EQ(h.player.loopRegion(), (TimelineLoopRegion{2, 3}));

    // A failed loop restart stops with its message.
    h.player.play(h.script(3), h.projectID);
    h.finishRender(1);
    // The output has already started, so this affects the next play call alone. Stopped at 2.9
    // inside the loop, it makes the tick try a restart, which now fails with a message other than
    // that of a failed first start.
    h.output().playResult = false;
    h.output().playing = false;
    h.output().time = 2.9;
    awaitTick(h.output());
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(
        h.player.errorMessage(),
        QStringLiteral("Loop playback stopped. Check your audio output and press Play to retry."));
}

// An output that has stopped at the mix's end ends playback and leaves the playhead at 10. Play
// from there seeks back to 0 first. The loaded mix serves again, so no further render has to be
// finished.
TEST(TimelinePlayer, endsAtTheEndAndStartsAgainFromZero)
{
    PlayerHarness h;
    h.player.play(h.script(10), h.projectID);
    h.finishRender(0);
    h.output().time = 10;
    h.output().playing = false;
    awaitTick(h.output());
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.playheadTime(), 10);
    h.player.play(h.script(10), h.projectID);
    EXPECT_EQ(h.output().calls.mid(h.output().calls.size() - 2),
              (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
}

// A sound output that runs the event loop while it pauses (Qt's PulseAudio sink does so as it
// is torn down) reads 0 by then: the progress updates have stopped, so the playhead stays.
TEST(TimelinePlayer, aPauseKeepsThePlayheadWhileTheOutputLetsGo)
{
    PlayerHarness h;
    h.player.play(h.script(10), h.projectID);
    h.finishRender(0);
    ASSERT_TRUE(h.player.isPlaying());
    h.output().time = 4.25;
    spinUntil([&] { return h.player.playheadTime() == 4.25; });
    ASSERT_EQ(h.player.playheadTime(), 4.25);
    h.output().onPause = [&] {
        h.output().time = 0;
        h.output().playing = false;
        // Longer than the progress timer's 16 ms interval, on purpose: what is checked is that no
        // tick comes, so a tick that were still due would come within it.
        spinUntil([] { return false; }, 40);
    };
    h.player.pause();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.playheadTime(), 4.25);
}

// Each failure has to leave the player ready for another try: no pending start, no leftover file,
// and a message that the next play clears.
TEST(TimelinePlayer, reportsFailuresAndRendersAgain)
{
    PlayerHarness h;
    h.renders.failRenders = true;
    h.player.play(h.script(), h.projectID);
    h.finishRender(0);
    EXPECT_EQ(h.player.errorMessage(),
              QStringLiteral(
                  "Timeline playback could not be prepared. The timeline has no audio to render."));
    EXPECT_FALSE(h.player.isRendering());
    EXPECT_FALSE(h.player.resumePlaybackAfterLoad());
    EXPECT_FALSE(QFile::exists(h.renders.destinations[0]));

    h.renders.failRenders = false;
    h.player.play(h.script(), h.projectID);
    EXPECT_EQ(h.renders.latches.size(), 2u);
    EXPECT_FALSE(h.player.errorMessage());

    // Set while the render is held, because the output takes this value when it opens.
    h.nextPlayResult = false;
    h.finishRender(1);
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.errorMessage(),
              QStringLiteral(
                  "Playback couldn't start. Check your audio output and press Play to retry."));

    // An empty timeline plays as a stop and takes the focus from nobody.
    int posts = 0;
    QObject::connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, &h.player,
                     [&posts](QObject *) { ++posts; });
    Script empty = h.script();
    empty.timeline.clips.clear();
    // A playhead away from zero makes the stop visible: playing the empty script has to bring it
    // from 4 back to 0.
    h.player.seek(4);
    h.player.play(empty, h.projectID);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(h.player.playheadTime(), 0);
}

// The player obeys a stop from other audio through the event loop, not within the poster's call.
// It is a full stop and not a pause, so the playhead returns to 0.
TEST(TimelinePlayer, yieldsToOtherAudioAfterTheirWork)
{
    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    h.finishRender(0);
    h.output().time = 4;
    awaitTick(h.output());
    settleEvents(); // the player's own posts do not stop it
    EXPECT_TRUE(h.player.isPlaying());

    QObject other;
    AudioFocus::instance().postStopAllAudioPlayback(&other);
    EXPECT_TRUE(h.player.isPlaying()) << "not inside the poster's call";
    settleEvents();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.playheadTime(), 0);

    // A stop posted while a render is installed leaves nothing sounding.
    h.player.play(h.script(11), h.projectID);
    AudioFocus::instance().postStopAllAudioPreview(&other);
    h.renders.latches.back()->finish();
    settleEvents();
    EXPECT_FALSE(h.player.isPlaying());
    for (const auto &output : h.outputs)
        EXPECT_FALSE(output->playing);
}

// The inner scope destroys the harness while its second render is held. Both paths are copied out
// first, since the list goes with the harness.
TEST(TimelinePlayer, leavesNoTemporaryMixBehind)
{
    QStringList files;
    {
        PlayerHarness h;
        h.player.play(h.script(), h.projectID);
        h.finishRender(0);
        h.player.noteTimelineChanged(h.script(12), h.projectID, true);
        files = h.renders.destinations;
        // Destroyed with a render still running: the job finds no player and deletes its file.
        auto latch = h.renders.latches.back();
        // QObject emits destroyed from its base destructor, after the player's own destructor has
        // run, so the render is released at a moment when there is no player to take its result.
        // The lambda holds its own share of the latch.
        QObject::connect(&h.player, &QObject::destroyed, [latch] { latch->finish(); });
    }
    settleEvents();
    for (const QString &file : files)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    // Leftovers of an earlier run: old ones of ours go, newer ones and others' names stay.
    const QString folder = QDir::tempPath();
    const QString old = QDir(folder).filePath(QStringLiteral("quenla-timeline-OLD.wav"));
    const QString fresh = QDir(folder).filePath(QStringLiteral("quenla-timeline-NEW.wav"));
    const QString unrelated = QDir(folder).filePath(QStringLiteral("other-OLD.wav"));
    const QDateTime start = QDateTime::currentDateTime();
    for (const auto &[path, age] :
         {std::pair{old, -3600}, std::pair{fresh, 30}, std::pair{unrelated, -3600}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Written out before the time is set: a byte still buffered would reach the file at close
        // and give it a new modification time.
        file.flush();
        ASSERT_TRUE(file.setFileTime(start.addSecs(age), QFileDevice::FileModificationTime));
    }
    // One file qualifies: it carries the mix prefix and is an hour older than `start`. The second
    // is dated 30 seconds after `start`, and the third lacks the prefix.
    EXPECT_EQ(TimelinePlayer::removeLeftoverMixes(folder, start), 1);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(unrelated));
}

TEST(TimelinePlayer, takesTurnsWithTheTrackPlayer)
{
    // The real track player on its test engine, with a real WAV.
    auto engines = std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager tracks(engines);
    const QString wav = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("track.wav"));
    AudioExportService::writeWAV(std::vector<float>(24000, 0.1f), 24000, wav);

    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    h.finishRender(0);
    ASSERT_TRUE(h.player.isPlaying());

    // The track player starting stops the timeline, after the track player's own work.
    TrackMetadata metadata;
    metadata.text = QStringLiteral("track");
    tracks.play(wav, metadata, {}, {}, true);
    EXPECT_TRUE(h.player.isPlaying());
    spinUntil([&] { return !h.player.isPlaying(); });
    // Runs what the handover may still have queued, so that the checks catch a stop sent back at
    // the player that has just started.
    settleEvents();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_TRUE(tracks.isPlaying());

    // The timeline starting stops the track player; the timeline itself keeps playing.
    h.player.play(h.script(), h.projectID);
    spinUntil([&] { return !tracks.isPlaying(); });
    settleEvents();
    EXPECT_TRUE(h.player.isPlaying());
    EXPECT_FALSE(tracks.isPlaying());
}

// The cases bracket the lead that a stream needs past the playhead: one second written is too
// little and three are enough. What counts is the distance from the starting point, so three
// seconds written do not serve a start at 5. A start at the end goes back to 0 and can stream.
TEST(TimelinePlayer, soundsTheMixOnceItsFirstSecondsPastThePlayheadAreWritten)
{
    struct Case {
        const char *name;
        double writtenBeforeHold;
        std::optional<double> startFrom; // loaded and seeked there before the start
        bool streams;
        QString seek;
    };
    const Case cases[] = {
        {"from zero, three seconds written", 3, std::nullopt, true, QStringLiteral("seek 0")},
        {"from zero, less than the lead written", 1, std::nullopt, false, QStringLiteral("seek 0")},
        {"from five seconds, three written", 3, 5.0, false, QStringLiteral("seek 5")},
        {"from the end, which starts again at zero", 3, 10.0, true, QStringLiteral("seek 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlayerHarness h(true);
        h.growing.heldAfterSeconds = c.writtenBeforeHold;
        if (c.startFrom) {
            // The load starts the render and play joins it, which is why a single latch is
            // expected below in these cases too.
            h.player.load(h.script(), h.projectID);
            h.player.seek(*c.startFrom);
        }
        QSignalSpy levels(&h.player, &TimelinePlayer::mixLevelsChanged);
        h.player.play(h.script(), h.projectID);
        QCoreApplication::processEvents();
        ASSERT_EQ(h.growing.latches.size(), 1u);
        EXPECT_TRUE(h.player.isRendering());
        if (c.streams) {
            ASSERT_EQ(h.outputs.size(), 1u) << "the output opens with the render still writing";
            EXPECT_TRUE(h.player.isPlaying());
            // The output must know that the file is still growing before it is positioned and
            // started, so "follow" comes first. A mix that is opened after its render ended gets
            // no such call.
            EXPECT_EQ(h.output().calls,
                      (QStringList{QStringLiteral("follow %1 of 10000")
                                       .arg(int(c.writtenBeforeHold * GrowingRenders::kRate)),
                                   c.seek, QStringLiteral("play")}));
            EXPECT_EQ(levels.count(), 0) << "levels come with the finished mix";
        } else {
            EXPECT_TRUE(h.outputs.empty());
            EXPECT_FALSE(h.player.isPlaying());
            EXPECT_TRUE(h.player.resumePlaybackAfterLoad());
        }

        h.growing.latches.front()->finish();
        spinUntil([&] { return !h.player.isRendering(); });
        EXPECT_FALSE(h.player.isRendering());
        ASSERT_EQ(h.outputs.size(), 1u) << "a streamed mix is kept when its render ends";
        EXPECT_TRUE(h.player.isPlaying());
        ASSERT_EQ(levels.count(), 1);
        EXPECT_EQ(levels.front().front().value<TimelineRenderer::FileRenderResult>().peakDB, -12.0);
        if (!c.streams) {
            EXPECT_EQ(h.output().calls, (QStringList{c.seek, QStringLiteral("play")}));
        }
        EXPECT_TRUE(QFile::exists(h.growing.destinations.front()));

        // The finished stream is the loaded mix: pausing and playing again renders nothing.
        h.player.pause();
        h.player.play(h.script(), h.projectID);
        EXPECT_TRUE(h.player.isPlaying());
        EXPECT_EQ(h.growing.latches.size(), 1u);
        EXPECT_EQ(h.outputs.size(), 1u);
    }
}

// Unlike a finished mix, a stream is dropped at once by an edit. The position of 1.5 and the wish
// to play carry over to the new render, which starts without waiting for the old one to let go.
TEST(TimelinePlayer, anEditDuringAStreamGoesOnInTheNewState)
{
    PlayerHarness h(true);
    h.growing.heldAfterSeconds = 5;
    h.player.play(h.script(), h.projectID);
    QCoreApplication::processEvents();
    ASSERT_EQ(h.outputs.size(), 1u);
    const std::shared_ptr<FakeOutput> first = h.outputs.front();
    first->time = 1.5;
    spinUntil([&] { return h.player.playheadTime() == 1.5; });

    h.player.noteTimelineChanged(h.script(12), h.projectID, true);
    EXPECT_EQ(first->calls.back(), QStringLiteral("stop")) << "the old state is not heard on";
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_TRUE(h.player.resumePlaybackAfterLoad());
    EXPECT_EQ(h.player.playheadTime(), 1.5);
    ASSERT_EQ(h.growing.latches.size(), 2u) << "the new state renders at once";
    // The new render has already published 5 of its 12 seconds, enough past 1.5 for the next round
    // of events to open its stream.
    QCoreApplication::processEvents();
    ASSERT_EQ(h.outputs.size(), 2u);
    EXPECT_EQ(h.output().calls, (QStringList{QStringLiteral("follow 5000 of 12000"),
                                             QStringLiteral("seek 1.5"), QStringLiteral("play")}));
    EXPECT_TRUE(h.player.isPlaying());

    // The overtaken render was cancelled: when it lets go, its file goes.
    h.growing.latches[0]->finish();
    // The cancelled render notices its token only once released. Its cleanup must touch neither
    // the newer render nor that render's file, which the checks that follow confirm.
    spinUntil([&] { return !QFile::exists(h.growing.destinations[0]); });
    EXPECT_FALSE(QFile::exists(h.growing.destinations[0]));
    EXPECT_TRUE(h.player.isRendering());
    h.growing.latches[1]->finish();
    spinUntil([&] { return !h.player.isRendering(); });
    EXPECT_TRUE(h.player.isPlaying());
    EXPECT_EQ(h.player.totalDuration(), 12);
    EXPECT_TRUE(QFile::exists(h.growing.destinations[1]));
}

TEST(TimelinePlayer, aStreamEndsWithItsRender)
{
    // A failure in mid-stream: what was never written will not come, so playback stops and says so.
    PlayerHarness h(true);
    // Read after the hold, so the stream opens and plays normally before the render fails under
    // it.
    h.growing.failAfterHold = true;
    h.player.play(h.script(), h.projectID);
    QCoreApplication::processEvents();
    ASSERT_TRUE(h.player.isPlaying());
    h.growing.latches[0]->finish();
    spinUntil([&] { return !h.player.isRendering(); });
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_FALSE(h.player.resumePlaybackAfterLoad());
    EXPECT_EQ(h.output().calls.back(), QStringLiteral("stop"));
    EXPECT_EQ(h.player.errorMessage(),
              QStringLiteral("Timeline playback could not be prepared. Quenla could not read "
                             "a.wav."));
    spinUntil([&] { return !QFile::exists(h.growing.destinations[0]); });
    EXPECT_FALSE(QFile::exists(h.growing.destinations[0]));

    // The next start renders again, and a stop during that stream cancels it.
    h.growing.failAfterHold = false;
    h.player.play(h.script(), h.projectID);
    EXPECT_FALSE(h.player.errorMessage());
    ASSERT_EQ(h.growing.latches.size(), 2u);
    QCoreApplication::processEvents();
    ASSERT_EQ(h.outputs.size(), 2u);
    ASSERT_TRUE(h.player.isPlaying());
    h.player.stop();
    EXPECT_FALSE(h.player.isRendering());
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.output().calls.back(), QStringLiteral("stop"));
    // The player has already let this render go. Releasing it lets it end as cancelled, which
    // deletes the file and must not show up as an error message.
    h.growing.latches[1]->finish();
    spinUntil([&] { return !QFile::exists(h.growing.destinations[1]); });
    EXPECT_FALSE(QFile::exists(h.growing.destinations[1]));
    EXPECT_FALSE(h.player.errorMessage()) << "a cancelled render is no failure";

    // Opening the stream fails: the render is cancelled and the failure shown.
    h.failOpen = true;
    h.player.play(h.script(), h.projectID);
    // The published progress reaches the player here, which tries to open the stream and fails.
    // The render itself is still held, so its file goes only after the third latch is finished.
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.player.isRendering());
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_TRUE(h.player.errorMessage());
    h.growing.latches[2]->finish();
    spinUntil([&] { return !QFile::exists(h.growing.destinations[2]); });
    EXPECT_FALSE(QFile::exists(h.growing.destinations[2]));
}
