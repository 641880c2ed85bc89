// The projects home as the first click on "Projects" opens it, over a store of many projects
// against the same over a store of few, pair by pair in one program: the home made, laid out and
// painted in a 1220 x 760 window, from the click until the window's next frame is drawn. The
// stores have loaded before (as they have by the time a user clicks), and every home is a new one,
// as a first click makes it.
//   bench_ui_projects_home MANY FEW N CPUFILE   N pairs of "many few" milliseconds, wall time on
//                                               standard output and the window thread's CPU time
//                                               into CPUFILE (folders made by
//                                               bench_projects_store --make)
// Print them with bench/peer_pairs.py --pairs-from FILE --measure wall:1.2
#include "projects/ProjectsService.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "workspace/history/FileRevealer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <ctime>

using namespace quenla;

namespace {

struct NoRevealer : FileRevealer {
    void reveal(const QString &) override {}
};

double threadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

Sample openHome(QWidget &window, QVBoxLayout &layout, ProjectsService &store)
{
    NoRevealer revealer;
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    auto *root = new ProjectsRootView(store, revealer, {}, &window);
    layout.addWidget(root);
    root->show();
    // The layouts and polish the new page asks for, then the frame.
    QCoreApplication::processEvents();
    window.repaint();
    const Sample sample{double(clock.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
    delete root;
    QCoreApplication::processEvents();
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_ui_projects_home MANY FEW N CPUFILE\n");
        return 2;
    }
    ProjectsService many(QString::fromLocal8Bit(argv[1]));
    ProjectsService few(QString::fromLocal8Bit(argv[2]));
    const int pairs = std::max(1, atoi(argv[3]));
    QFile cpuFile(QString::fromLocal8Bit(argv[4]));
    if (!cpuFile.open(QIODevice::WriteOnly))
        return 1;
    std::fprintf(stderr, "%zu and %zu projects\n", many.projects().size(), few.projects().size());

    QWidget window;
    window.resize(1220, 760);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // One pair first for what any first home loads (fonts, icons, styles), then the pairs.
    openHome(window, *layout, many);
    openHome(window, *layout, few);
    for (int pair = 0; pair < pairs; ++pair) {
        const Sample a = openHome(window, *layout, many);
        const Sample b = openHome(window, *layout, few);
        std::printf("%.3f %.3f\n", a.wall, b.wall);
        std::fflush(stdout);
        cpuFile.write(QByteArray::number(a.cpu, 'f', 3) + ' ' + QByteArray::number(b.cpu, 'f', 3) +
                      '\n');
    }
    return 0;
}
