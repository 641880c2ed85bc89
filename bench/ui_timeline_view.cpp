// The timeline's pointer on a 2,000-clip timeline (both kinds, 3 s takes) in a real TimelineView:
// a marquee move over the dialogue lane (hit test, selection update and the repaint of the
// blocks whose selection changed) and a drag move of a selected 50-clip group (live positions and
// the repaint), each as one mouse event followed by the paint it causes. The peer, in the same
// run, is a bare widget given as many update(rect) calls of the changed block rectangles and
// painting them. Also the paint of the minimap over those 2,000 clips and 200 markers beside a
// widget filling as many plain rectangles, and the paint of the marker strip at 200 pt/s beside a
// widget making 200 drawText calls, and the clip inspector's update and paint after a selection
// change (alone, and with the timeline window around it) beside building and painting a widget
// of as many plain labels. Reported as median and p95 in milliseconds.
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
        editor.viewport().setPixelsPerSecond(10);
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

    // The wish for less motion, off: the inspector slides in and out as it does by default.
    ReduceMotion motion;
    TimelineView view{editor, motion};
};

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

// The fair peer of the two moves: a bare widget given the same update(rect) calls that paints in
// them the same output at the same quality with plain QPainter calls from a vector: the ground,
// the lane, and each block's antialiased rounded fill, dot, name and length, and its border (2 pt
// in the tint while selected), with none of the lanes' model, hit tests or pictures.
class PlainBlocksPeer : public QWidget {
public:
    struct Block {
        QRectF rect;
        bool selected = false;
    };
    std::vector<Block> blocks;
    int paints = 0;

    // The dialogue blocks of `bigScript()` at 10 pt/s: 30 pt wide, 35 pt apart.
    void layOutDialogue(int count)
    {
        for (int i = 0; i < count; ++i)
            blocks.push_back({QRectF(16 + i * 35.0, 22 + 8, 30, 56), false});
    }
    QRect updateRect(const Block &block) const
    {
        return block.rect.toAlignedRect().adjusted(-4, -4, 4, 4);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QPainter painter(this);
        const QRect exposed = event->rect();
        const QColor violet(0x8B, 0x5C, 0xF6);
        painter.fillRect(exposed, QColor(0xF2, 0xF2, 0xF2));
        painter.fillRect(QRect(exposed.left(), 22, exposed.width(), 80), QColor(255, 255, 255, 77));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(m_font);
        for (const Block &block : blocks) {
            if (block.rect.right() < exposed.left() - 4 || block.rect.left() > exposed.right() + 4)
                continue;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x8B, 0x5C, 0xF6, 46));
            painter.drawRoundedRect(block.rect, 6, 6);
            painter.setBrush(violet);
            painter.drawEllipse(QRectF(block.rect.left() + 6, block.rect.top() + 8, 6, 6));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(block.rect.left() + 16, block.rect.top() + 4,
                                    std::max(0.0, block.rect.width() - 22), 14),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             m_metrics.elidedText(QStringLiteral("Narrator"), Qt::ElideRight,
                                                  std::max(0.0, block.rect.width() - 22)));
            const double width = block.selected ? 2 : 1;
            painter.setPen(QPen(block.selected ? violet : QColor(0, 0, 0, 31), width));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(
                block.rect.adjusted(width / 2, width / 2, -width / 2, -width / 2), 6 - width / 2,
                6 - width / 2);
        }
    }

private:
    QFont m_font = QuenlaDesign::systemFont(10.5, QFont::DemiBold);
    QFontMetricsF m_metrics{m_font};
};

void BM_FairPeerMarqueeRepaint(benchmark::State &state)
{
    PlainBlocksPeer peer;
    peer.layOutDialogue(40);
    peer.resize(1089, 300);
    showPainted(peer);
    const int first = int((kBandNear - 16) / 35);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = first; i < first + kChangedByBand; ++i) {
            peer.blocks[size_t(i)].selected = !peer.blocks[size_t(i)].selected;
            peer.update(peer.updateRect(peer.blocks[size_t(i)]));
        }
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(state, samples);
}
BENCHMARK(BM_FairPeerMarqueeRepaint)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_FairPeerDragRepaint(benchmark::State &state)
{
    // Every other dialogue block moves (50 of them), 20 pt back and forth.
    PlainBlocksPeer peer;
    peer.layOutDialogue(100);
    for (size_t i = 0; i < peer.blocks.size(); i += 2)
        peer.blocks[i].selected = true;
    peer.resize(1089, 300);
    showPainted(peer);
    std::vector<double> samples;
    double shift = 20;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (PlainBlocksPeer::Block &block : peer.blocks) {
            if (!block.selected)
                continue;
            const QRect before = peer.updateRect(block);
            block.rect.translate(shift, 0);
            peer.update(before.united(peer.updateRect(block)));
        }
        QApplication::processEvents();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        shift = -shift;
    }
    report(state, samples);
}
BENCHMARK(BM_FairPeerDragRepaint)->Iterations(400)->Unit(benchmark::kMicrosecond);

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
    for (const TimelineClip &clip : script.timeline.clips)
        input.clips.push_back(TimelineMinimapView::Bar::of(clip));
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
    h.editor.viewport().setPixelsPerSecond(200);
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

// Another clip selected while the inspector shows in the real TimelineView: the window's whole
// answer to the selection change, painted at once, so that the lanes' repaint of the blocks
// whose selection changed is in it too.
void BM_TimelineWithInspectorAfterASelectionChange(benchmark::State &state)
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
    report(state, samples);
}
BENCHMARK(BM_TimelineWithInspectorAfterASelectionChange)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// How many labels the inspector is made of, for the peer to build as many.
int inspectorLabelCount()
{
    static const int count = [] {
        EditorHarness h;
        ClipInspectorView inspector(h.editor);
        return int(inspector.findChildren<QLabel *>().size());
    }();
    return count;
}

// The inspector alone in its own 240 pt window over the same 2,000-clip editor: another clip
// selected, the inspector shown on it and painted whole. Without the timeline around it the
// window paints nothing but the inspector, as the peer's window paints nothing but its labels.
void BM_InspectorAfterASelectionChange(benchmark::State &state)
{
    EditorHarness h;
    const std::vector<TimelineClip> &clips = h.editor.script().timeline.clips;
    ClipInspectorView inspector(h.editor);
    inspector.resize(ClipInspectorView::kWidth, 360);
    h.controller.selectOnly(clips[0].id);
    inspector.setClip(clips[0].id);
    showPainted(inspector);
    std::vector<double> samples;
    size_t next = 1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        h.controller.selectOnly(clips[next].id);
        inspector.setClip(clips[next].id);
        inspector.repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        next = next == 1 ? 2 : 1;
    }
    state.counters["labels"] = double(inspectorLabelCount());
    report(state, samples);
}
BENCHMARK(BM_InspectorAfterASelectionChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A 240 pt widget of as many plain labels as the inspector holds, built and painted.
void BM_PeerLabelsShown(benchmark::State &state)
{
    const int labels = inspectorLabelCount();
    QWidget host;
    host.resize(240, 360);
    showPainted(host);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *panel = new QWidget(&host);
        auto *layout = new QVBoxLayout(panel);
        for (int i = 0; i < labels; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Label %1").arg(i), panel));
        panel->resize(240, 360);
        panel->show();
        panel->repaint();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        delete panel;
    }
    state.counters["labels"] = double(labels);
    report(state, samples);
}
BENCHMARK(BM_PeerLabelsShown)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return quenla::bench::runWidgetBenchmarks(argc, argv);
}
