// Typing into the real window: 40 characters into the composer of the window the program builds
// (its own history store on a private profile), once with an empty history and once with the
// 10,000 recordings of bench/peers/audio_make_history.py. Reports the GUI thread's CPU time per
// keystroke, the event handling and the repaint included, as the median of paired rounds (the
// two windows typed into in turn). Goal: the same with 10,000 recordings as with none, within
// 0.5 ms a keystroke.
#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarHistoryModel.h"
#include "ui/shell/SidebarView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace quenla;

namespace {

constexpr int kRecordings = 10000;
const QString kTyped = QStringLiteral("Forty characters typed one at a time....");

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One window of the program on a profile of its own.
struct ProgramWindow {
    QTemporaryDir profile;
    std::unique_ptr<SpeechEngineManager> engine;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AudioPlayerManager> player;
    std::unique_ptr<ToastManager> toasts;
    std::unique_ptr<LanguageDetectionService> detector;
    std::unique_ptr<VoiceExplorerService> catalogue;
    std::unique_ptr<VoicePreviewService> preview;
    ReduceMotion motion;
    std::unique_ptr<WorkspaceCloseRegistry> registry;
    std::unique_ptr<ShellWindow> window;
    ContentView *view = nullptr;
    QPlainTextEdit *editor = nullptr;

    bool open(int recordings)
    {
        const QString data = profile.filePath(QStringLiteral("data"));
        if (recordings > 0) {
            QProcess maker;
            maker.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QUENLA_SOURCE_DIR "/bench/peers/audio_make_history.py"),
                         data + QStringLiteral("/Quenla/History"), QString::number(recordings)});
            if (!maker.waitForFinished(300000) || maker.exitCode() != 0)
                return false;
        }
        // The window's stores read their folders when they are made.
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toLocal8Bit());
        engine = std::make_unique<SpeechEngineManager>(DefaultsStore::standard());
        defaults = std::make_unique<DefaultsStore>(profile.filePath(QStringLiteral("Quenla.conf")),
                                                   profile.filePath(QStringLiteral("policy.conf")));
        settings = std::make_unique<SettingsService>(*defaults);
        player =
            std::make_unique<AudioPlayerManager>(std::make_shared<FakePlaybackEngineFactory>());
        toasts = std::make_unique<ToastManager>();
        detector = std::make_unique<LanguageDetectionService>();
        catalogue = std::make_unique<VoiceExplorerService>(
            SpeechStorage::communityVoicesDirectory(), nullptr, *defaults);
        preview =
            std::make_unique<VoicePreviewService>(VoicePreviewService::EngineFactory{}, *toasts);
        registry = std::make_unique<WorkspaceCloseRegistry>();
        window = std::make_unique<ShellWindow>(player.get(), *registry, *toasts);
        window->setContent(makeMainWindowContent(*window, {.engine = *engine,
                                                           .settings = *settings,
                                                           .player = *player,
                                                           .toasts = *toasts,
                                                           .languageDetection = *detector,
                                                           .catalogue = *catalogue,
                                                           .preview = *preview,
                                                           .motion = motion}));
        view = qobject_cast<ContentView *>(window->content());
        window->resize(1280, 800);
        window->show();
        if (!view || !QTest::qWaitForWindowExposed(window.get()))
            return false;
        SidebarHistoryModel *rows = view->sidebar()->historyModel();
        if (!QTest::qWaitFor([&] { return rows->rowCount() == recordings; }, 20000))
            return false;
        // Every row laid out and the window idle before typing starts.
        QTest::qWait(1500);
        for (QPlainTextEdit *candidate : view->findChildren<QPlainTextEdit *>()) {
            if (candidate->isVisible() && !candidate->isReadOnly())
                editor = candidate;
        }
        return editor != nullptr;
    }

    // Types the text into an emptied composer; returns the GUI thread's CPU milliseconds of
    // each keystroke, until its repaint has been handled.
    std::vector<double> type()
    {
        window->activateWindow();
        editor->setFocus();
        editor->clear();
        QApplication::processEvents();
        std::vector<double> costs;
        for (const QChar c : kTyped) {
            const double before = threadMilliseconds();
            QTest::keyClick(editor, c.toLatin1());
            QApplication::processEvents();
            QApplication::processEvents();
            costs.push_back(threadMilliseconds() - before);
        }
        return costs;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    ProgramWindow empty;
    ProgramWindow full;
    if (!empty.open(0) || !full.open(kRecordings)) {
        std::fprintf(stderr, "the windows could not be opened\n");
        return 1;
    }
    std::vector<double> emptyRounds, fullRounds, differences;
    for (int round = 0; round < rounds; ++round) {
        const double a = median(empty.type());
        const double b = median(full.type());
        emptyRounds.push_back(a);
        fullRounds.push_back(b);
        differences.push_back(b - a);
    }
    std::sort(differences.begin(), differences.end());
    const double difference = median(differences);
    std::printf("typing 40 characters into the real window (%d paired rounds, GUI-thread CPU per "
                "keystroke, median of each round's keystrokes):\n"
                "  empty history %.3f ms, 10,000 recordings %.3f ms, difference %.3f ms "
                "(min %.3f, max %.3f) (goal <= 0.5 ms: %s)\n",
                rounds, median(emptyRounds), median(fullRounds), difference, differences.front(),
                differences.back(), difference <= 0.5 ? "met" : "NOT met");
    return 0;
}
