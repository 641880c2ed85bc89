/*
 * Owns the engines and picks the one for a model by its backend kind, its effective repository or
 * its Torch profile. The two MLX bridges and the OmniVoice bridge are built in the constructor,
 * while the Torch bridges and the Fish service are built by the accessor that first needs them. A
 * factory in the dependencies, where one is set, takes the place of the default engine.
 * isInstalledOnDisk follows the same choices to find where a model's files should lie, and
 * cancelGenerations passes a cancel on to the engines.
 */
#include "engine/SpeechEngineRoutes.h"

#include "bridges/ManagedCondaRuntime.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/MLXAudioBridgeService.h"
#include "bridges/MLXSpeechBridgeService.h"
#include "bridges/OmniVoiceBridgeService.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineErrors.h"
#include "foundation/Logging.h"

#include <QDir>

namespace quenla {

using namespace SpeechEngineErrors;

namespace {

QuenlaError noTorchRuntime(const SpeechModelDescriptor &descriptor)
{
    return managerError(2, descriptor.displayName + QStringLiteral(" has no Intel runtime."));
}

QString huggingFaceHome(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("huggingface"));
}

} // namespace

// Settings and dependencies are kept as references, and the Torch and Fish factories are called
// later, so both objects must outlive this one. So must managedPython, whose address goes to the
// default bridges.
SpeechEngineRoutes::SpeechEngineRoutes(const DefaultsStore &settings,
                                       const SpeechEngineDependencies &dependencies,
                                       ManagedPythonRuntime &managedPython,
                                       Repository effectiveRepository)
    : m_settings(settings)
    , m_dependencies(dependencies)
    , m_effectiveRepository(std::move(effectiveRepository))
{
    const int bridgePort =
        SpeechStorage::port(QString::fromLatin1(SpeechStorage::kBridgePortPrefix));
    const BridgeService::Dependencies bridgeDependencies{.settings = m_settings,
                                                         .managedPython = &managedPython};
    m_bridgeService = m_dependencies.makeAudioBridge
                          ? m_dependencies.makeAudioBridge(bridgePort)
                          : std::make_unique<MLXAudioBridgeService>(bridgePort, bridgeDependencies);
    m_mlxSpeechBridge = m_dependencies.makeSpeechBridge
                            ? m_dependencies.makeSpeechBridge(SpeechStorage::mlxSpeechPort())
                            : std::make_unique<MLXSpeechBridgeService>(
                                  SpeechStorage::mlxSpeechPort(), bridgeDependencies);
    m_omniBridge = m_dependencies.makeOmniBridge
                       ? m_dependencies.makeOmniBridge(SpeechStorage::omniVoicePort())
                       : std::make_unique<OmniVoiceBridgeService>(SpeechStorage::omniVoicePort(),
                                                                  bridgeDependencies);
}

// Defaulted here, not in the header, because the header only forward-declares ManagedCondaRuntime
// and unique_ptr needs the full type to delete it.
SpeechEngineRoutes::~SpeechEngineRoutes() = default;

// Bridges are stored by profile name, so models with the same profile share one bridge. The conda
// runtime is made with the first default bridge; a bridge from a factory does not cause it to be
// made.
TorchBridgeService &SpeechEngineRoutes::torchBridge(const SpeechModelDescriptor &descriptor)
{
    const std::optional<TorchBridgeProfile> profile = TorchBridgeProfile::profile(descriptor.id);
    if (!profile)
        throw noTorchRuntime(descriptor);
    auto &slot = m_torchBridges[profile->name];
    if (!slot) {
        if (m_dependencies.makeTorchBridge) {
            slot = m_dependencies.makeTorchBridge(*profile);
        } else {
            if (!m_managedConda)
                m_managedConda = std::make_unique<ManagedCondaRuntime>(QString(), m_settings);
            slot = std::make_unique<TorchBridgeService>(
                *profile,
                TorchBridgeDependencies{.settings = m_settings, .conda = *m_managedConda});
        }
    }
    return *slot;
}

// isInstalledOnDisk and cancelGenerations also come through here, so either of them can be the
// call that builds the service.
FishS2Service &SpeechEngineRoutes::fishS2()
{
    if (!m_fishS2)
        m_fishS2 = m_dependencies.makeFishS2
                       ? m_dependencies.makeFishS2()
                       : std::make_unique<FishS2Service>(
                             FishS2Service::Dependencies{.settings = m_settings});
    return *m_fishS2;
}

// The repository is asked for on each call and not cached, so a model can move between the two
// bridges when its effective repository changes.
BridgeServerEngine &SpeechEngineRoutes::mlxBridgeFor(const SpeechModelDescriptor &descriptor) const
{
    return isEightBitFishRepository(m_effectiveRepository(descriptor)) ? *m_mlxSpeechBridge
                                                                       : *m_bridgeService;
}

// For an MLX model, the repository test that mlxBridgeFor uses picks both the engine and the
// container folder, so the list of ids and the files are checked for the same bridge.
bool SpeechEngineRoutes::isInstalledOnDisk(const SpeechModelDescriptor &model)
{
    switch (model.backendKind) {
    case SpeechBackendKind::nativeKokoro:
        return true;
    case SpeechBackendKind::mlxBridge:
    case SpeechBackendKind::omniVoiceBridge: {
        const bool omni = model.backendKind == SpeechBackendKind::omniVoiceBridge;
        const bool speech = !omni && isEightBitFishRepository(m_effectiveRepository(model));
        const SpeechServerEngine &engine =
            omni     ? *m_omniBridge
            : speech ? static_cast<SpeechServerEngine &>(*m_mlxSpeechBridge)
                     : *m_bridgeService;
        if (!engine.installedModelIDs().contains(model.id))
            return false;
        const std::optional<QString> repository = m_effectiveRepository(model);
        if (!repository)
            return false;
        const QString container = omni     ? SpeechStorage::omniVoiceContainerDirectory()
                                  : speech ? SpeechStorage::mlxSpeechContainerDirectory()
                                           : SpeechStorage::bridgeContainerDirectory();
        const QString home = QDir(container).filePath(SpeechStorage::bridgeNamespace());
        // Has to come before the snapshot check, which looks only under home.
        SpeechStorage::migrateLegacyBridgeRootIfNeeded(container, home);
        return SpeechStorage::hasCompleteHuggingFaceSnapshot(*repository, huggingFaceHome(home));
    }
    case SpeechBackendKind::torchBridge: {
        // torchBridge throws code 2 for a model without a profile; here that means not installed.
        // For other models the call builds the bridge if there is none yet.
        try {
            TorchBridgeService &bridge = torchBridge(model);
            const auto files = bridge.profile().files.find(model.id);
            return bridge.installedModelIDs().contains(model.id) &&
                   files != bridge.profile().files.end() &&
                   SpeechStorage::hasCompleteHuggingFaceSnapshot(
                       files->second.repoID, huggingFaceHome(SpeechStorage::torchBridgeRoot(
                                                 bridge.profile().containerName)));
        } catch (const std::exception &) {
            return false;
        }
    }
    case SpeechBackendKind::nativeFishS2:
        return fishS2().isInstalled(model.id);
    }
    return false;
}

void SpeechEngineRoutes::cancelGenerations()
{
    m_bridgeService->cancelCurrentGeneration();
    m_mlxSpeechBridge->cancelCurrentGeneration();
    m_omniBridge->cancelCurrentGeneration();
    // Looks the bridges up in the map rather than through torchBridge, which would build missing
    // ones just to cancel them. A bridge without an active generation keeps its server.
    for (const TorchBridgeProfile &profile : TorchBridgeProfile::all()) {
        const auto found = m_torchBridges.find(profile.name);
        if (found == m_torchBridges.end() || !found->second->activeGenerationID())
            continue;
        found->second->cancelCurrentTask();
        // A server that cannot be stopped is logged and passed over, so the other Torch bridges
        // and the Fish service still get their cancel.
        try {
            found->second->stopServer(false);
        } catch (const std::exception &error) {
            qCWarning(lcSpeechEngine).noquote()
                << "Stopping a Torch server failed:" << userFacingDescription(error);
        }
    }
    fishS2().cancelCurrentGeneration();
}

} // namespace quenla
