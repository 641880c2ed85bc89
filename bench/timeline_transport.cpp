// The transport bar's work on a long script: after one keystroke in a 2,000-segment script, the
// timeline editor's new segmentation, the readiness line's count and the project check with its
// badge (against one decode and segmentation of the same body in the same run); the project check
// of 2,000 clips; and a split or a ripple delete of 2,000 clips with its undo snapshot.
#include "timeline_bench_support.h"

#include "projects/ScriptSegmenter.h"
#include "timeline/AudioMeteringService.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace quenla;
using namespace quenla::bench;

namespace {

// Two thousand lines of two speakers taking turns, about 80 characters each.
QString longBody()
{
    QString body;
    const QString speakers[] = {QStringLiteral("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"),
                                QStringLiteral("6B2C3D4E-5F60-4B7C-9D8E-0F1A2B3C4D5E")};
    for (int line = 0; line < 2000; ++line) {
        body += QStringLiteral("<<speaker:%1>>Line %2 of the long script, spoken slowly and "
                               "with care by its speaker.\n")
                    .arg(speakers[line % 2])
                    .arg(line);
    }
    return body;
}

struct TransportHarness : EditorHarness {
    TransportHarness()
    {
        Script script = binding.value();
        script.bodyMarkup = longBody();
        binding.write(script);
        editor.appear();
        transport.setProjectCheckShown(true);
    }
    TimelineTransport transport{editor, toasts};
};

void BM_KeystrokeReadinessAndCheck(benchmark::State &state)
{
    TransportHarness h;
    Script script = h.binding.value();
    const qsizetype at = script.bodyMarkup.size() / 2;
    bool typed = false;
    for (auto _ : state) {
        // A letter typed in the middle, then taken away: each write is one keystroke.
        if (typed)
            script.bodyMarkup.remove(at, 1);
        else
            script.bodyMarkup.insert(at, u'a');
        typed = !typed;
        h.binding.write(script);
        benchmark::DoNotOptimize(h.transport.segmentCount());
        benchmark::DoNotOptimize(h.transport.preflightIssues().size());
    }
}
BENCHMARK(BM_KeystrokeReadinessAndCheck)->Unit(benchmark::kMillisecond);

void BM_PeerDecodeAndSegment(benchmark::State &state)
{
    const QString body = longBody();
    const QUuid scriptID = QUuid::createUuid();
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptSegmenter::segmentMarkup(body, scriptID).size());
}
BENCHMARK(BM_PeerDecodeAndSegment)->Unit(benchmark::kMillisecond);

void BM_ProjectCheckOf2000Clips(benchmark::State &state)
{
    TransportHarness h;
    const Script &script = h.editor.script();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioMeteringService::preflightCheck(
            script, script.timeline, script.speakers, h.editor.segments().segments()));
    }
}
BENCHMARK(BM_ProjectCheckOf2000Clips)->Unit(benchmark::kMillisecond);

void BM_SplitWithUndoSnapshot(benchmark::State &state)
{
    EditorHarness h;
    TimelineTransport transport(h.editor, h.toasts);
    h.editor.appear();
    // The playhead inside the middle dialogue clip (3.5 s apart, 3 s long).
    h.player.seek(500 * 3.5 + 1.5);
    const size_t clips = h.editor.script().timeline.clips.size();
    for (auto _ : state) {
        h.controller.clearSelection();
        transport.split();
        state.PauseTiming();
        if (h.editor.script().timeline.clips.size() != clips + 1) {
            state.SkipWithError("nothing was split");
            break;
        }
        transport.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplitWithUndoSnapshot)->Unit(benchmark::kMillisecond);

void BM_RippleDeleteWithUndoSnapshot(benchmark::State &state)
{
    EditorHarness h;
    TimelineTransport transport(h.editor, h.toasts);
    h.controller.setRippleMode(true);
    for (auto _ : state) {
        state.PauseTiming();
        const QUuid middle = h.editor.script().timeline.clips[1000].id;
        h.controller.setSelection({middle}, middle);
        state.ResumeTiming();
        transport.deleteSelected();
        state.PauseTiming();
        transport.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RippleDeleteWithUndoSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

QUENLA_BENCH_MAIN(QGuiApplication)
