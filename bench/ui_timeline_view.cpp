// The timeline's pointer on a 2,000-clip timeline (both kinds, 3 s takes) in a real TimelineView:
// a marquee move over the dialogue lane (hit test, selection update and the repaint of the
// blocks whose selection changed) and a drag move of a selected 50-clip group (live positions and
// the repaint), each as one mouse event followed by the paint it causes. The peer, in the same
// run, is a bare widget given as many update(rect) calls of the changed block rectangles and
// painting them. Reported as median and p95 in milliseconds.
#include "timeline_bench_support.h"

#include "projects/ProjectsService.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::bench;

namespace {

struct Harness {
    Harness()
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

    QTemporaryDir folder;
    ProjectsService projects{folder.path()};
    TimelinePlayer player{projects,
                          [](std::vector<TimelineClip>, QString, QString, std::vector<MediaLane>,
                             CancellationToken) -> QCoro::Task<TimelineRenderer::FileRenderResult> {
                              co_return TimelineRenderer::FileRenderResult{24000, 1, 1, {}, {}, {}};
                          },
                          [](const QString &) { return std::make_shared<Silent>(); }};
    TimelineEditingController controller;
    ToastManager toasts;
    MemoryBinding binding{bigScript()};
    QUuid projectID = QUuid::createUuid();
    TimelineEditor editor{binding,    projectID, projects, player,
                          controller, toasts,    {},       [] { return Qt::KeyboardModifiers(); }};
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
