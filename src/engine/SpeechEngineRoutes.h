#pragma once

#include "bridges/FishS2Service.h"
#include "bridges/SpeechServerEngine.h"
#include "bridges/TorchBridgeService.h"
#include "domain/SpeechModelDescriptor.h"
#include "engine/SpeechEngineDependencies.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla {

class DefaultsStore;
class ManagedCondaRuntime;
class ManagedPythonRuntime;

// The engines behind the speech engine manager and which one serves a model: the MLX-audio and
// MLX-speech bridges (a model on an 8-bit Fish repository goes to the second), the OmniVoice
// bridge, one Torch bridge per Torch profile and the Fish Audio S2 Pro service. The last two are
// made on first use, the Torch bridges on one conda installer that they share.
class SpeechEngineRoutes {
public:
    // The repository a model downloads on this machine (its low-memory one where it prefers it).
    using Repository = std::function<std::optional<QString>(const SpeechModelDescriptor &)>;

    SpeechEngineRoutes(const DefaultsStore &settings, const SpeechEngineDependencies &dependencies,
                       ManagedPythonRuntime &managedPython, Repository effectiveRepository);
    ~SpeechEngineRoutes();

    SpeechEngineRoutes(const SpeechEngineRoutes &) = delete;
    SpeechEngineRoutes &operator=(const SpeechEngineRoutes &) = delete;

    SpeechServerEngine &omniBridge() const { return *m_omniBridge; }
    // The MLX bridge that serves a model of kind mlxBridge.
    BridgeServerEngine &mlxBridgeFor(const SpeechModelDescriptor &descriptor) const;
    // Throws code 2 for a model without a Torch runtime.
    TorchBridgeService &torchBridge(const SpeechModelDescriptor &descriptor);
    FishS2Service &fishS2();
    // Whether the engine that serves the model has all of its files.
    bool isInstalledOnDisk(const SpeechModelDescriptor &descriptor);
    // Stops the generation every bridge runs; a Torch bridge's server stops with it.
    void cancelGenerations();

private:
    const DefaultsStore &m_settings;
    const SpeechEngineDependencies &m_dependencies;
    Repository m_effectiveRepository;
    // First, so that the Torch bridges made on it go before it.
    std::unique_ptr<ManagedCondaRuntime> m_managedConda;
    std::unique_ptr<BridgeServerEngine> m_bridgeService;
    std::unique_ptr<BridgeServerEngine> m_mlxSpeechBridge;
    std::unique_ptr<SpeechServerEngine> m_omniBridge;
    std::map<QString, std::unique_ptr<TorchBridgeService>> m_torchBridges;
    std::unique_ptr<FishS2Service> m_fishS2;
};

} // namespace quenla
