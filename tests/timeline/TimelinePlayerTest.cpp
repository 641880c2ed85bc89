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

#include <functional>

using namespace quenla;
using namespace quenla::test;

namespace {

void spinUntil(const std::function<bool()> &done, int milliseconds = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void spin(int milliseconds = 30)
{
    spinUntil([] { return false; }, milliseconds);
}

// A player on stand-in renders held on latches and stand-in outputs.
class PlayerHarness {
public:
    PlayerHarness()
        : projects(QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects")))
        , player(projects, renders.function(), [this](const QString &path) {
            if (failOpen)
                throw RenderError::makeInvalidOutputFormat();
            opened.append(path);
            outputs.push_back(std::make_shared<FakeOutput>());
            outputs.back()->playResult = nextPlayResult;
            return outputs.back();
        })
    {
    }

    using RenderError = TimelineRenderer::RenderError;

    void finishRender(size_t index)
    {
        renders.latches.at(index)->finish();
        spin();
    }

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
    TimelinePlayer player;
};

} // namespace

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
    spin(40);
    EXPECT_EQ(h.player.playheadTime(), 2.5);

    // An edit while playing: the old mix sounds on until the new one is installed.
    h.player.noteTimelineChanged(h.script(12), h.projectID, true);
    EXPECT_TRUE(h.player.isRendering());
    EXPECT_TRUE(first.playing);
    first.time = 3.25;
    spin(40);
    h.finishRender(1);
    EXPECT_FALSE(first.playing);
    EXPECT_EQ(first.calls.back(), QStringLiteral("stop"));
    EXPECT_EQ(h.output().calls, (QStringList{QStringLiteral("seek 3.25"), QStringLiteral("play")}));
    EXPECT_FALSE(QFile::exists(h.renders.destinations[0])) << "the replaced mix is deleted";
    EXPECT_EQ(h.player.totalDuration(), 12);

    // An edit during a render: that result is discarded and the newest state renders.
    h.player.noteTimelineChanged(h.script(14), h.projectID, true);
    h.player.noteTimelineChanged(h.script(15), h.projectID, true);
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

TEST(TimelinePlayer, loopsSeeksAndFollowsAShorterTimeline)
{
    PlayerHarness h;
    h.player.play(h.script(10), h.projectID);
    h.finishRender(0);
    h.player.setLoopRegion(2, 4);
    EXPECT_EQ(h.player.playheadTime(), 2) << "a running playback jumps into the loop";

    FakeOutput &out = h.output();
    struct Tick {
        double reading;
        bool sounding;
        double expected;
    };
    for (const Tick &tick : {Tick{4.01, true, 2.01}, Tick{9.5, true, 3.5}, Tick{3.9, false, 2.0}}) {
        out.time = tick.reading;
        out.playing = tick.sounding;
        spin(40);
        EXPECT_NEAR(h.player.playheadTime(), tick.expected, 1e-9) << "reading " << tick.reading;
        EXPECT_TRUE(h.player.isPlaying());
    }
    EXPECT_EQ(out.calls.back(), QStringLiteral("play")) << "the stopped output was restarted";

    h.player.seek(5);
    EXPECT_EQ(h.player.playheadTime(), 2);
    h.player.seek(3);
    EXPECT_EQ(h.player.playheadTime(), 3);
    h.player.seek(std::nan(""));
    EXPECT_EQ(h.player.playheadTime(), 3);
    h.player.pause();
    h.player.seek(5);
    EXPECT_EQ(h.player.playheadTime(), 5);
    h.player.seek(-3);
    EXPECT_EQ(h.player.playheadTime(), 0);
    h.player.seek(99);
    EXPECT_EQ(h.player.playheadTime(), 10);

    h.player.noteTimelineChanged(h.script(3), h.projectID, true);
    EXPECT_EQ(h.player.playheadTime(), 3);
    EXPECT_EQ(h.player.loopRegion(), (TimelineLoopRegion{2, 3}));

    // A failed loop restart stops with its message.
    h.player.play(h.script(3), h.projectID);
    h.finishRender(1);
    h.output().playResult = false;
    h.output().playing = false;
    h.output().time = 2.9;
    spin(40);
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(
        h.player.errorMessage(),
        QStringLiteral("Loop playback stopped. Check your audio output and press Play to retry."));
}

TEST(TimelinePlayer, endsAtTheEndAndStartsAgainFromZero)
{
    PlayerHarness h;
    h.player.play(h.script(10), h.projectID);
    h.finishRender(0);
    h.output().time = 10;
    h.output().playing = false;
    spin(40);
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
        spin(40);
    };
    h.player.pause();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.playheadTime(), 4.25);
}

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
    h.player.seek(4);
    h.player.play(empty, h.projectID);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(h.player.playheadTime(), 0);
}

TEST(TimelinePlayer, yieldsToOtherAudioAfterTheirWork)
{
    PlayerHarness h;
    h.player.play(h.script(), h.projectID);
    h.finishRender(0);
    h.output().time = 4;
    spin(40);
    spin(40); // the player's own posts do not stop it
    EXPECT_TRUE(h.player.isPlaying());

    QObject other;
    AudioFocus::instance().postStopAllAudioPlayback(&other);
    EXPECT_TRUE(h.player.isPlaying()) << "not inside the poster's call";
    spin();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_EQ(h.player.playheadTime(), 0);

    // A stop posted while a render is installed leaves nothing sounding.
    h.player.play(h.script(11), h.projectID);
    AudioFocus::instance().postStopAllAudioPreview(&other);
    h.renders.latches.back()->finish();
    spin(60);
    EXPECT_FALSE(h.player.isPlaying());
    for (const auto &output : h.outputs)
        EXPECT_FALSE(output->playing);
}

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
        QObject::connect(&h.player, &QObject::destroyed, [latch] { latch->finish(); });
    }
    spin(60);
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
        file.flush();
        ASSERT_TRUE(file.setFileTime(start.addSecs(age), QFileDevice::FileModificationTime));
    }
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
    spin();
    EXPECT_FALSE(h.player.isPlaying());
    EXPECT_TRUE(tracks.isPlaying());

    // The timeline starting stops the track player; the timeline itself keeps playing.
    h.player.play(h.script(), h.projectID);
    spin();
    EXPECT_TRUE(h.player.isPlaying());
    EXPECT_FALSE(tracks.isPlaying());
}
