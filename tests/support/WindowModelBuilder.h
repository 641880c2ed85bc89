#pragma once

// Header-only: only the test programs that link the window model include it.

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ContentViewModel.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QStringList>

#include <memory>
#include <vector>

namespace quenla::test {

// A toast manager that keeps every toast it shows, in order.
struct ToastLog {
    ToastManager manager;
    std::vector<Toast> shown;
    ToastLog()
    {
        QObject::connect(&manager, &ToastManager::currentToastChanged, [this] {
            if (manager.currentToast())
                shown.push_back(*manager.currentToast());
        });
    }
    QStringList messages() const
    {
        QStringList list;
        for (const Toast &t : shown)
            list << t.message;
        return list;
    }
};

// The one builder of the tests' window models. It owns what every main window stands on (the
// settings on the test's own files, a player on a fake sound device, a toast log) and builds the
// model on them with the engine, history and language detector a test picks, scripted or the
// program's own, on a computer with 32 GB of memory. Tests of the whole window, which the
// program assembles itself, use the same parts.
struct WindowModelBuilder {
    DefaultsStore defaults{QDir(currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                           QDir(currentEnvironment().root()).filePath("no-policy.conf")};
    SettingsService settings{defaults};
    std::shared_ptr<FakePlaybackEngineFactory> engines =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player{engines};
    ToastLog toasts;

    // The services on the parts above; a test adds what else its window has.
    ContentViewModel::Services services(WindowSpeechEngine &engine, WindowHistory &history,
                                        LanguageDetectionService &detector)
    {
        ContentViewModel::Services services;
        services.engine = &engine;
        services.settings = &settings;
        services.player = &player;
        services.toasts = &toasts.manager;
        services.languageDetection = &detector;
        services.history = &history;
        services.systemMemoryGB = 32;
        return services;
    }
    static std::unique_ptr<ContentViewModel> build(const ContentViewModel::Services &services)
    {
        return std::make_unique<ContentViewModel>(services);
    }
};

} // namespace quenla::test
