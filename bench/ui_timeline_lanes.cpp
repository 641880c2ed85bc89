// The lanes' own paint on a 60-minute script of 2,000 clips (1,000 per lane, 3 s takes 3.6 s
// apart) whose takes are real files, so that every block draws its waveform from peaks at 80 per
// second, in a 1,600 x 360 view: a scroll through the whole hour beside a bare widget painting the
// same rectangles and bars, the block painter beside plain rounded rectangles, the playhead's
// steps, a zoom step and the memory the hour leaves resident.

#include "bench_samples.h"
#include "timeline_bench_support.h"
#include "ui_bench_support.h"

#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "audio/FloatWAVWriter.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/ReduceMotion.h"
#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/ClipInspectorView.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineMinimapView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineWaveformShape.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <unistd.h>

using namespace quenla;
using namespace quenla::bench;

namespace {

constexpr int kLongClips = 2000;
constexpr double kLongSpacing = 3.6;
constexpr double kTakeSeconds = 3;
constexpr int kTakeRate = 8000;

Script longScript()
{
    Script script;
    script.id = QUuid::createUuid();
    for (int i = 0; i < kLongClips; ++i) {
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.kind = i % 2 == 0 ? TimelineClip::Kind::generated : TimelineClip::Kind::imported;
        TimelineClip::Take take{QUuid::createUuid(), QStringLiteral("long-%1.wav").arg(i),
                                kTakeSeconds, kTakeRate, QDateTime::currentDateTimeUtc()};
        clip.takes = {take};
        clip.activeTakeID = take.id;
        clip.startTime = (i / 2) * kLongSpacing;
        script.timeline.clips.push_back(clip);
    }
    return script;
}

// One tone a clip, each with its own swell, so the waveforms differ.
void writeTakes(const QString &folder)
{
    QDir().mkpath(folder);
    std::vector<float> samples(size_t(kTakeSeconds * kTakeRate));
    for (int i = 0; i < kLongClips; ++i) {
        for (size_t k = 0; k < samples.size(); ++k) {
            const double t = double(k) / kTakeRate;
            const double swell = 0.2 + 0.8 * std::abs(std::sin(t * (1 + i % 7) + i));
            samples[k] = float(0.9 * swell * std::sin(2 * M_PI * (180 + i % 50) * t));
        }
        FloatWAVWriter writer(folder + QStringLiteral("/long-%1.wav").arg(i), kTakeRate);
        writer.write(samples);
        writer.close();
    }
}

struct LongHarness : EditorHarness {
    explicit LongHarness(bool withClips = true, bool rolling = false)
        : EditorHarness(withClips ? longScript() : Script{}, rolling)
    {
        writeTakes(projects.audioDirectory(projectID));
        view.resize(1600, 360);
        view.show();
        while (!view.windowHandle() || !view.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
    }
    TimelineLanesView *lanes() const { return view.lanes(); }
    QScrollBar *bar() const { return view.lanes()->horizontalScrollBar(); }
    QString takePath(int i) const
    {
        return projects.audioDirectory(projectID) + QStringLiteral("/long-%1.wav").arg(i);
    }
    void zoom(double pps)
    {
        editor.viewport().setPixelsPerSecond(pps);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Paints the whole timeline once a viewport at a time and waits for every take's peaks.
    void loadAllPeaks()
    {
        const int step = lanes()->viewport()->width();
        for (int x = 0; x <= bar()->maximum() + step; x += step) {
            bar()->setValue(std::min(x, bar()->maximum()));
            lanes()->viewport()->repaint();
            QApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        int loaded = 0;
        while (clock.elapsed() < 300000) {
            loaded = 0;
            for (int i = 0; i < kLongClips; ++i)
                loaded += lanes()->peaksFor(takePath(i)) ? 1 : 0;
            if (loaded == kLongClips)
                break;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (loaded != kLongClips)
            qFatal("only %d of %d takes have peaks", loaded, kLongClips);
        bar()->setValue(0);
        lanes()->viewport()->repaint();
    }

    // The wish for less motion, off: the inspector slides in and out as it does by default.
    ReduceMotion motion;
    TimelineView view{editor, motion};
};

void reportWithMax(benchmark::State &state, std::vector<double> &samples)
{
    report(state, samples);
    if (!samples.empty())
        state.counters["max_ms"] = samples.back();
    state.counters["frames"] = double(samples.size());
}

// Every 16 px of the whole timeline, each frame the scroll and a synchronous repaint.
void scrollLanes(benchmark::State &state, double pps)
{
    LongHarness h;
    h.zoom(pps);
    h.loadAllPeaks();
    std::vector<double> samples;
    for (auto _ : state) {
        for (int x = 16; x <= h.bar()->maximum(); x += 16) {
            QElapsedTimer clock;
            clock.start();
            h.bar()->setValue(x);
            h.lanes()->viewport()->repaint();
            samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["blocks_per_frame"] =
        double(h.lanes()->paintedBlockCount()) / double(std::max<size_t>(samples.size(), 1));
    reportWithMax(state, samples);
}

BENCHMARK_CAPTURE(scrollLanes, at64pps, 64.0)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(scrollLanes, at4pps, 4.0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: a bare widget as wide as the lanes' viewport that paints, from vectors sorted by x,
// the same block rectangles and waveform bars the lanes show at each scroll position.
class ScrollPeer : public QWidget {
public:
    struct Item {
        QRectF rect;
        bool bar = false;
    };
    std::vector<Item> items;
    double widest = 0;
    double offset = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
        painter.translate(-offset, 0);
        const double from = offset - widest;
        const double to = offset + width();
        auto it = std::lower_bound(items.begin(), items.end(), from,
                                   [](const Item &item, double x) { return item.rect.left() < x; });
        for (; it != items.end() && it->rect.left() <= to; ++it) {
            if (it->rect.right() < offset)
                continue;
            painter.fillRect(it->rect, it->bar ? QColor(0x8B, 0x5C, 0xF6, 140)
                                               : QColor(0x8B, 0x5C, 0xF6, 46));
        }
    }
};

void scrollPeer(benchmark::State &state, double pps)
{
    // The peaks the lanes would draw, made by the extractor from the same files.
    LongHarness h;
    h.zoom(pps);
    h.loadAllPeaks();
    ScrollPeer peer;
    for (const TimelineClip &clip : h.editor.script().timeline.clips) {
        const int index = clip.takes.front().audioFilename.mid(5).chopped(4).toInt();
        const double top = clip.kind == TimelineClip::Kind::imported ? 22 + 81 + 8 : 22 + 8;
        const double width = std::max(kTakeSeconds * pps, 14.0);
        const QRectF block(16 + clip.startTime * pps, top, width, 56);
        peer.items.push_back({block, false});
        peer.widest = std::max(peer.widest, width);
        const QRectF area = block.adjusted(4, 18, -4, -6);
        for (const QRectF &bar :
             TimelineWaveformShape::bars(*h.lanes()->peaksFor(h.takePath(index)), 0, 1, area))
            peer.items.push_back({bar.translated(area.left(), 0), true});
    }
    std::stable_sort(peer.items.begin(), peer.items.end(),
                     [](const auto &a, const auto &b) { return a.rect.left() < b.rect.left(); });
    const int maximum = h.bar()->maximum();
    peer.resize(h.lanes()->viewport()->size());
    showPainted(peer);
    std::vector<double> samples;
    for (auto _ : state) {
        for (int x = 16; x <= maximum; x += 16) {
            QElapsedTimer clock;
            clock.start();
            peer.offset = x;
            peer.repaint();
            samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    reportWithMax(state, samples);
}

BENCHMARK_CAPTURE(scrollPeer, at64pps, 64.0)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(scrollPeer, at4pps, 4.0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times `paint` into a cleared 1,600 x 360 image, once per iteration.
void timeImagePaints(benchmark::State &state, const std::function<void(QPainter &)> &paint)
{
    QImage image(1600, 360, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (auto _ : state) {
        image.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        QPainter painter(&image);
        paint(painter);
        painter.end();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
}

// 200 clip blocks of 3 s at 64 pt/s with their waveforms and label rows, painted by the block
// painter straight into an image, beside 200 plain rounded rectangles of the same size.
void BM_BlockPainter200(benchmark::State &state)
{
    std::vector<float> peaks(240);
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = float(0.2 + 0.8 * std::abs(std::sin(double(i) / 9)));
    const Script script = longScript();
    ClipBlockVisual visual;
    visual.peaks = &peaks;
    timeImagePaints(state, [&](QPainter &painter) {
        for (int i = 0; i < 200; ++i) {
            ClipBlockInput input;
            input.clip = script.timeline.clips[size_t(i)];
            input.pixelsPerSecond = 64;
            input.effectiveStartTime = (i % 8) * 3.1;
            painter.save();
            painter.translate(0, (i / 8) * 12);
            paintClipBlock(painter, input, visual);
            painter.restore();
        }
    });
}
BENCHMARK(BM_BlockPainter200)->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_Peer200RoundedRectangles(benchmark::State &state)
{
    timeImagePaints(state, [](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x8B, 0x5C, 0xF6, 46));
        for (int i = 0; i < 200; ++i)
            painter.drawRoundedRect(QRectF(16 + (i % 8) * 3.1 * 64, 8 + (i / 8) * 12, 192, 56), 6,
                                    6);
    });
}
BENCHMARK(BM_Peer200RoundedRectangles)->Iterations(100)->Unit(benchmark::kMicrosecond);

// The paint events of a widget: how wide each repainted area was.
class PaintRegions : public QObject {
public:
    std::vector<double> widths;
    int paints = 0;

    double widest() const
    {
        return widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    }
    double medianWidth()
    {
        std::sort(widths.begin(), widths.end());
        return widths.empty() ? 0 : widths[widths.size() / 2];
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                widths.push_back(rect.width());
        }
        return false;
    }
};

// The playhead stepping at 60 Hz at 64 pt/s, half-way through the hour: each step is one
// playhead change and the paint it causes, paused (the playhead moves over still lanes) and
// playing (the lanes follow it, keeping it at the centre).
void playheadSteps(benchmark::State &state, bool playing)
{
    // An output that plays either way: playing gives the player the timeline's length, and a
    // pause then keeps it.
    LongHarness h(true, true);
    h.zoom(64);
    h.loadAllPeaks();
    h.player.play(h.editor.script(), h.projectID);
    while (!h.player.isPlaying())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    h.player.seek(1800);
    if (!playing) {
        h.player.pause();
        h.bar()->setValue(int(16 + 1800 * 64 - 700));
    }
    QApplication::processEvents();
    h.lanes()->viewport()->repaint();
    PaintRegions regions;
    h.lanes()->viewport()->installEventFilter(&regions);
    std::vector<double> samples;
    double t = 1800;
    for (auto _ : state) {
        t += 1.0 / 60;
        QElapsedTimer clock;
        clock.start();
        h.player.seek(t);
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    h.lanes()->viewport()->removeEventFilter(&regions);
    state.counters["widest_repaint_px"] = regions.widest();
    state.counters["median_repaint_px"] = regions.medianWidth();
    state.counters["paints_per_step"] = double(regions.paints) / double(samples.size());
    report(state, samples);
}
BENCHMARK_CAPTURE(playheadSteps, paused, false)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(playheadSteps, playing, true)->Iterations(600)->Unit(benchmark::kMicrosecond);

// One zoom step (x1.25 in, then out again) with its repaint and the scroll that keeps the playhead
// where it was; the peaks are sliced again from what the lanes hold, so no take is asked for.
void BM_ZoomStep(benchmark::State &state)
{
    LongHarness h;
    h.zoom(64);
    h.loadAllPeaks();
    h.player.seek(1800);
    h.zoom(64);
    h.bar()->setValue(int(16 + 1800 * 64 - 700));
    QApplication::processEvents();
    const int requests = h.lanes()->peakRequestCount();
    std::vector<double> samples;
    bool in = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The zoom, then the turn that paints it and the one that keeps the playhead in place.
        h.editor.viewport().setPixelsPerSecond(in ? 80 : 64);
        QApplication::processEvents();
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        in = !in;
    }
    QApplication::processEvents();
    state.counters["peak_requests"] = double(h.lanes()->peakRequestCount() - requests);
    report(state, samples);
}
BENCHMARK(BM_ZoomStep)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Resident memory once the whole hour was scrolled through at 64 pt/s, above the same view
// over an empty script. Run alone (--benchmark_filter=Memory) for a clean figure.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / (1 << 20) : 0;
}

void BM_MemoryAfterScrollingTheHour(benchmark::State &state)
{
    for (auto _ : state) {
        LongHarness empty(false);
        empty.lanes()->viewport()->repaint();
        QApplication::processEvents();
        const double before = residentMiB();
        Script script = longScript();
        script.id = empty.binding.value().id;
        empty.binding.write(script);
        empty.zoom(64);
        empty.loadAllPeaks();
        for (int x = 16; x <= empty.bar()->maximum(); x += 16) {
            empty.bar()->setValue(x);
            empty.lanes()->viewport()->repaint();
        }
        QApplication::processEvents();
        state.counters["above_empty_MiB"] = residentMiB() - before;
    }
}
BENCHMARK(BM_MemoryAfterScrollingTheHour)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return quenla::bench::runWidgetBenchmarks(argc, argv);
}
