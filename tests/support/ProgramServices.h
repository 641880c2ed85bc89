#pragma once

// Header-only: only the test programs that link the engine, the history store and the window's
// adapters include it.

#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"

namespace quenla::test {

// The program's own engine behind a window model: the real engine manager (Kokoro spoken by
// espeak-ng, or by the Kokoro backend given) through the window's engine adapter.
struct ProgramEngine {
    explicit ProgramEngine(std::shared_ptr<KokoroBackend> kokoro = nullptr)
        : manager(DefaultsStore::standard(), dependencies(std::move(kokoro)))
    {
    }
    static SpeechEngineManager::Dependencies dependencies(std::shared_ptr<KokoroBackend> kokoro)
    {
        SpeechEngineManager::Dependencies deps;
        deps.kokoroBackend = std::move(kokoro);
        return deps;
    }

    SpeechEngineManager manager;
    EngineManagerWindowEngine engine{manager};

    // Also hands the batch queue the manager.
    void attach(ContentViewModel::Services &services) { services.engineManager = &manager; }
};

// The program's own history behind a window model: the history store in the test's data folder
// through the window's history adapter.
struct ProgramHistory {
    HistoryService historyStore;
    HistoryServiceWindowHistory history{historyStore};

    void attach(ContentViewModel::Services &services) { services.historyStore = &historyStore; }
};

} // namespace quenla::test
