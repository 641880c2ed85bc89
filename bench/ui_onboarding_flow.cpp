// The first-run flow's two waits against plain peers, run by bench/peers/ui_onboarding_flow.sh:
//   --first-sample PAIRS   on the your-turn step with the shipped model loaded, the milliseconds
//                          from pressing play on the default line until its audio leaves the
//                          sample player, beside the whole-process time of
//                          espeak-ng -v en-us -w out.wav "<the line>", in alternation: one
//                          "ours peer" line a pair
//   --stall prepare        the flow's window on its welcome step, which starts preparing the
//                          shipped model when it first shows, beside a 10 ms timer: prints the
//                          longest gap between two ticks until the model is ready and how long
//                          that took, in milliseconds
//   --stall idle MS        the same timer beside an idle window for MS milliseconds: the longest
//                          gap
#include "audio/FFmpegPlaybackEngine.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "onboarding/EngineManagerOnboardingEngine.h"
#include "onboarding/OnboardingFlowModel.h"
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/OnboardingView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace quenla;

namespace {

int firstSample(int pairs)
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    EngineManagerOnboardingEngine engine(manager);
    DefaultPlaybackEngineFactory sound;
    sound.prepare();
    QCoro::waitFor(engine.prepareBundledModel());
    if (!engine.bundledModelLoaded()) {
        std::fprintf(stderr, "the shipped model did not load\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString out = QDir(folder.path()).filePath(QStringLiteral("out.wav"));
    // One pair more than asked for: the first warms both sides up and is not printed.
    for (int pair = 0; pair <= pairs; ++pair) {
        // A new flow each time, so that no sample is cached.
        OnboardingFlowModel model(engine, sound, {});
        model.go(OnboardingFlowModel::Step::yourTurn);
        // An event loop that ends with the playback's start: a polling wait would sleep between
        // the generation's steps.
        QEventLoop started;
        QObject::connect(&model.player(), &OnboardingSamplePlayer::isPlayingChanged, &started, [&] {
            if (model.player().isPlaying())
                started.quit();
        });
        QTimer::singleShot(60000, &started, [&] { started.exit(1); });
        QElapsedTimer clock;
        clock.start();
        model.togglePlay();
        if (started.exec() != 0) {
            std::fprintf(stderr, "the sample never played\n");
            return 1;
        }
        const double ours = double(clock.nsecsElapsed()) / 1e6;
        model.player().stop();

        QProcess espeak;
        clock.start();
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), out,
                      OnboardingFlowModel::defaultText()});
        espeak.waitForFinished(60000);
        const double peer = double(clock.nsecsElapsed()) / 1e6;
        if (espeak.exitCode() != 0) {
            std::fprintf(stderr, "espeak-ng failed\n");
            return 1;
        }
        if (pair > 0)
            std::printf("%.3f %.3f\n", ours, peer);
        std::fflush(stdout);
    }
    return 0;
}

// The longest gap between two ticks of a 10 ms timer on the window's thread, from the window's
// first frame until `done` says so.
class GapClock {
public:
    GapClock()
    {
        m_ticks.setInterval(10);
        m_ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_since.nsecsElapsed()) / 1e6);
            m_since.start();
        });
    }
    void start()
    {
        m_clock.start();
        m_since.start();
        m_ticks.start();
    }
    double longest() const { return m_longest; }
    double elapsed() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QTimer m_ticks;
    QElapsedTimer m_since;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

// The flow as a fresh profile shows it: its view opens on the welcome step, whose first showing
// starts preparing the shipped model while the rings, the icon and the sky go on moving.
int stallWhilePreparing()
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    EngineManagerOnboardingEngine engine(manager);
    DefaultPlaybackEngineFactory sound;
    auto *model = new OnboardingFlowModel(engine, sound, {});
    ReduceMotion motion;
    OnboardingView view(model, motion);
    view.resize(1220, 760);
    GapClock gaps;
    QEventLoop loop;
    QObject::connect(model, &OnboardingFlowModel::preparationChanged, &loop, [&] {
        if (!model->isPreparing())
            loop.exit(model->isModelLoaded() ? 0 : 1);
    });
    QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
    gaps.start();
    view.show();
    // Event loops throughout: a polling wait would hold the ticks back itself.
    if (loop.exec() != 0) {
        std::fprintf(stderr, "the shipped model did not load\n");
        return 1;
    }
    std::printf("%.3f %.3f\n", gaps.longest(), gaps.elapsed());
    return 0;
}

// The peer: the same timer beside an idle window, for as long.
int stallIdle(double ms)
{
    QWidget window;
    window.resize(1220, 760);
    GapClock gaps;
    gaps.start();
    window.show();
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("%.3f\n", gaps.longest());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--first-sample")
        return firstSample(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
    if (mode == "--stall" && argc > 2 && QByteArray(argv[2]) == "prepare")
        return stallWhilePreparing();
    if (mode == "--stall" && argc > 3 && QByteArray(argv[2]) == "idle")
        return stallIdle(std::atof(argv[3]));
    std::fprintf(stderr, "usage: %s --first-sample [PAIRS] | --stall prepare | --stall idle MS\n",
                 argv[0]);
    return 2;
}
