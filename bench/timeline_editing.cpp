// Editing costs on a 2,000-clip timeline: an undo snapshot pushed and taken back, and the timeline
// player's per-edit comparison of the new timeline state with the loaded mix's.
#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTemporaryDir>

#include <qcoro/qcorofuture.h>

#include <benchmark/benchmark.h>

using namespace quenla;

namespace {

// Lays 2,000 clips of 6 s end to end: clip 1000 starts at 6,000 s and the last ends at 12,000 s.
// Every fourth clip is imported, which gives 500 imported and 1,500 generated.
Script bigScript()
{
    Script script;
    script.id = QUuid::createUuid();
    for (int i = 0; i < 2000; ++i) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.kind = i % 4 == 0 ? TimelineClip::Kind::imported : TimelineClip::Kind::generated;
        clip.sourceSegmentID = QUuid::createUuid();
        clip.sourceText = QStringLiteral("Segment %1 of a long script, a sentence or two.").arg(i);
        TimelineClip::Take take{QUuid::createUuid(), QStringLiteral("%1.wav").arg(i), 6, 24000,
                                QDateTime::currentDateTimeUtc()};
        clip.takes = {take, take};
        // Both entries are copies of one take and share its id until this line, so without it
        // activeTakeID would match two takes instead of the first alone.
        clip.takes[1].id = QUuid::createUuid();
        clip.activeTakeID = take.id;
        clip.startTime = i * 6.0;
        script.timeline.clips.push_back(clip);
    }
    MediaLane lane;
    lane.id = QUuid::createUuid();
    script.timeline.mediaLanes = {lane};
    return script;
}

void BM_PushUndoSnapshotAndUndo(benchmark::State &state)
{
    const Script script = bigScript();
    TimelineEditingController controller;
    // The history is filled before the timed loop, so the figures are for a long undo stack and
    // not for an empty one.
    for (int i = 0; i < TimelineEditingController::kUndoLimit; ++i)
        controller.pushUndoSnapshot(script.timeline);
    Timeline current = script.timeline;
    for (auto _ : state) {
        // An edit copies the timeline it changes, as the editor does before each command.
        controller.pushUndoSnapshot(current);
        // Changes one clip in the middle so that the state handed to undo differs from the
        // snapshot just pushed: 6,000 s becomes 6,000.5 s, and the undo brings back 6,000 s. The
        // shift therefore does not add up over the iterations.
        current.clips[1000].startTime += 0.5;
        current = controller.undo(current);
        benchmark::DoNotOptimize(current.clips.size());
    }
}
BENCHMARK(BM_PushUndoSnapshotAndUndo)->Unit(benchmark::kMicrosecond);

void BM_PlayerEditComparison(benchmark::State &state)
{
    QTemporaryDir folder;
    ProjectsService projects(folder.path());
    const QUuid projectID = QUuid::createUuid();
    // A render that finishes at once, and an output that never sounds: only the comparison runs.
    class Silent : public TimelineAudioPlayback {
    public:
        double currentTime() const override { return 0; }
        void setCurrentTime(double) override {}
        bool isPlaying() const override { return false; }
        bool play() override { return false; }
        void pause() override {}
        void stop() override {}
    };
    TimelinePlayer player(
        projects,
        [](std::shared_ptr<const std::vector<TimelineClip>>, QString, QString,
           std::vector<MediaLane>, CancellationToken,
           TimelineMixProgress) -> QCoro::Task<TimelineRenderer::FileRenderResult> {
            co_return TimelineRenderer::FileRenderResult{24000, 12000, 1, {}, {}, {}};
        },
        [](const QString &) { return std::make_shared<Silent>(); });
    Script script = bigScript();
    player.load(script, projectID);
    // Lets events already queued by the load run here, outside the timed loop.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The volume keeps growing, so each pass hands the player a state unlike the one before.
        // With the change in the last clip, a comparison going from the front has 1,999 equal
        // clips to get through first.
        script.timeline.clips[1999].volume += 0.01;
        player.noteTimelineChanged(script, projectID, true);
    }
}
BENCHMARK(BM_PlayerEditComparison)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The application object has to exist before the benchmarks run, since one of them processes
    // events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
