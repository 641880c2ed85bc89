// The timeline's pointer on a 2,000-clip timeline (both kinds, 3 s takes) in a real TimelineView:
// a marquee move over the dialogue lane (hit test, selection update and the repaint of the
// blocks whose selection changed) and a drag move of a selected 50-clip group (live positions and
// the repaint), each as one mouse event followed by the paint it causes. The peer, in the same
// run, is a bare widget given as many update(rect) calls of the changed block rectangles and
// painting them. Also the paint of the minimap over those 2,000 clips and 200 markers beside a
// widget filling as many plain rectangles, and the paint of the marker strip at 200 pt/s beside a
// widget making 200 drawText calls, and the clip inspector's update and paint after a selection
// change beside building and painting a widget of as many plain labels. Reported as median and
// p95 in milliseconds.
#include "timeline_bench_support.h"

#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/timeline/ClipInspectorView.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineMinimapView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

using namespace quenla;
using namespace quenla::bench;

namespace {

// 200 markers spread over the 3,500 s of the big script.
Script bigScriptWithMarkers()
{
    Script script = bigScript();
    for (int i = 0; i < 200; ++i)
        script.timeline.markers.push_back(
            TimelineMarker{QUuid::createUuid(), QStringLiteral("Chapter %1").arg(i + 1), i * 17.5});
    return script;
}

struct Harness : EditorHarness {
    explicit Harness(Script script = bigScript())
        : EditorHarness(std::move(script))
    {
        view.resize(1200, 360);
        view.show();
        while (!view.windowHandle() || !view.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        editor.setPixelsPerSecond(10);
        QApplication::processEvents();
        view.lanes()->horizontalScrollBar()->setValue(0);
        QApplication::processEvents();
    }
    QWidget *viewport() const { return view.lanes()->viewport(); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }

    TimelineView view{editor};
};

// Shows `widget` and waits until it has been painted once on its exposed window.
void showPainted(QWidget &widget)
{
    widget.show();
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    widget.repaint();
}

// A widget that repaints the rectangles it is given, as the lanes would paint their blocks.
class BarePeer : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QPainter painter(this);
        for (const QRect &rect : event->region())
            painter.fillRect(rect, QColor(0x8B, 0x5C, 0xF6, 46));
    }
};

void report(benchmark::State &state, std::vector<double> &samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return;
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// The blocks a band from x 100 to `end` touches at 10 pt/s (35 pt apart on the dialogue lane).
constexpr double kBandNear = 700;
constexpr double kBandFar = 1000;
constexpr int kChangedByBand = int((kBandFar - kBandNear) / 35);

void BM_MarqueeMove(benchmark::State &state)
{
    Harness h;
    const double y = 95;
    h.send(QEvent::MouseButtonPress, QPointF(100, y), Qt::LeftButton);
    h.send(QEvent::MouseMove, QPointF(kBandNear, y), Qt::LeftButton);
    QApplication::processEvents();
    std::vector<double> samples;
    bool far = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        h.send(QEvent::MouseMove, QPointF(far ? kBandFar : kBandNear, y), Qt::LeftButton);
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        far = !far;
    }
    h.send(QEvent::MouseButtonRelease, QPointF(kBandNear, y), Qt::NoButton);
    report(state, samples);
}
BENCHMARK(BM_MarqueeMove)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_PeerMarqueeRepaint(benchmark::State &state)
{
    BarePeer peer;
    peer.resize(1089, 300);
    showPainted(peer);
    peer.paints = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kChangedByBand; ++i)
            peer.update(QRect(int(kBandNear) + 35 * i - 4, 26, 38, 64));
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
    state.counters["paints_per_step"] = double(peer.paints) / double(samples.size());
}
BENCHMARK(BM_PeerMarqueeRepaint)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_DragMoveOf50SelectedClips(benchmark::State &state)
{
    Harness h;
    // Fifty dialogue clips in view, every other one of the first hundred.
    std::vector<QUuid> selected;
    for (size_t i = 0; i < 200 && selected.size() < 50; i += 4)
        selected.push_back(h.editor.script().timeline.clips[i].id);
    h.controller.setSelection(selected, selected.front());
    QApplication::processEvents();
    const QPointF start = h.view.lanes()->blockRect(selected.front())->center();
    h.send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    h.send(QEvent::MouseMove, start + QPointF(10, 0), Qt::LeftButton);
    QApplication::processEvents();
    std::vector<double> samples;
    double dx = 10;
    for (auto _ : state) {
        dx = dx == 10 ? 30 : 10;
        QElapsedTimer clock;
        clock.start();
        h.send(QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    h.send(QEvent::MouseButtonRelease, start, Qt::NoButton);
    report(state, samples);
}
BENCHMARK(BM_DragMoveOf50SelectedClips)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_PeerDragRepaint(benchmark::State &state)
{
    BarePeer peer;
    peer.resize(1089, 300);
    showPainted(peer);
    peer.paints = 0;
    std::vector<double> samples;
    int dx = 10;
    for (auto _ : state) {
        dx = dx == 10 ? 30 : 10;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i)
            peer.update(QRect(16 + 70 * i + dx - 22, 8, 30 + 44, 100));
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
    state.counters["paints_per_step"] = double(peer.paints) / double(samples.size());
}
BENCHMARK(BM_PeerDragRepaint)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Times `widget.repaint()` once per iteration.
void timeRepaints(benchmark::State &state, QWidget &widget)
{
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        widget.repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
}

// The 2,000 clips and 200 markers, showing 100 ... 200 s.
TimelineMinimapView::Input bigMinimapInput()
{
    const Script script = bigScriptWithMarkers();
    TimelineMinimapView::Input input;
    input.clips = script.timeline.clips;
    input.markers = script.timeline.markers;
    input.totalDuration = script.timeline.totalDuration();
    input.viewportStart = 100;
    input.viewportEnd = 200;
    return input;
}

// A scroll: the visible range moves over the same clips.
void BM_MinimapPaint(benchmark::State &state)
{
    const TimelineMinimapView::Input input = bigMinimapInput();
    TimelineMinimapView minimap;
    minimap.setInput(input);
    minimap.resize(1200, TimelineMinimapView::kHeight);
    showPainted(minimap);
    std::vector<double> samples;
    double start = 100;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        start = start == 100 ? 110 : 100;
        minimap.setRange(input.totalDuration, start, start + 100);
        minimap.repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
}
BENCHMARK(BM_MinimapPaint)->Iterations(400)->Unit(benchmark::kMicrosecond);

// An edit: every clip and marker drawn again.
void BM_MinimapPaintAfterAnEdit(benchmark::State &state)
{
    const TimelineMinimapView::Input input = bigMinimapInput();
    TimelineMinimapView minimap;
    minimap.resize(1200, TimelineMinimapView::kHeight);
    showPainted(minimap);
    std::vector<double> samples;
    for (auto _ : state) {
        minimap.setInput(input);
        QElapsedTimer clock;
        clock.start();
        minimap.repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
}
BENCHMARK(BM_MinimapPaintAfterAnEdit)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A widget of `size` whose paint is `paint`, repainted once per iteration.
class PaintPeer : public QWidget {
public:
    explicit PaintPeer(std::function<void(QPainter &)> paint)
        : m_paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

void timePeer(benchmark::State &state, QSize size, std::function<void(QPainter &)> paint)
{
    PaintPeer peer(std::move(paint));
    peer.resize(size);
    showPainted(peer);
    timeRepaints(state, peer);
}

// The same count of plain rectangles (2,000 bars and 200 lines) into a widget of the same size.
void BM_PeerMinimapRectangles(benchmark::State &state)
{
    timePeer(state, QSize(1200, TimelineMinimapView::kHeight), [](QPainter &painter) {
        for (int i = 0; i < 2000; ++i)
            painter.fillRect(QRectF(i * 0.6, 8, 1.2, 16), QColor(0x8B, 0x5C, 0xF6, 217));
        for (int i = 0; i < 200; ++i)
            painter.fillRect(QRectF(i * 6 - 0.5, 0, 1, 32), QColor(0, 0, 0, 90));
    });
}
BENCHMARK(BM_PeerMinimapRectangles)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_MarkerStripPaintAt200pps(benchmark::State &state)
{
    Harness h(bigScriptWithMarkers());
    h.editor.setPixelsPerSecond(200);
    QApplication::processEvents();
    h.view.lanes()->horizontalScrollBar()->setValue(int(17.5 * 200 * 10));
    QApplication::processEvents();
    MarkerStripView *strip = h.view.lanes()->markerStrip();
    timeRepaints(state, *strip);
}
BENCHMARK(BM_MarkerStripPaintAt200pps)->Iterations(400)->Unit(benchmark::kMicrosecond);

// 200 drawText calls of marker names into a strip-sized widget.
void BM_PeerStripText(benchmark::State &state)
{
    timePeer(state, QSize(1089, MarkerStripView::kHeight), [](QPainter &painter) {
        for (int i = 0; i < 200; ++i)
            painter.drawText(QRectF(i * 6, 0, 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Chapter %1").arg(i + 1));
    });
}
BENCHMARK(BM_PeerStripText)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Another clip selected while the inspector shows: its read-outs refreshed and painted.
void BM_InspectorAfterASelectionChange(benchmark::State &state)
{
    Harness h;
    const std::vector<TimelineClip> &clips = h.editor.script().timeline.clips;
    h.controller.selectOnly(clips[0].id);
    h.editor.callbacksFor(clips[0].id).onDoubleClick();
    QApplication::processEvents();
    ClipInspectorView *inspector = h.view.inspector();
    std::vector<double> samples;
    size_t next = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        h.controller.selectOnly(clips[next].id);
        inspector->repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        next = next == 1 ? 2 : 1;
    }
    state.counters["labels"] = double(inspector->findChildren<QLabel *>().size());
    report(state, samples);
}
BENCHMARK(BM_InspectorAfterASelectionChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A 240 pt widget of as many plain labels as the inspector holds, built and painted.
void BM_PeerLabelsShown(benchmark::State &state)
{
    QWidget host;
    host.resize(240, 360);
    showPainted(host);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *panel = new QWidget(&host);
        auto *layout = new QVBoxLayout(panel);
        for (int i = 0; i < 26; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Label %1").arg(i), panel));
        panel->resize(240, 360);
        panel->show();
        panel->repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        delete panel;
    }
    report(state, samples);
}
BENCHMARK(BM_PeerLabelsShown)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
