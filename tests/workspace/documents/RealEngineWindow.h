#pragma once

#include "../../engine/EngineTestSupport.h"
#include "../window/ContentViewFixture.h"

#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"

#include <memory>

namespace quenla::test {

// The window model as the program builds it: the real engine manager (Kokoro spoken by
// espeak-ng) through the window's engine adapter, and the real history store in the test's data
// folder. (rms() comes with the engine's test support.)
struct RealEngineWindow {
    SpeechEngineManager manager;
    EngineManagerWindowEngine engine{manager};
    HistoryService historyStore;
    HistoryServiceWindowHistory history{historyStore};
    DefaultsStore defaults{QDir(currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                           QDir(currentEnvironment().root()).filePath("no-policy.conf")};
    SettingsService settings{defaults};
    AudioPlayerManager player{std::make_shared<FakePlaybackEngineFactory>()};
    ToastLog toasts;
    LanguageDetectionService detector;
    std::unique_ptr<ContentViewModel> model;

    RealEngineWindow()
    {
        ContentViewModel::Services services;
        services.engine = &engine;
        services.settings = &settings;
        services.player = &player;
        services.toasts = &toasts.manager;
        services.languageDetection = &detector;
        services.history = &history;
        services.engineManager = &manager;
        services.historyStore = &historyStore;
        services.systemMemoryGB = 32;
        model = std::make_unique<ContentViewModel>(services);
    }
};

} // namespace quenla::test
