// The timeline editor's gesture commits on a 2,000-clip timeline of both kinds (3 s takes): a drag
// of 200 selected clips with the overlap resolution, a ripple trim, a marquee sweep and the
// ruler's ticks, each beside a bare peer loop over the same data in the same run.
#include "timeline_bench_support.h"

#include "timeline/TimelineEditingController.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineRuler.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::bench;

namespace {

// Every tenth dialogue clip, 200 in all.
std::vector<QUuid> everyTenthDialogueClip(const Script &script)
{
    std::vector<QUuid> ids;
    for (size_t i = 0; i < script.timeline.clips.size(); i += 10)
        ids.push_back(script.timeline.clips[i].id);
    return ids;
}

void BM_CommitDragOf200Clips(benchmark::State &state)
{
    EditorHarness h;
    const std::vector<QUuid> selected = everyTenthDialogueClip(h.editor.script());
    h.controller.setSelection(selected, selected.front());
    double delta = 1.3;
    for (auto _ : state) {
        h.editor.commitDrag(selected.front(), delta);
        delta = -delta;
    }
}
BENCHMARK(BM_CommitDragOf200Clips)->Unit(benchmark::kMicrosecond);

void BM_PeerShiftAndStableSort(benchmark::State &state)
{
    // The bare work of a drag: copy the clips, shift the moved ones, put them in start order.
    const Script script = bigScript();
    double delta = 1.3;
    for (auto _ : state) {
        std::vector<TimelineClip> clips = script.timeline.clips;
        for (size_t i = 0; i < clips.size(); i += 10)
            clips[i].startTime += delta;
        std::stable_sort(
            clips.begin(), clips.end(),
            [](const TimelineClip &a, const TimelineClip &b) { return a.startTime < b.startTime; });
        benchmark::DoNotOptimize(clips.data());
        delta = -delta;
    }
}
BENCHMARK(BM_PeerShiftAndStableSort)->Unit(benchmark::kMicrosecond);

void BM_RippleTrim(benchmark::State &state)
{
    EditorHarness h;
    h.controller.setRippleMode(true);
    const QUuid first = h.editor.script().timeline.clips.front().id;
    double delta = -1;
    for (auto _ : state) {
        h.editor.commitTrim(first, TrimEdge::trailing, delta, true);
        delta = -delta;
    }
}
BENCHMARK(BM_RippleTrim)->Unit(benchmark::kMicrosecond);

void BM_MarqueeUpdate(benchmark::State &state)
{
    EditorHarness h;
    h.editor.setPixelsPerSecond(10);
    double end = 2000;
    for (auto _ : state) {
        h.editor.marqueeUpdate(TimelineClip::Kind::generated, 100, end);
        end = end == 2000 ? 3000 : 2000;
    }
}
BENCHMARK(BM_MarqueeUpdate)->Unit(benchmark::kMicrosecond);

void BM_RulerTicksExposed(benchmark::State &state)
{
    for (auto _ : state) {
        auto ticks = TimelineRuler::ticks(3600, 200, 360000, 361600);
        benchmark::DoNotOptimize(ticks.data());
    }
}
BENCHMARK(BM_RulerTicksExposed)->Unit(benchmark::kMicrosecond);

void BM_RulerTicksWhole(benchmark::State &state)
{
    for (auto _ : state) {
        auto ticks = TimelineRuler::ticks(3600, 200, 0, 1e9);
        benchmark::DoNotOptimize(ticks.data());
    }
}
BENCHMARK(BM_RulerTicksWhole)->Unit(benchmark::kMicrosecond);

} // namespace

QUENLA_BENCH_MAIN(QGuiApplication)
