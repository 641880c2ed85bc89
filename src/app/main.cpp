#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "automation/AutomationEngine.h"
#include "automation/AutomationServiceHost.h"
#include "automation/ReadAloudHostInstallService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "projects/ProjectsService.h"
#include "domain/LanguageDetectionService.h"
#include "foundation/AppPaths.h"
#include "foundation/BackgroundTask.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "reporting/AnalyticsService.h"
#include "reporting/AppInfo.h"
#include "reporting/OnboardingSurveyService.h"
#include "reporting/UsageEventService.h"
#include "foundation/SingleInstance.h"
#include "foundation/TemporaryFiles.h"
#include "onboarding/OnboardingManager.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/PopupWindowAccessibility.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/mainwindow/SetupContent.h"
#include "ui/reporting/ReportingShell.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/FirstFrameWatch.h"
#include "ui/shell/QuenlaApp.h"
#include "ui/shell/ShellWindow.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/voiceclone/VoiceCloneDraft.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/QuenlaLifecycleDelegate.h"
#include "workspace/composer/ControlBarRules.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/window/FirstClip.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QEvent>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <future>
#include <vector>

#include <unistd.h>

using namespace quenla;

namespace {

// Hands the desktop the program's icon when the first window is about to map. Set on the
// application before that window exists, the icon's images would be converted and sent to the
// display twice: once when the window is made on the display and again when the widget takes
// its icon. The window's show event comes after the one and before the map.
class IconOnFirstShow : public QObject {
public:
    explicit IconOnFirstShow(std::function<void()> setIcon)
        : m_setIcon(std::move(setIcon))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && m_setIcon) {
            qApp->removeEventFilter(this);
            std::exchange(m_setIcon, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> m_setIcon;
};

} // namespace

int main(int argc, char *argv[])
{
    // The window program and the command-line client share the name "quenla": where the
    // client's link is not first on PATH, "quenla status" (or "quenla --help", "quenla
    // --version") reaches this program, which hands it on before it needs a display or claims
    // the running instance.
    if (argc > 1) {
        const char *word = argv[1];
        for (const char *client : {"status", "models", "voices", "generate", "mcp", "help",
                                   "--help", "-h", "--version"}) {
            if (std::strcmp(word, client) == 0) {
                const QByteArray helper =
                    QFile::encodeName(AppPaths::helperDirectory() + QStringLiteral("/quenla"));
                ::execv(helper.constData(), argv);
                std::fprintf(stderr, "Error: The Quenla CLI is missing from this app build. "
                                     "Reinstall Quenla and try again.\n");
                return 1;
            }
        }
    }
    QElapsedTimer launchClock;
    launchClock.start();
    // Threads started from here on inherit the held signals, so only the main thread takes them.
    QuenlaLifecycleDelegate::holdQuitSignals();
    QApplication::setApplicationName(QStringLiteral("Quenla"));
    QApplication::setOrganizationName(QStringLiteral("Quenla"));
    QApplication::setDesktopFileName(QStringLiteral("com.quenla.app"));
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    // The popovers are windows a screen reader lists: the application's accessible interface
    // that lists them is in place before anything asks for it.
    installPopupWindowAccessibility();
    QApplication application(argc, argv);
    // Qt's global pool serves Qt alone (the program's own work has a pool of its own): the raster
    // engine splits every fill of more than 96 spans (an antialiased shape some 25 rows tall, a
    // tinted line 100 pixels long) into parts over it and waits for them all. A widget's parts
    // take microseconds; waking a thread for each of them took longer than the fill itself, a
    // quarter of the first frame's paint on 15 cores. One helper paints them in turn.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The first window's first accessibility update waits for the desktop's session bus (and
    // where none runs yet, for one to be started), and the window's first frame with it. Asked
    // for off the GUI thread now, the connection is made while the services and the window are.
    runDetachedInBackground(lcApp(), "Connecting to the session bus",
                            [] { (void)QDBusConnection::sessionBus(); });
    // The first widget that measures text reads the desktop's whole font list (fontconfig's
    // configuration and caches), which would hold up the window for several milliseconds. Read
    // off the GUI thread now, the list is ready by the time the window asks; the font database
    // locks itself, so a window that asks sooner waits for this read rather than reading twice.
    runDetachedInBackground(lcApp(), "Reading the font list",
                            [] { (void)QFontDatabase::families(); });
    // The composer's speed pill writes its value in the user's number format, whose first use
    // loads that locale's number data; loaded here off the GUI thread, it is ready when the window
    // fills the pill.
    runDetachedInBackground(lcApp(), "Loading the number format",
                            [] { (void)ComposerRules::formattedSpeed(1.0); });
    // Everything the studio keeps of the user (texts, voices, settings, models) lives in these
    // two folders, readable by the user alone.
    makePrivateFolder(AppPaths::supportDirectory());
    makePrivateFolder(AppPaths::configDirectory());
    // The studio's own icon on every window (and so in the task switcher), in the sizes of the
    // desktop's icon theme: as images, so that the window hands the desktop each of them. They
    // are decoded off the GUI thread while the services and the window are made. Not before the
    // application exists: a decoder asks it for the plugin folders, and asking while it is
    // being set up crashes the start now and then.
    std::future<std::vector<QImage>> iconImages = std::async(std::launch::async, [] {
        std::vector<QImage> images;
        for (int size : {48, 128, 256})
            images.emplace_back(QStringLiteral(":/desktop/com.quenla.app-%1.png").arg(size), "png");
        return images;
    });
    // Set before the first window is shown, so that the desktop has it when the window maps.
    const auto setWindowIcon = [&iconImages] {
        QIcon icon;
        for (const QImage &image : iconImages.get())
            icon.addPixmap(QPixmap::fromImage(image));
        QApplication::setWindowIcon(icon);
    };

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::Primary:
        break;
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::Refused: {
        setWindowIcon();
        const QString reason = instance.refusalReason();
        std::fprintf(stderr, "Quenla could not start: %s\n", qPrintable(reason));
        QMessageBox::critical(nullptr, QStringLiteral("Quenla could not start"), reason);
        return 1;
    }
    }

    // The user's defaults, which every service of the run reads.
    DefaultsStore &defaults = DefaultsStore::standard();
    // Reporting is set up before the first usage event of the run, "App.launched".
    AnalyticsService::configure({.defaults = defaults, .usage = UsageEventService::shared()});
    AnalyticsService::trackAppLaunched();
    // Copies staged for clone drafts of an earlier run belong to no window any more.
    VoiceCloneDraft::removeLeftoverStagedAudio();
    // What earlier runs left behind goes off the GUI thread once the window is on the screen:
    // started any sooner, the threads that take it on would be set up while the services and
    // the window are made, and each thread's first memory holds up the GUI thread's own.
    // Timeline mixes of an earlier run that ended without cleaning up (they can be gigabytes):
    // only this instance plays timelines, so anything older than its start is a leftover.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const auto removeLeftovers = [started] {
        // What a crash left in the queue folder and beside earlier exports; only files old
        // enough to belong to no running write go, and each History store sweeps its own folder.
        runDetachedInBackground(lcApp(), "Sweeping leftover temporary files", [] {
            sweepStudioTemporaryFiles(
                QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Queue")));
        });
        runDetachedInBackground(lcApp(), "Removing leftover timeline mixes", [started] {
            TimelinePlayer::removeLeftoverMixes(QDir::tempPath(), started);
        });
    };

    // The three services that live for the whole run; every main window and the settings window
    // share these instances.
    AudioPlayerManager audioPlayerManager;
    SettingsService settingsService(defaults);
    SpeechEngineManager speechEngineManager(defaults);
    // A large projects folder is read once the window is up; the home says it is loading.
    ProjectsService projectsService(ProjectsService::defaultProjectsDirectory(),
                                    ProjectsService::Loading::inBackgroundWhenStarted);

    // The user's wish for less motion, which every window's animations follow.
    ReduceMotion &motion = ReduceMotion::shared();
    QuenlaApp app(defaults, &audioPlayerManager, WorkspaceCloseRegistry::shared(),
                  ToastManager::shared(), motion);
    app.lifecycle().installSignalHandlers();
    app.lifecycle().watchSession(&application);
    // The survey retry and the usage events' lifecycle launch tasks, the quit's last flush, and
    // the update service, whose updater starts with the program.
    ReportingShell reporting(app, application, defaults, UsageEventService::shared(),
                             OnboardingSurveyService::shared());

    // The automation spool is served while any main window shows its content, the first-run flow
    // included (which answers that set-up is incomplete).
    EngineManagerAutomationEngine automationEngine(speechEngineManager);
    AutomationServiceHost automation([&] {
        return std::make_unique<QuenlaAutomationService>(automationEngine, settingsService,
                                                         [&app] { return app.isSetupComplete(); });
    });
    app.launchTasks().set(
        LaunchTaskSlot::automation, [&automation](const CancellationToken &token) {
            // The browsers' manifests follow this copy of the program; written off the GUI thread,
            // never awaited, and not stopped with the window.
            runDetachedInBackground(lcApp(), "Registering the read-aloud host",
                                    [] { ReadAloudHostInstallService::registerIfNeeded(); });
            automation.attachWindow(token);
        });
    // The settings window and every main window's Settings workspace show the same view on the
    // same services, each with a state of its own.
    const auto settingsView = [&](QWidget *parent) -> QWidget * {
        return new SettingsView({.settings = settingsService,
                                 .engine = speechEngineManager,
                                 .updates = reporting.updateService(),
                                 .usage = UsageEventService::shared(),
                                 .folderPanel = nullptr,
                                 .isCLIInstalled = nullptr,
                                 .installCLI = nullptr,
                                 .toolPath = {},
                                 .updateFeedConfigured = reporting.updatesConfigured(),
                                 .localDocumentation = SettingsViewModel::installedDocumentation(),
                                 .copyToClipboard = nullptr,
                                 .after = nullptr,
                                 .automation = &automation},
                                {}, parent);
    };
    app.setSettingsContentFactory([settingsView] { return settingsView(nullptr); });

    // Filled by the first-run flow when it hands the user's line to Create Speech.
    FirstClip firstClip;
    // The main window's coach-mark tour; nothing in the program starts it.
    OnboardingManager onboardingManager(defaults);
    app.setMainContentFactory([&](ShellWindow &window) {
        return makeMainWindowContent(window,
                                     {.engine = speechEngineManager,
                                      .settings = settingsService,
                                      .player = audioPlayerManager,
                                      .toasts = ToastManager::shared(),
                                      .languageDetection = LanguageDetectionService::shared(),
                                      .catalogue = VoiceExplorerService::shared(),
                                      .preview = VoicePreviewService::shared(),
                                      .motion = motion,
                                      .firstClip = &firstClip,
                                      .projects = &projectsService,
                                      .settingsPage = settingsView,
                                      .onboarding = &onboardingManager});
    });

    // The first-run flow, shown in every main window until set-up is complete; each window that
    // shows it has a flow of its own, started at the welcome step.
    DefaultPlaybackEngineFactory onboardingSound;
    app.setSetupFactory([&](ShellWindow &, std::function<void()> onComplete) {
        return makeSetupContent({.engine = speechEngineManager,
                                 .sound = onboardingSound,
                                 .defaults = defaults,
                                 .survey = OnboardingSurveyService::shared(),
                                 .motion = motion,
                                 .firstClip = &firstClip},
                                std::move(onComplete));
    });

    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &QuenlaApp::activate);
    motion.readEnvironment();
    IconOnFirstShow icon(setWindowIcon);
    // What the first window does not need waits until it is on the screen.
    const auto afterFirstFrame = [&audioPlayerManager, &motion, &projectsService, removeLeftovers] {
        audioPlayerManager.prepareOutput();
        projectsService.startLoading();
        removeLeftovers();
        // Asked once the window is up: the desktop's answer must not hold up its first frame.
        motion.detectFromDesktop();
    };
    if (ShellWindow *window = app.openMainWindow())
        // Noted in the log: the figure a slow start shows up in, and what the start-up benchmark
        // reads.
        new FirstFrameWatch(*window, [launchClock, afterFirstFrame] {
            qCInfo(lcApp, "first frame after %lld ms", launchClock.elapsed());
            afterFirstFrame();
        });
    const int status = application.exec();
    // A client's job that runs as the studio quits still ends with its final snapshot.
    automation.stop(std::chrono::seconds(5));
    return status;
}
