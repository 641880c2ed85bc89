#include "workspace/QuenlaLifecycleDelegate.h"
#include "workspace/WorkspaceCloseParticipant.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace quenla;

namespace {

// One open window that refuses to go, as a project whose save failed does.
class RefusingWindow : public WorkspaceCloseParticipant {
public:
    bool hasWindow() const override { return true; }
    bool isKeyWindow() const override { return true; }
    bool endEditing() override { return true; }
    bool prepareToClose() override
    {
        std::printf("refused\n");
        std::fflush(stdout);
        return false;
    }
    void bringToFront() override {}
};

// One open window whose save before closing takes `milliseconds`, and then agrees.
class SlowSavingWindow : public WorkspaceCloseParticipant {
public:
    explicit SlowSavingWindow(int milliseconds)
        : m_milliseconds(milliseconds)
    {
    }
    bool hasWindow() const override { return true; }
    bool isKeyWindow() const override { return true; }
    bool endEditing() override { return true; }
    bool prepareToClose() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_milliseconds));
        std::printf("saved\n");
        std::fflush(stdout);
        return true;
    }
    void bringToFront() override {}

private:
    int m_milliseconds;
};

} // namespace

// quit_signal_child MODE GRACE_MS
//   answers: quits through the event loop (status 0);
//   refuses: a window refuses; the program goes on and ends by itself after 3 graces (status 7);
//   saves:   a window's save before closing takes 3 graces, then it quits (status 0);
//   busy:    the main thread never returns to its event loop.
// "ready" on standard output once the handlers are installed.
int main(int argc, char **argv)
{
    QuenlaLifecycleDelegate::holdQuitSignals();
    QCoreApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int grace = argc > 2 ? QByteArray(argv[2]).toInt() : 1500;

    WorkspaceCloseRegistry registry;
    RefusingWindow window;
    SlowSavingWindow saving(3 * grace);
    if (mode == QLatin1String("refuses"))
        registry.registerParticipant(&window);
    if (mode == QLatin1String("saves"))
        registry.registerParticipant(&saving);
    QuenlaLifecycleDelegate delegate(registry);
    QuenlaLifecycleDelegate::setSignalGrace(grace);
    if (!delegate.installSignalHandlers())
        return 2;
    QObject::connect(&delegate, &QuenlaLifecycleDelegate::terminationCancelled,
                     [&] { QTimer::singleShot(3 * grace, [] { QCoreApplication::exit(7); }); });
    std::printf("ready\n");
    std::fflush(stdout);
    if (mode == QLatin1String("busy"))
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return application.exec();
}
