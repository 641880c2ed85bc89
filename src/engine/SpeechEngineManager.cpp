#include "engine/SpeechEngineManager.h"

#include "bridges/ManagedCondaRuntime.h"
#include "bridges/ManagedPythonRuntime.h"
#include "domain/BreezeEventTags.h"
#include "domain/SpeechHardware.h"
#include "domain/SpeechStorage.h"
#include "engine/ChunkedAudio.h"
#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "engine/SpeechTextChunking.h"
#include "engine/kokoro/MLXKokoroBackend.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"
#include "reporting/AnalyticsService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("SpeechEngineManager");
constexpr qint64 kReferenceSizeLimit = 33554432;
const QChar kEllipsis(0x2026);

QuenlaError managerError(int code, const QString &text)
{
    return QuenlaError(kDomain, code, text);
}

QuenlaError unknownModel(int code)
{
    return managerError(code, QStringLiteral("Unknown speech model."));
}

QuenlaError noTorchRuntime(const SpeechModelDescriptor &descriptor)
{
    return managerError(2, descriptor.displayName + QStringLiteral(" has no Intel runtime."));
}

CancellationError generationCancelled()
{
    return CancellationError(QStringLiteral("Generation was cancelled."));
}

QString elapsedSeconds(const QElapsedTimer &timer)
{
    return QString::number(std::llround(timer.elapsed() / 1000.0));
}

QString huggingFaceHome(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("huggingface"));
}

} // namespace

SpeechEngineManager::SpeechEngineManager(const DefaultsStore &settings, QObject *parent)
    : SpeechEngineManager(settings, Dependencies{}, parent)
{
}

SpeechEngineManager::SpeechEngineManager(const DefaultsStore &settings, Dependencies dependencies,
                                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dependencies(std::move(dependencies))
    , m_managedPython(std::make_unique<ManagedPythonRuntime>(QString(), settings))
{
    if (!m_dependencies.physicalMemoryBytes)
        m_dependencies.physicalMemoryBytes = [] { return SpeechHardware::physicalMemoryBytes(); };
    if (!m_dependencies.installRoads) {
        const ManagedPythonRuntime *python = m_managedPython.get();
        m_dependencies.installRoads = [&settings, python] {
            return InstallRoads::probe(settings, *python);
        };
    }
    if (!m_dependencies.inspectReference)
        m_dependencies.inspectReference = [](QString path, qint64 limit) {
            return ReferenceAudioValidator::inspect(std::move(path), limit);
        };

    m_kokoroBackend = m_dependencies.kokoroBackend ? m_dependencies.kokoroBackend
                                                   : std::make_shared<MLXKokoroBackend>();
    m_kokoroService = std::make_unique<KokoroTTSService>(m_kokoroBackend);
    m_nativeKokoro = std::make_unique<NativeKokoroEngine>(*m_kokoroService);

    const int bridgePort =
        SpeechStorage::port(QString::fromLatin1(SpeechStorage::kBridgePortPrefix));
    const BridgeService::Dependencies bridgeDependencies{.settings = m_settings,
                                                         .managedPython = m_managedPython.get()};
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
    m_profileStore = m_dependencies.makeProfileStore
                         ? m_dependencies.makeProfileStore()
                         : std::make_unique<ReferenceVoiceProfileStore>();

    m_catalog = m_dependencies.catalog;
    m_installStates.insert(SpeechModelDescriptor::kokoro().id, SpeechModelInstallState::bundled);

    bindNativeKokoro();
    bindProfiles();
    refreshInstallStates();
}

SpeechEngineManager::~SpeechEngineManager() = default;

void SpeechEngineManager::bindNativeKokoro()
{
    KokoroTTSService *service = m_kokoroService.get();
    auto mirrorVoices = [this] { setKokoroVoices(m_nativeKokoro->voices()); };
    auto mirrorLoaded = [this, service] { setBundledModelLoaded(service->isModelLoaded()); };
    auto mirrorLoading = [this, service] {
        if (m_bundledModelLoading == service->isLoading())
            return;
        m_bundledModelLoading = service->isLoading();
        emit bundledModelLoadingChanged();
    };
    auto mirrorProgress = [this, service] {
        if (m_bundledModelLoadingProgress == service->loadingProgress())
            return;
        m_bundledModelLoadingProgress = service->loadingProgress();
        emit bundledModelLoadingProgressChanged();
    };
    auto mirrorMessage = [this, service] {
        if (m_bundledModelLoadingMessage == service->loadingMessage())
            return;
        m_bundledModelLoadingMessage = service->loadingMessage();
        emit bundledModelLoadingMessageChanged();
    };
    // Every value arrives one trip through the event loop later, never synchronously.
    connect(service, &KokoroTTSService::kokoroVoicesChanged, this, mirrorVoices,
            Qt::QueuedConnection);
    connect(service, &KokoroTTSService::isModelLoadedChanged, this, mirrorLoaded,
            Qt::QueuedConnection);
    connect(service, &KokoroTTSService::isLoadingChanged, this, mirrorLoading,
            Qt::QueuedConnection);
    connect(service, &KokoroTTSService::loadingProgressChanged, this, mirrorProgress,
            Qt::QueuedConnection);
    connect(service, &KokoroTTSService::loadingMessageChanged, this, mirrorMessage,
            Qt::QueuedConnection);
    QTimer::singleShot(0, this, [=] {
        mirrorVoices();
        mirrorLoaded();
        mirrorLoading();
        mirrorProgress();
        mirrorMessage();
    });
}

void SpeechEngineManager::bindProfiles()
{
    ReferenceVoiceProfileStore *store = m_profileStore.get();
    auto mirror = [this, store] { setReferenceProfiles(store->profiles()); };
    connect(store, &ReferenceVoiceProfileStore::profilesChanged, this, mirror,
            Qt::QueuedConnection);
    QTimer::singleShot(0, this, mirror);
}

void SpeechEngineManager::setKokoroVoices(std::vector<SpeechVoiceOption> voices)
{
    if (m_kokoroVoices == voices)
        return;
    m_kokoroVoices = std::move(voices);
    emit kokoroVoicesChanged();
}

void SpeechEngineManager::setReferenceProfiles(std::vector<ReferenceVoiceProfile> profiles)
{
    if (m_referenceProfiles == profiles)
        return;
    m_referenceProfiles = std::move(profiles);
    emit referenceProfilesChanged();
}

void SpeechEngineManager::setInstallState(const QString &modelID, SpeechModelInstallState state)
{
    const auto found = m_installStates.constFind(modelID);
    if (found != m_installStates.constEnd() && *found == state)
        return;
    m_installStates.insert(modelID, state);
    emit installStatesChanged();
}

void SpeechEngineManager::setInstallProgress(const QString &modelID,
                                             std::optional<BridgeInstallProgress> progress)
{
    if (!progress) {
        if (m_installProgressByModelID.remove(modelID))
            emit installProgressByModelIDChanged();
        return;
    }
    const auto found = m_installProgressByModelID.constFind(modelID);
    if (found != m_installProgressByModelID.constEnd() && *found == *progress)
        return;
    m_installProgressByModelID.insert(modelID, *progress);
    emit installProgressByModelIDChanged();
}

void SpeechEngineManager::setLastErrorMessage(std::optional<QString> message,
                                              std::optional<QString> modelID)
{
    if (!message)
        modelID.reset();
    if (m_lastErrorMessage == message && m_lastErrorModelID == modelID)
        return;
    m_lastErrorMessage = std::move(message);
    m_lastErrorModelID = std::move(modelID);
    emit lastErrorMessageChanged();
}

void SpeechEngineManager::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

void SpeechEngineManager::setBridgeRunning(bool running)
{
    if (m_isBridgeRunning == running)
        return;
    m_isBridgeRunning = running;
    emit isBridgeRunningChanged();
}

void SpeechEngineManager::setBundledModelLoaded(bool loaded)
{
    if (m_bundledModelLoaded == loaded)
        return;
    m_bundledModelLoaded = loaded;
    emit bundledModelLoadedChanged();
}

std::optional<SpeechModelDescriptor> SpeechEngineManager::descriptor(const QString &modelID) const
{
    for (const SpeechModelDescriptor &entry : m_catalog) {
        if (entry.id == modelID)
            return entry;
    }
    return std::nullopt;
}

std::optional<ReferenceVoiceProfile> SpeechEngineManager::profile(const QUuid &id) const
{
    for (const ReferenceVoiceProfile &entry : m_referenceProfiles) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

SpeechModelInstallState SpeechEngineManager::installState(const QString &modelID) const
{
    return m_installStates.value(modelID, SpeechModelInstallState::notInstalled);
}

std::optional<BridgeInstallProgress>
SpeechEngineManager::installProgress(const QString &modelID) const
{
    const auto found = m_installProgressByModelID.constFind(modelID);
    if (found == m_installProgressByModelID.constEnd())
        return std::nullopt;
    return *found;
}

SpeechModelPreferences SpeechEngineManager::defaultPreferences(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> entry = descriptor(modelID);
    if (!entry)
        return SpeechModelPreferences::defaults();
    SpeechModelPreferences preferences = SpeechModelPreferences::defaults();
    preferences.selectedLanguage = entry->supportedLanguages.empty()
                                       ? std::nullopt
                                       : std::optional(entry->supportedLanguages.front());
    const std::vector<SpeechVoiceOption> &voices =
        modelID == SpeechModelDescriptor::kokoro().id ? m_kokoroVoices : entry->voiceOptions;
    preferences.selectedVoiceID = voices.empty() ? std::nullopt : std::optional(voices.front().id);
    preferences.voiceSettings = VoiceSettings::defaults();
    return preferences;
}

TorchBridgeService &SpeechEngineManager::torchBridge(const SpeechModelDescriptor &descriptor)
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

FishS2Service &SpeechEngineManager::fishS2()
{
    if (!m_fishS2)
        m_fishS2 = m_dependencies.makeFishS2
                       ? m_dependencies.makeFishS2()
                       : std::make_unique<FishS2Service>(
                             FishS2Service::Dependencies{.settings = m_settings});
    return *m_fishS2;
}

int SpeechEngineManager::systemMemoryGB() const
{
    return SpeechHardware::memoryGBFromBytes(m_dependencies.physicalMemoryBytes());
}

std::optional<ReferenceSamplePolicy>
SpeechEngineManager::referenceSamplePolicy(const SpeechModelDescriptor &descriptor) const
{
    return descriptor.referenceSamplePolicy(m_settings, systemMemoryGB());
}

bool SpeechEngineManager::prefersLowMemoryVariant(const SpeechModelDescriptor &descriptor) const
{
    return m_dependencies.prefersLowMemoryVariant
               ? m_dependencies.prefersLowMemoryVariant(descriptor)
               : descriptor.prefersLowMemoryVariant(m_settings, systemMemoryGB());
}

std::optional<QString>
SpeechEngineManager::effectiveRepository(const SpeechModelDescriptor &descriptor) const
{
    return prefersLowMemoryVariant(descriptor) ? descriptor.lowMemoryRepoID : descriptor.repoID;
}

BridgeServerEngine &SpeechEngineManager::mlxBridgeFor(const SpeechModelDescriptor &descriptor) const
{
    return isEightBitFishRepository(effectiveRepository(descriptor)) ? *m_mlxSpeechBridge
                                                                     : *m_bridgeService;
}

SpeechGenerationResult
SpeechEngineManager::applyFadeOutIfNeeded(SpeechGenerationResult result,
                                          const SpeechGenerationRequest &request)
{
    const float fade = request.voiceSettings.fadeOutLength;
    if (!(fade > 0))
        return result;
    const float product = fade * static_cast<float>(result.sampleRate);
    if (!std::isfinite(product))
        return result;
    const qint64 count = static_cast<qint64>(result.samples.size());
    const qint64 n = std::min<qint64>(static_cast<qint64>(product), count);
    if (n < 1)
        return result;
    const qint64 start = count - n;
    for (qint64 k = 0; k < n; ++k) {
        const float factor = std::max(0.0f, 1.0f - static_cast<float>(k) / static_cast<float>(n));
        result.samples[static_cast<size_t>(start + k)] *= factor;
    }
    return result;
}

CancellationToken SpeechEngineManager::beginGeneration()
{
    CancellationToken token;
    m_activeGenerations.push_back(token);
    return token;
}

void SpeechEngineManager::endGeneration(const CancellationToken &token)
{
    const auto found = std::find(m_activeGenerations.begin(), m_activeGenerations.end(), token);
    if (found != m_activeGenerations.end())
        m_activeGenerations.erase(found);
}

QCoro::Task<SpeechGenerationResult>
SpeechEngineManager::performGenerate(SpeechGenerationRequest request)
{
    const std::optional<SpeechModelDescriptor> found = descriptor(request.modelID);
    if (!found)
        throw unknownModel(1);
    const SpeechModelDescriptor model = *found;
    if (const std::optional<QString> refusal = model.memoryValidationMessage(systemMemoryGB()))
        throw managerError(5, *refusal);

    setLastErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("Generating with ") + model.displayName + kEllipsis);
    qCInfo(lcSpeechEngine, "Generating with %s: %lld characters", qPrintable(model.id),
           static_cast<long long>(graphemeCount(request.text)));
    const CancellationToken token = beginGeneration();
    QPointer<SpeechEngineManager> self(this);
    SpeechGenerationResult result;
    try {
        result = co_await generateOnce(std::move(request), model, token);
    } catch (const std::exception &error) {
        if (self) {
            endGeneration(token);
            setLastErrorMessage(userFacingDescription(error), model.id);
            setStatusMessage(QString());
        }
        throw;
    }
    if (self) {
        endGeneration(token);
        setStatusMessage(QString());
    }
    co_return result;
}

QCoro::Task<SpeechGenerationResult>
SpeechEngineManager::generateOnce(SpeechGenerationRequest request, SpeechModelDescriptor model,
                                  CancellationToken cancellation)
{
    QPointer<SpeechEngineManager> self(this);
    if (model.features.supportsBreezeControls)
        request.text = BreezeEventTags::normalizedText(request.text);
    else if (model.id == QStringLiteral("fish-s2-pro"))
        request.text = SpeechTextChunking::normalizeFishPrompt(request.text);

    const std::vector<QString> chunks =
        SpeechTextChunking::stabilizedBridgeChunks(request.text, model);
    if (chunks.size() > 1) {
        const double pause = model.id == QStringLiteral("fish-s2-pro") ? 0.06 : 0.12;
        // Every argument is a named value: GCC 12 destroys temporaries in a co_await twice.
        const ProgressCallback noProgress;
        co_return co_await performGenerateChunked(chunks, request, noProgress, pause);
    }

    if (model.backendKind == SpeechBackendKind::nativeKokoro) {
        cancellation.throwIfCancelled();
        // The Kokoro service has already faded its result with the request's settings.
        co_return co_await m_nativeKokoro->generate(request, cancellation);
    }

    if (!isUsable(installState(model.id)))
        throw managerError(2, model.displayName + QStringLiteral(" is not installed yet."));

    std::optional<ReferenceVoiceProfile> profile;
    std::optional<QString> temporaryFile;
    bool referenceAsked = false;
    if (model.features.supportsReferenceCloning) {
        if (request.referenceProfileID) {
            profile = this->profile(*request.referenceProfileID);
            if (!profile)
                throw managerError(6, QStringLiteral("The selected voice profile no longer exists. "
                                                     "Choose another sample."));
        }
        temporaryFile = request.temporaryReferenceAudioPath;
        referenceAsked = request.referenceProfileID.has_value() || temporaryFile.has_value();
    }
    std::optional<QString> referenceFile;
    if (profile)
        referenceFile = m_profileStore->audioURL(*profile);
    if (!referenceFile)
        referenceFile = temporaryFile;
    if (referenceAsked && !referenceFile)
        throw managerError(7, QStringLiteral("The selected voice sample is missing or unreadable. "
                                             "Re-import it in My Voices."));
    if (model.id == QStringLiteral("qwen3-base") && !referenceFile)
        throw managerError(7, model.displayName +
                                  QStringLiteral(" speaks only in cloned voices. Choose a voice "
                                                 "sample in My Voices, or pick another model."));
    std::optional<QString> transcript;
    if (profile && !profile->transcript.isEmpty())
        transcript = profile->transcript;
    else
        transcript = nilIfBlank(request.temporaryReferenceTranscript);

    if (referenceFile) {
        const QString referencePath = *referenceFile;
        const ReferenceAudioInspection inspection =
            co_await m_dependencies.inspectReference(referencePath, kReferenceSizeLimit);
        if (!self)
            throw generationCancelled();
        const std::optional<ReferenceSamplePolicy> policy = referenceSamplePolicy(model);
        if (model.features.supportsReferenceCloning && policy) {
            const std::optional<QString> profileName =
                profile ? std::optional(profile->name) : request.temporaryReferenceName;
            if (const auto refusal = policy->validationMessage(
                    inspection.durationSeconds, transcript, model.displayName, profileName))
                throw managerError(4, *refusal);
        }
    }

    cancellation.throwIfCancelled();
    SpeechServerEngine *engine = nullptr;
    switch (model.backendKind) {
    case SpeechBackendKind::mlxBridge:
        engine = &mlxBridgeFor(model);
        break;
    case SpeechBackendKind::omniVoiceBridge:
        engine = m_omniBridge.get();
        break;
    case SpeechBackendKind::torchBridge:
        engine = &torchBridge(model);
        break;
    case SpeechBackendKind::nativeFishS2:
        engine = &fishS2();
        break;
    case SpeechBackendKind::nativeKokoro:
        break;
    }
    SpeechGenerationResult result =
        co_await engine->generate(request, model, referenceFile, transcript);
    if (!self)
        throw generationCancelled();

    std::optional<QString> label = profile ? nilIfBlank(profile->name) : std::nullopt;
    if (!label)
        label = nilIfBlank(request.temporaryReferenceName);
    if (label)
        result.voiceLabel = *label;
    co_return applyFadeOutIfNeeded(std::move(result), request);
}

QCoro::Task<SpeechGenerationResult>
SpeechEngineManager::performGenerateChunked(std::vector<QString> chunks,
                                            SpeechGenerationRequest request,
                                            ProgressCallback onProgress, double interChunkPause)
{
    const std::optional<SpeechModelDescriptor> found = descriptor(request.modelID);
    if (!found)
        throw unknownModel(3);
    const SpeechModelDescriptor model = *found;
    QPointer<SpeechEngineManager> self(this);

    if (model.backendKind == SpeechBackendKind::nativeKokoro) {
        KokoroTTSService &service = *m_kokoroService;
        if (!service.isModelLoaded())
            co_await service.loadModel();
        if (!self)
            throw generationCancelled();
        if (request.voiceID)
            service.setSelectedVoiceId(*request.voiceID);
        const CancellationToken token = beginGeneration();
        std::vector<float> samples;
        auto endOnFailure = qScopeGuard([&] {
            if (self)
                endGeneration(token);
        });
        samples = co_await service.generateChunked(
            chunks, std::nullopt, request.voiceSettings.pacing, request.voiceSettings, onProgress,
            interChunkPause, token);
        endOnFailure.dismiss();
        if (!self)
            throw generationCancelled();
        endGeneration(token);
        co_return NativeKokoroEngine::kokoroResult(
            std::move(samples), NativeKokoroEngine::voiceLabel(
                                    service, request.voiceID.value_or(service.selectedVoiceId())));
    }

    SpeechGenerationResult joined;
    joined.sampleRate = 24000;
    joined.modelID = model.id;
    joined.modelName = model.displayName;
    joined.voiceLabel = model.displayName;
    joined.referenceProfileID = request.referenceProfileID;
    if (chunks.empty())
        co_return applyFadeOutIfNeeded(std::move(joined), request);

    const CancellationToken token = beginGeneration();
    const int count = static_cast<int>(chunks.size());
    ChunkedAudio audio;
    auto endOnFailure = qScopeGuard([&] {
        if (self)
            endGeneration(token);
    });
    for (int i = 0; i < count; ++i) {
        // A cancel between chunks ends the text here instead of starting the next chunk.
        if (token.isCancelled())
            throw generationCancelled();
        SpeechGenerationRequest chunkRequest = request;
        chunkRequest.text = chunks[static_cast<size_t>(i)];
        chunkRequest.voiceSettings.fadeOutLength = 0;
        SpeechGenerationResult part = co_await performGenerate(chunkRequest);
        if (!self)
            throw generationCancelled();
        if (i == 0) {
            joined.sampleRate = part.sampleRate;
            joined.voiceLabel = part.voiceLabel;
        }
        audio.append(std::move(part.samples));
        if (i + 1 < count && interChunkPause > 0)
            audio.appendSilence(static_cast<size_t>(interChunkPause * joined.sampleRate));
        if (onProgress)
            onProgress(i + 1, count);
    }
    endOnFailure.dismiss();
    endGeneration(token);
    joined.samples = audio.join();
    co_return applyFadeOutIfNeeded(std::move(joined), request);
}

void SpeechEngineManager::cancelGeneration()
{
    for (const CancellationToken &token : m_activeGenerations)
        token.cancel();
    m_kokoroService->cancelGeneration();
    m_bridgeService->cancelCurrentGeneration();
    m_mlxSpeechBridge->cancelCurrentGeneration();
    m_omniBridge->cancelCurrentGeneration();
    for (const TorchBridgeProfile &profile : TorchBridgeProfile::all()) {
        const auto found = m_torchBridges.find(profile.name);
        if (found == m_torchBridges.end() || !found->second->activeGenerationID())
            continue;
        found->second->cancelCurrentTask();
        try {
            found->second->stopServer(false);
        } catch (const std::exception &error) {
            qCWarning(lcSpeechEngine).noquote()
                << "Stopping a Torch server failed:" << userFacingDescription(error);
        }
    }
    fishS2().cancelCurrentGeneration();
    setStatusMessage(QString());
}

// Models: install, removal and the install states, one operation per model at a time.

// An install or removal in flight; a second call for the same model waits for it.
struct SpeechEngineManager::ModelOperation {
    bool installing = true;
    QPromise<void> promise;
};

std::optional<qint64>
SpeechEngineManager::estimatedDownloadBytes(const SpeechModelDescriptor &descriptor) const
{
    const std::optional<double> size = prefersLowMemoryVariant(descriptor)
                                           ? descriptor.lowMemoryDownloadSizeGB
                                           : descriptor.estimatedDownloadSizeGB;
    if (!size)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(*size * 1073741824.0));
}

SpeechEngineManager::ModelVariant
SpeechEngineManager::variantInUse(const SpeechModelDescriptor &descriptor) const
{
    const bool lowMemory = prefersLowMemoryVariant(descriptor);
    return {.lowMemory = lowMemory,
            .repository = lowMemory ? descriptor.lowMemoryRepoID : descriptor.repoID,
            .estimatedDownloadBytes = estimatedDownloadBytes(descriptor)};
}

QCoro::Task<void> SpeechEngineManager::joinOrStart(const SpeechModelDescriptor &descriptor,
                                                   bool installing,
                                                   std::function<QCoro::Task<void>()> start)
{
    const QString id = descriptor.id;
    if (const auto running = m_modelOperations.find(id); running != m_modelOperations.end()) {
        if (running->second->installing != installing)
            throw QuenlaError(QStringLiteral("SpeechEngineManager"), 8,
                              descriptor.displayName +
                                  (running->second->installing
                                       ? QStringLiteral(" is still being installed. Try again "
                                                        "when the installation has finished.")
                                       : QStringLiteral(" is still being removed. Try again when "
                                                        "the removal has finished.")));
        // The same operation is already under way: share its outcome.
        QFuture<void> outcome = running->second->promise.future();
        co_await outcome;
        co_return;
    }
    auto operation = std::make_shared<ModelOperation>();
    operation->installing = installing;
    operation->promise.start();
    m_modelOperations[id] = operation;
    QPointer<SpeechEngineManager> self(this);
    auto finish = [this, self, id, operation] {
        if (self) {
            const auto found = m_modelOperations.find(id);
            if (found != m_modelOperations.end() && found->second == operation)
                m_modelOperations.erase(found);
        }
    };
    try {
        co_await start();
    } catch (...) {
        finish();
        operation->promise.setException(std::current_exception());
        operation->promise.finish();
        throw;
    }
    finish();
    operation->promise.finish();
}

std::optional<SpeechModelDescriptor>
SpeechEngineManager::downloadableModel(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> found = descriptor(modelID);
    // An unknown id is a caller's mistake, not a finished install.
    if (!found)
        throw QuenlaError(QStringLiteral("SpeechEngineManager"), 1,
                          QStringLiteral("Unknown speech model."));
    if (found->isBundled || !effectiveRepository(*found))
        return std::nullopt;
    return found;
}

QCoro::Task<void> SpeechEngineManager::install(QString modelID,
                                               BridgeInstallProgressHandler progress)
{
    const std::optional<SpeechModelDescriptor> found = downloadableModel(modelID);
    if (!found)
        co_return;
    const SpeechModelDescriptor model = *found;
    const std::function<QCoro::Task<void>()> start = [this, model, progress] {
        return runInstall(model, progress);
    };
    co_await joinOrStart(model, true, start);
}

QCoro::Task<void> SpeechEngineManager::runInstall(SpeechModelDescriptor model,
                                                  BridgeInstallProgressHandler progress)
{
    const QString id = model.id;
    setInstallState(id, SpeechModelInstallState::installing);
    setStatusMessage(QStringLiteral("Installing ") + model.displayName + kEllipsis);
    BridgeInstallProgress starting;
    starting.status = QStringLiteral("starting");
    starting.percent = 0;
    starting.message = QStringLiteral("Starting installation") + kEllipsis;
    starting.downloadedBytes = 0;
    starting.totalBytes = estimatedDownloadBytes(model);
    setInstallProgress(id, starting);

    QPointer<SpeechEngineManager> self(this);
    BridgeInstallProgressHandler handler = [self, id,
                                            progress](const BridgeInstallProgress &record) {
        if (self) {
            self->setInstallProgress(id, record);
            self->setStatusMessage(record.message);
        }
        if (progress)
            progress(record);
    };
    QElapsedTimer started;
    started.start();
    AnalyticsService::track(QStringLiteral("model_download_started"), {{"model", id}});

    try {
        switch (model.backendKind) {
        case SpeechBackendKind::nativeKokoro:
            break;
        case SpeechBackendKind::mlxBridge: {
            BridgeServerEngine &bridge = mlxBridgeFor(model);
            co_await bridge.install(model, handler);
            if (!self)
                co_return;
            const std::optional<BridgeHealthResponse> health = co_await bridge.health();
            if (!self)
                co_return;
            setBridgeRunning(health && health->ok);
            break;
        }
        case SpeechBackendKind::omniVoiceBridge:
            co_await m_omniBridge->install(model, handler);
            break;
        case SpeechBackendKind::torchBridge:
            co_await torchBridge(model).install(model, handler);
            break;
        case SpeechBackendKind::nativeFishS2:
            co_await fishS2().install(model, handler);
            break;
        }
    } catch (const std::exception &error) {
        if (self) {
            setInstallState(id, SpeechModelInstallState::failed);
            setInstallProgress(id, std::nullopt);
            setLastErrorMessage(userFacingDescription(error), id);
            setStatusMessage(QString());
        }
        const QString reason = AnalyticsService::failureReason(error);
        const bool cancelled = reason == QStringLiteral("cancelled");
        AnalyticsService::Parameters parameters{{"model", id},
                                                {"seconds", elapsedSeconds(started)}};
        if (!cancelled) {
            parameters.emplace(QStringLiteral("reason"), reason);
            if (const std::optional<QString> detail = AnalyticsService::failureDetail(error))
                parameters.emplace(QStringLiteral("detail"), *detail);
        }
        AnalyticsService::track(
            QStringLiteral("model_download_") +
                (cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed")),
            parameters);
        throw;
    }
    if (!self)
        co_return;
    setInstallState(id, SpeechModelInstallState::installed);
    setInstallProgress(id, std::nullopt);
    setLastErrorMessage(std::nullopt);
    setStatusMessage(model.displayName + QStringLiteral(" installed"));
    AnalyticsService::track(QStringLiteral("model_download_finished"),
                            {{"model", id}, {"seconds", elapsedSeconds(started)}});
}

QCoro::Task<void> SpeechEngineManager::remove(QString modelID)
{
    const std::optional<SpeechModelDescriptor> found = downloadableModel(modelID);
    if (!found)
        co_return;
    const SpeechModelDescriptor model = *found;
    const std::function<QCoro::Task<void>()> start = [this, model] { return runRemove(model); };
    co_await joinOrStart(model, false, start);
}

QCoro::Task<void> SpeechEngineManager::runRemove(SpeechModelDescriptor model)
{
    const QString id = model.id;
    setInstallState(id, SpeechModelInstallState::removing);
    setInstallProgress(id, std::nullopt);
    setStatusMessage(QStringLiteral("Removing ") + model.displayName + kEllipsis);
    QPointer<SpeechEngineManager> self(this);
    try {
        switch (model.backendKind) {
        case SpeechBackendKind::nativeKokoro:
            break;
        case SpeechBackendKind::mlxBridge:
            co_await mlxBridgeFor(model).remove(model);
            break;
        case SpeechBackendKind::omniVoiceBridge:
            co_await m_omniBridge->remove(model);
            break;
        case SpeechBackendKind::torchBridge:
            co_await torchBridge(model).remove(model);
            break;
        case SpeechBackendKind::nativeFishS2:
            co_await fishS2().remove(model);
            break;
        }
    } catch (const std::exception &error) {
        if (self) {
            setInstallState(id, SpeechModelInstallState::failed);
            setLastErrorMessage(userFacingDescription(error), id);
            setStatusMessage(QString());
        }
        throw;
    }
    if (!self)
        co_return;
    setInstallState(id, SpeechModelInstallState::notInstalled);
    setLastErrorMessage(std::nullopt);
    setStatusMessage(model.displayName + QStringLiteral(" removed"));
}

bool SpeechEngineManager::isInstalledOnDisk(const SpeechModelDescriptor &model)
{
    switch (model.backendKind) {
    case SpeechBackendKind::nativeKokoro:
        return true;
    case SpeechBackendKind::mlxBridge:
    case SpeechBackendKind::omniVoiceBridge: {
        const bool omni = model.backendKind == SpeechBackendKind::omniVoiceBridge;
        const bool speech = !omni && isEightBitFishRepository(effectiveRepository(model));
        const SpeechServerEngine &engine =
            omni     ? *m_omniBridge
            : speech ? static_cast<SpeechServerEngine &>(*m_mlxSpeechBridge)
                     : *m_bridgeService;
        if (!engine.installedModelIDs().contains(model.id))
            return false;
        const std::optional<QString> repository = effectiveRepository(model);
        if (!repository)
            return false;
        const QString container = omni     ? SpeechStorage::omniVoiceContainerDirectory()
                                  : speech ? SpeechStorage::mlxSpeechContainerDirectory()
                                           : SpeechStorage::bridgeContainerDirectory();
        const QString home = QDir(container).filePath(SpeechStorage::bridgeNamespace());
        SpeechStorage::migrateLegacyBridgeRootIfNeeded(container, home);
        return SpeechStorage::hasCompleteHuggingFaceSnapshot(*repository, huggingFaceHome(home));
    }
    case SpeechBackendKind::torchBridge: {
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

void SpeechEngineManager::refreshInstallStates()
{
    QHash<QString, SpeechModelInstallState> states;
    const QString kokoroID = SpeechModelDescriptor::kokoro().id;
    states.insert(kokoroID, SpeechModelInstallState::bundled);
    for (const SpeechModelDescriptor &model : m_catalog) {
        if (model.id == kokoroID)
            continue;
        // An install or removal under way keeps its state; its own ending writes the outcome.
        if (m_modelOperations.count(model.id)) {
            states.insert(model.id, installState(model.id));
            continue;
        }
        states.insert(model.id, isInstalledOnDisk(model) ? SpeechModelInstallState::installed
                                                         : SpeechModelInstallState::notInstalled);
    }
    InstallRoads roads = m_dependencies.installRoads();
    if (states == m_installStates && roads == m_installRoads)
        return;
    m_installStates = std::move(states);
    m_installRoads = roads;
    emit installStatesChanged();
}

std::optional<QString> SpeechEngineManager::unavailableReason(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> model = descriptor(modelID);
    if (!model)
        return std::nullopt;
    const SpeechModelInstallState state = installState(modelID);
    if (state != SpeechModelInstallState::notInstalled && state != SpeechModelInstallState::failed)
        return std::nullopt;
    return quenla::unavailableReason(*model, m_installRoads);
}

QCoro::Task<void> SpeechEngineManager::prepareBundledModel()
{
    setStatusMessage(QStringLiteral("Preparing Kokoro") + kEllipsis);
    QPointer<SpeechEngineManager> self(this);
    auto clearStatusOnFailure = qScopeGuard([&] {
        if (self)
            setStatusMessage(QString());
    });
    co_await m_kokoroService->loadModel();
    clearStatusOnFailure.dismiss();
    if (!self)
        co_return;
    m_kokoroService->populateVoiceList();
    setKokoroVoices(m_nativeKokoro->voices());
    setBundledModelLoaded(m_kokoroService->isModelLoaded());
    setLastErrorMessage(std::nullopt);
    setStatusMessage(m_bundledModelLoaded ? QStringLiteral("Kokoro ready") : QString());
}

} // namespace quenla
