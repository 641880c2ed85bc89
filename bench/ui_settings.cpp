// The settings window beside plain Qt in the same program, pair by pair:
//   bench_ui_settings --pairs open N       N pairs of "ours peer" milliseconds: the 760 x 680
//                                          settings window made, shown and painted on its General
//                                          pane, beside a plain QWidget window of as many child
//                                          widgets (labels in a column) made, shown and painted.
//   bench_ui_settings --pairs progress N   N pairs: the GUI thread's time for 200 progress
//                                          records of one model (10 s of records 50 ms apart)
//                                          reaching the Models pane through the engine manager,
//                                          each with the paint it asks for, beside the
//                                          same 200 values given to one QProgressBar.
// Print them with bench/peer_pairs.py --pairs-from - --measure wall:1.5 (open) or :2.0
// (progress).
#include "instant_engine.h"

#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "reporting/SoftwareUpdater.h"
#include "reporting/UpdateService.h"
#include "reporting/UsageEventService.h"
#include "ui/settings/ModelsPane.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/SettingsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPromise>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace quenla;
using namespace quenla::bench;

namespace {

constexpr int kRecords = 200;

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A server whose install reports what the benchmark sends and ends when it is released.
class ProgressEngine : public InstantEngine {
public:
    BridgeInstallProgressHandler report;
    QPromise<void> done;

    QCoro::Task<void> install(SpeechModelDescriptor, BridgeInstallProgressHandler progress) override
    {
        report = progress;
        done.start();
        QFuture<void> finished = done.future();
        co_await finished;
    }
};

class IdleUpdater : public SoftwareUpdater {
public:
    void setDelegate(SoftwareUpdaterDelegate *) override {}
    void start() override {}
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    qint64 updateCheckInterval() const override { return 86400; }
    void setUpdateCheckInterval(qint64) override {}
    std::optional<QDateTime> lastUpdateCheckDate() const override { return std::nullopt; }
};

// The settings' services on a private folder, as the program makes them.
struct Services {
    QTemporaryDir folder;
    DefaultsStore defaults{folder.filePath("Quenla.conf"), folder.filePath("policy.conf")};
    SettingsService settings{defaults};
    ProgressEngine *engine = nullptr;
    std::unique_ptr<SpeechEngineManager> manager;
    IdleUpdater updater;
    UpdateService updates{
        {.defaults = defaults, .updater = updater, .shortVersion = "1.0", .build = "1"}};
    QNetworkAccessManager network;
    UsageEventService usage{{.defaults = defaults,
                             .session = [this]() -> QNetworkAccessManager & { return network; },
                             .endpoint = std::nullopt,
                             .appVersion = "1.0"}};

    Services()
    {
        SpeechEngineManager::Dependencies deps;
        deps.catalog = SpeechModelDescriptor::catalogForHost(true);
        deps.makeAudioBridge = [this](int) {
            auto made = std::make_unique<ProgressEngine>();
            engine = made.get();
            return made;
        };
        deps.makeSpeechBridge = [](int) { return std::make_unique<InstantEngine>(); };
        deps.makeOmniBridge = [](int) -> std::unique_ptr<SpeechServerEngine> {
            return std::make_unique<InstantEngine>();
        };
        deps.physicalMemoryBytes = [] { return 64ull << 30; };
        deps.prefersLowMemoryVariant = [](const SpeechModelDescriptor &) { return false; };
        manager = std::make_unique<SpeechEngineManager>(defaults, std::move(deps));
        manager->refreshInstallStates();
    }
    SettingsViewModel::Collaborators collaborators()
    {
        return {.settings = settings,
                .engine = *manager,
                .updates = updates,
                .usage = usage,
                .folderPanel = nullptr,
                .isCLIInstalled = [] { return false; },
                .installCLI = [] {},
                .toolPath = "/usr/libexec/quenla/quenla",
                .updateFeedConfigured = false,
                .localDocumentation = std::nullopt,
                .copyToClipboard = [](const QString &) {},
                .after = nullptr};
    }
};

void showAndPaint(QWidget &window)
{
    window.show();
    QApplication::processEvents();
    window.repaint();
}

std::pair<double, double> openPair(Services &services)
{
    QElapsedTimer ours;
    ours.start();
    auto *settings = new SettingsWindow;
    settings->setContent(new SettingsView(services.collaborators()));
    const double made = elapsedMs(ours);
    settings->show();
    QApplication::processEvents();
    const double shown = elapsedMs(ours);
    settings->repaint();
    if (qEnvironmentVariableIsSet("QUENLA_BENCH_SPLIT"))
        std::fprintf(stderr, "made %.2f shown %.2f painted %.2f\n", made, shown, elapsedMs(ours));
    const double oursMs = elapsedMs(ours);
    const qsizetype children = settings->findChildren<QWidget *>().size();
    delete settings;
    QApplication::processEvents();

    QElapsedTimer peer;
    peer.start();
    auto *plain = new QWidget;
    plain->setFixedSize(SettingsWindow::kSize);
    auto *column = new QVBoxLayout(plain);
    for (qsizetype i = 0; i < children; ++i)
        column->addWidget(new QLabel(QStringLiteral("Label %1").arg(i), plain));
    showAndPaint(*plain);
    const double peerMs = elapsedMs(peer);
    delete plain;
    QApplication::processEvents();
    return {oursMs, peerMs};
}

std::pair<double, double> progressPair(Services &services)
{
    SettingsWindow window;
    auto *view = new SettingsView(services.collaborators());
    window.setContent(view);
    view->model().setSelectedTab(SettingsTab::models);
    showAndPaint(window);
    view->model().pressModelButton("chatterbox");
    QApplication::processEvents();
    double oursMs = 0;
    for (int i = 0; i < kRecords; ++i) {
        BridgeInstallProgress record;
        record.status = "downloading";
        record.percent = i / 2;
        record.downloadedBytes = qint64(i) * 1'000'000;
        record.totalBytes = qint64(kRecords) * 1'000'000;
        record.speedMBps = 12.5;
        QElapsedTimer busy;
        busy.start();
        services.engine->report(record);
        // The update the record asked for is painted here, as the event loop would.
        QApplication::processEvents();
        oursMs += elapsedMs(busy);
    }
    services.engine->done.finish();
    QApplication::processEvents();

    QWidget plain;
    plain.setFixedSize(SettingsWindow::kSize);
    auto *bar = new QProgressBar(&plain);
    bar->setGeometry(400, 300, 80, 6);
    bar->setRange(0, kRecords);
    showAndPaint(plain);
    double peerMs = 0;
    for (int i = 0; i < kRecords; ++i) {
        QElapsedTimer busy;
        busy.start();
        bar->setValue(i);
        QApplication::processEvents();
        peerMs += elapsedMs(busy);
    }
    return {oursMs, peerMs};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], "--pairs") != 0) {
        std::fprintf(stderr, "usage: bench_ui_settings --pairs open|progress N\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    const bool open = std::strcmp(argv[2], "open") == 0;
    const int pairs = std::atoi(argv[3]);
    // One warm-up pair of each kind, not printed.
    {
        Services services;
        open ? openPair(services) : progressPair(services);
    }
    for (int i = 0; i < pairs; ++i) {
        Services services;
        const auto [ours, peer] = open ? openPair(services) : progressPair(services);
        std::printf("%.3f %.3f\n", ours, peer);
        std::fflush(stdout);
    }
    return 0;
}
