#pragma once

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

namespace quenla::bench {

// Shows `widget` and waits until it has been painted once on its exposed window.
inline void showPainted(QWidget &widget)
{
    widget.show();
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    widget.repaint();
}

// The program's benchmarks on the offscreen platform, in one QApplication.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

} // namespace quenla::bench
