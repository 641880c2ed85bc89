// The timeline editor's gesture commits on a 2,000-clip timeline of both kinds (3 s takes): a drag
// of 200 selected clips with the overlap resolution, a ripple trim, a marquee sweep and the
// ruler's ticks, each beside a bare peer loop over the same data in the same run; and its
// commands on 500 of those clips: a paste into the middle of the timeline and a ripple delete,
// each with its overlap work and its one write, beside the bare copy, shift and stable sort of
// the same vector (median and p95 in milliseconds).
#include "bench_samples.h"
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
        h.editor.gestures().commitDrag(selected.front(), delta);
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
        h.editor.gestures().commitTrim(first, TrimEdge::trailing, delta, true);
        delta = -delta;
    }
}
BENCHMARK(BM_RippleTrim)->Unit(benchmark::kMicrosecond);

// Every fourth clip (dialogue only, 500 in all), spread over the whole hour.
std::vector<QUuid> everyFourthClip(const Script &script)
{
    std::vector<QUuid> ids;
    for (size_t i = 0; i < script.timeline.clips.size(); i += 4)
        ids.push_back(script.timeline.clips[i].id);
    return ids;
}

bool byStart(const TimelineClip &a, const TimelineClip &b)
{
    return a.startTime < b.startTime;
}

// 500 copied clips pasted at 1,000 s, among the 2,000 they overlap there; the timeline goes
// back to its 2,000 clips between the timed steps.
void BM_Paste500Into2000(benchmark::State &state)
{
    EditorHarness h;
    const Script original = h.binding.value();
    const std::vector<QUuid> copied = everyFourthClip(original);
    h.controller.setSelection(copied, copied.back());
    h.editor.commands().copySelection();
    std::vector<double> samples;
    for (auto _ : state) {
        timeOnce(samples, [&] { h.editor.commands().pasteCopiedClips(1000); });
        state.PauseTiming();
        h.binding.write(original);
        state.ResumeTiming();
    }
    report(state, samples);
}
BENCHMARK(BM_Paste500Into2000)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_PeerPasteLoop(benchmark::State &state)
{
    // The bare work of a paste: copy the clips, append the 500 shifted, put them in start order.
    const Script script = bigScript();
    std::vector<TimelineClip> copied;
    for (size_t i = 0; i < script.timeline.clips.size(); i += 4)
        copied.push_back(script.timeline.clips[i]);
    std::vector<double> samples;
    for (auto _ : state) {
        timeOnce(samples, [&] {
            std::vector<TimelineClip> clips = script.timeline.clips;
            const double shift = 1000 - copied.front().startTime;
            for (TimelineClip clip : copied) {
                clip.startTime += shift;
                clips.push_back(std::move(clip));
            }
            std::stable_sort(clips.begin(), clips.end(), byStart);
            benchmark::DoNotOptimize(clips.data());
        });
    }
    report(state, samples);
}
BENCHMARK(BM_PeerPasteLoop)->Iterations(60)->Unit(benchmark::kMicrosecond);

// 500 selected dialogue clips deleted in ripple mode: every later dialogue clip slides back by
// the holes before it; the timeline goes back to its 2,000 clips between the timed steps.
void BM_RippleDelete500(benchmark::State &state)
{
    EditorHarness h;
    h.controller.setRippleMode(true);
    const Script original = h.binding.value();
    const std::vector<QUuid> deleted = everyFourthClip(original);
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        h.controller.setSelection(deleted, deleted.back());
        state.ResumeTiming();
        timeOnce(samples, [&] { h.editor.commands().deleteSelectedClips(); });
        state.PauseTiming();
        h.binding.write(original);
        state.ResumeTiming();
    }
    report(state, samples);
}
BENCHMARK(BM_RippleDelete500)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_PeerRippleDeleteLoop(benchmark::State &state)
{
    // The bare work of a ripple delete: copy the clips, drop the 500, shift each later one of
    // their kind back by the length deleted before it, put them in start order.
    const Script script = bigScript();
    std::vector<double> samples;
    const std::vector<TimelineClip> &all = script.timeline.clips;
    for (auto _ : state) {
        timeOnce(samples, [&] {
            std::vector<TimelineClip> clips;
            clips.reserve(all.size());
            double removed = 0;
            for (size_t i = 0; i < all.size(); ++i) {
                if (i % 4 == 0) {
                    removed += all[i].endTime() - all[i].startTime;
                    continue;
                }
                clips.push_back(all[i]);
                if (all[i].kind == TimelineClip::Kind::generated)
                    clips.back().startTime -= removed;
            }
            std::stable_sort(clips.begin(), clips.end(), byStart);
            benchmark::DoNotOptimize(clips.data());
        });
    }
    report(state, samples);
}
BENCHMARK(BM_PeerRippleDeleteLoop)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_MarqueeUpdate(benchmark::State &state)
{
    EditorHarness h;
    h.editor.viewport().setPixelsPerSecond(10);
    double end = 2000;
    for (auto _ : state) {
        h.editor.gestures().marqueeUpdate(TimelineClip::Kind::generated, 100, end);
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
