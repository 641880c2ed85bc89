#pragma once

#include "bridges/FishS2Service.h"
#include "bridges/SpeechServerEngine.h"
#include "bridges/TorchBridgeProfile.h"
#include "bridges/TorchBridgeService.h"
#include "domain/SpeechModelDescriptor.h"
#include "engine/InstallAvailability.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace quenla {

class KokoroBackend;

// Everything the speech engine manager makes at set-up, replaceable in tests. Empty members take
// the real engines.
struct SpeechEngineDependencies {
    std::vector<SpeechModelDescriptor> catalog = SpeechModelDescriptor::curatedCatalog();
    std::shared_ptr<KokoroBackend> kokoroBackend;
    std::function<std::unique_ptr<BridgeServerEngine>(int port)> makeAudioBridge;
    std::function<std::unique_ptr<BridgeServerEngine>(int port)> makeSpeechBridge;
    std::function<std::unique_ptr<SpeechServerEngine>(int port)> makeOmniBridge;
    std::function<std::unique_ptr<TorchBridgeService>(const TorchBridgeProfile &)> makeTorchBridge;
    std::function<std::unique_ptr<FishS2Service>()> makeFishS2;
    std::function<std::unique_ptr<ReferenceVoiceProfileStore>()> makeProfileStore;
    std::function<quint64()> physicalMemoryBytes;
    std::function<QCoro::Task<ReferenceAudioInspection>(QString path, qint64 limit)>
        inspectReference;
    // Whether a model uses its low-memory variant (routing, installs and install checks);
    // by default the model's own rule over the settings and the memory.
    std::function<bool(const SpeechModelDescriptor &)> prefersLowMemoryVariant;
    // What this installation carries to install models by; by default looked up beside
    // the program and in the settings.
    std::function<InstallRoads()> installRoads;
};

} // namespace quenla
