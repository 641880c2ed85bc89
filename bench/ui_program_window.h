/*
 * Builds the program's main window on a throwaway profile so that a benchmark can drive it, and
 * supplies the thread clock and the median its figures are made with. A caller points the
 * environment at the profile, fills the data folder if it wants stored content, then calls `show`,
 * which creates the services in dependency order, hands them to the window's content and waits for
 * the window to appear. The services are owned side by side and refer to one another, so the order
 * of the members matters as much as the order of creation.
 */
#pragma once

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "projects/ProjectsService.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/shell/ShellWindow.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace quenla::bench {

// The GUI thread's CPU time so far, in milliseconds.
inline double threadMilliseconds()
{
    timespec now{};
    // Counts only the calling thread, and only while it runs: time spent asleep or on worker
    // threads is left out. Call it on the GUI thread and use the difference of two readings.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The middle value (the upper of the two middle ones), 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Four values 1, 2, 3, 4 give index 2, so 3. The vector is a copy, so sorting leaves the
    // caller's order alone.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One window as the program builds it, on a profile of its own: the stores read the profile's
// folders, which are filled (or not) before `show`.
struct ProgramWindow {
    // Declared first so that it is destroyed last: the folder is removed only after the window and
    // the services are gone.
    QTemporaryDir profile;
    std::unique_ptr<SpeechEngineManager> engine;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AudioPlayerManager> player;
    std::unique_ptr<ToastManager> toasts;
    std::unique_ptr<LanguageDetectionService> detector;
    std::unique_ptr<VoiceExplorerService> catalogue;
    std::unique_ptr<VoicePreviewService> preview;
    std::unique_ptr<ProjectsService> projects;
    ReduceMotion motion;
    std::unique_ptr<WorkspaceCloseRegistry> registry;
    std::unique_ptr<ShellWindow> window;
    // Owned by the window's content, not by this struct; null until `show` has run.
    ContentView *view = nullptr;

    QString dataFolder() const { return profile.filePath(QStringLiteral("data")); }

    // Points the environment at the profile; the stores made after this read it.
    void useProfile() const
    {
        // These variables hold for the whole process, so the profile pointed at last is the one
        // later readers see.
        qputenv("XDG_DATA_HOME", dataFolder().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    // Makes the services and the window (with the project store when asked) and shows it.
    bool show(QSize size, bool withProjects)
    {
        // Repeating this after a caller has filled the folders is harmless, as the paths are the
        // same.
        useProfile();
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
        // Without projects the pointer stays null, and the content is handed that null below.
        if (withProjects)
            projects =
                std::make_unique<ProjectsService>(ProjectsService::defaultProjectsDirectory());
        registry = std::make_unique<WorkspaceCloseRegistry>();
        window = std::make_unique<ShellWindow>(player.get(), *registry, *toasts);
        window->setContent(makeMainWindowContent(*window, {.engine = *engine,
                                                           .settings = *settings,
                                                           .player = *player,
                                                           .toasts = *toasts,
                                                           .languageDetection = *detector,
                                                           .catalogue = *catalogue,
                                                           .preview = *preview,
                                                           .motion = motion,
                                                           .projects = projects.get()}));
        view = qobject_cast<ContentView *>(window->content());
        window->resize(size);
        window->show();
        // False when the content is not a `ContentView` or the window is not exposed before the
        // wait times out.
        return view && QTest::qWaitForWindowExposed(window.get());
    }
};

} // namespace quenla::bench
