/*
 * Keeps the state the application watches and passes the heavier work on: installs to m_installs,
 * generation steps to m_run, engine choice to m_routes. Values from the Kokoro service and the
 * profile store arrive through queued mirrors and end in setters that signal only on a real
 * change. Each performGenerate call registers a cancellation token for as long as it runs, which
 * is how cancelGeneration reaches it. Coroutines here hold a QPointer to the manager and test it
 * after waiting, because the manager may be destroyed while they are suspended.
 */
#include "engine/SpeechEngineManager.h"

#include "bridges/ManagedPythonRuntime.h"
#include "domain/SpeechHardware.h"
#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "engine/SpeechEngineErrors.h"
#include "engine/kokoro/MLXKokoroBackend.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace quenla {

using namespace SpeechEngineErrors;

SpeechEngineManager::SpeechEngineManager(const DefaultsStore &settings, QObject *parent)
    : SpeechEngineManager(settings, Dependencies{}, parent)
{
}

// Fills the empty dependencies first, then builds the parts in the order they need each other, and
// only then binds the mirrors and asks for install states.
SpeechEngineManager::SpeechEngineManager(const DefaultsStore &settings, Dependencies dependencies,
                                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dependencies(std::move(dependencies))
    , m_managedPython(std::make_unique<ManagedPythonRuntime>(QString(), settings))
{
    // The machine's memory stays what it is while the program runs, and the generation checks
    // ask for it after every key typed in a script.
    if (!m_dependencies.physicalMemoryBytes)
        m_dependencies.physicalMemoryBytes = [] {
            // Measured on the first call and shared by all managers in the process that use this
            // default.
            static const quint64 bytes = SpeechHardware::physicalMemoryBytes();
            return bytes;
        };
    if (!m_dependencies.installRoads) {
        const ManagedPythonRuntime *python = m_managedPython.get();
        // Probes anew on each call, so the answer follows the current settings. The settings are
        // held by reference and must outlive the manager.
        m_dependencies.installRoads = [&settings, python] {
            return InstallRoads::probe(settings, *python);
        };
    }
    if (!m_dependencies.inspectReference)
        m_dependencies.inspectReference = [](QString path, qint64 limit) {
            return ReferenceAudioValidator::inspect(std::move(path), limit);
        };

    // An injected backend replaces the real one. The service is built on the backend and the
    // native engine on the service, so these three steps cannot be reordered.
    m_kokoroBackend = m_dependencies.kokoroBackend ? m_dependencies.kokoroBackend
                                                   : std::make_shared<MLXKokoroBackend>();
    m_kokoroService = std::make_unique<KokoroTTSService>(m_kokoroBackend);
    m_nativeKokoro = std::make_unique<NativeKokoroEngine>(*m_kokoroService);
    // Comes after the defaults above, so the routes are given completed dependencies. The callback
    // works out the repository when it is called, not now, so a changed low-memory choice is
    // picked up.
    m_routes = std::make_unique<SpeechEngineRoutes>(
        m_settings, m_dependencies, *m_managedPython,
        [this](const SpeechModelDescriptor &model) { return effectiveRepository(model); });
    m_installs = std::make_unique<SpeechModelInstalls>(*this, *m_routes);
    m_run = std::make_unique<SpeechGenerationRun>(*this, *m_routes);

    m_profileStore = m_dependencies.makeProfileStore
                         ? m_dependencies.makeProfileStore()
                         : std::make_unique<ReferenceVoiceProfileStore>();

    m_catalog = m_dependencies.catalog;
    // Written straight into the table: nothing can be connected to the manager's signals yet, so
    // the setter's signal would reach no one.
    m_installStates.insert(SpeechModelDescriptor::kokoro().id, SpeechModelInstallState::bundled);

    bindNativeKokoro();
    bindProfiles();
    // Goes through m_installs, so it has to follow the creation of that part.
    refreshInstallStates();
}

// Defined here because the header only forward-declares some of the owned types, and unique_ptr
// needs them complete to delete them. Members go in reverse order of declaration, so the run and
// the installs are destroyed before the routes they were given.
SpeechEngineManager::~SpeechEngineManager() = default;

// Copies the service's values into the manager's own fields. Each mirror reads the service when it
// runs, not when the signal was sent: if progress goes from 0.1 to 0.2 before the event loop
// turns, the first delivery publishes 0.2 and the second finds nothing new and stays silent.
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
    // Fetches the starting values, since the service may have set them before the connections
    // existed. With the manager as context, the call is dropped if the manager is destroyed first.
    QTimer::singleShot(0, this, [=] {
        mirrorVoices();
        mirrorLoaded();
        mirrorLoading();
        mirrorProgress();
        mirrorMessage();
    });
}

// Same pattern as the Kokoro mirrors: a queued copy on each change and one deferred copy for the
// list the store already holds.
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
    // A list assigned directly by an import or edit makes the queued mirror that follows find
    // equal contents, so watchers hear of the change once.
    if (m_referenceProfiles == profiles)
        return;
    m_referenceProfiles = std::move(profiles);
    emit referenceProfilesChanged();
}

void SpeechEngineManager::setInstallState(const QString &modelID, SpeechModelInstallState state)
{
    const auto found = m_installStates.constFind(modelID);
    // The end check matters: a first entry of notInstalled is stored and signalled, although
    // installState already reported that value for the missing id.
    if (found != m_installStates.constEnd() && *found == state)
        return;
    m_installStates.insert(modelID, state);
    emit installStatesChanged();
}

void SpeechEngineManager::setInstallProgress(const QString &modelID,
                                             std::optional<BridgeInstallProgress> progress)
{
    // No progress means the entry is dropped. The signal depends on something having been removed,
    // so clearing the same model twice signals once.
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
    // A model id is meaningless without a message, so clearing the message clears both and no old
    // id is left behind. One signal covers the pair, and it also fires when the same text now
    // concerns another model.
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
    // An id without an entry, known to the catalog or not, reads as notInstalled; the lookup adds
    // nothing to the table.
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

// Starts from the general defaults and takes the first supported language and the first voice. An
// unknown model gets the general defaults unchanged, and an empty list leaves its choice unset.
SpeechModelPreferences SpeechEngineManager::defaultPreferences(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> entry = descriptor(modelID);
    if (!entry)
        return SpeechModelPreferences::defaults();
    SpeechModelPreferences preferences = SpeechModelPreferences::defaults();
    preferences.selectedLanguage = entry->supportedLanguages.empty()
                                       ? std::nullopt
                                       : std::optional(entry->supportedLanguages.front());
    // Kokoro's voices come from the live mirror instead of the catalog entry, so no voice is
    // preselected until the first mirror has run.
    const std::vector<SpeechVoiceOption> &voices =
        modelID == SpeechModelDescriptor::kokoro().id ? m_kokoroVoices : entry->voiceOptions;
    preferences.selectedVoiceID = voices.empty() ? std::nullopt : std::optional(voices.front().id);
    preferences.voiceSettings = VoiceSettings::defaults();
    return preferences;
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
    // An injected rule wins outright; otherwise the model decides from the settings and the memory
    // in GB.
    return m_dependencies.prefersLowMemoryVariant
               ? m_dependencies.prefersLowMemoryVariant(descriptor)
               : descriptor.prefersLowMemoryVariant(m_settings, systemMemoryGB());
}

std::optional<QString>
SpeechEngineManager::effectiveRepository(const SpeechModelDescriptor &descriptor) const
{
    return prefersLowMemoryVariant(descriptor) ? descriptor.lowMemoryRepoID : descriptor.repoID;
}

// The list keeps a copy of the token for cancelGeneration to cancel, while the caller passes its
// own to the work. Pair each call with endGeneration, or the entry stays in the list.
CancellationToken SpeechEngineManager::beginGeneration()
{
    CancellationToken token;
    m_activeGenerations.push_back(token);
    return token;
}

void SpeechEngineManager::endGeneration(const CancellationToken &token)
{
    // Finds the entry by equality, so this relies on copies of a token comparing equal. A token
    // already removed is ignored.
    const auto found = std::find(m_activeGenerations.begin(), m_activeGenerations.end(), token);
    if (found != m_activeGenerations.end())
        m_activeGenerations.erase(found);
}

QCoro::Task<SpeechGenerationResult>
SpeechEngineManager::performGenerate(SpeechGenerationRequest request, FailureNotice notice)
{
    const std::optional<SpeechModelDescriptor> found = descriptor(request.modelID);
    if (!found)
        throw unknownModel(1);
    const SpeechModelDescriptor model = *found;
    // Both refusals are thrown before any state is touched, so they leave the last error and the
    // status line as they were and register no token.
    if (const std::optional<QString> refusal = model.memoryValidationMessage(systemMemoryGB()))
        throw managerError(5, *refusal);

    // Under any other notice the failure reaches the caller alone: the shared error is neither
    // cleared at the start nor set at the end.
    const bool shared = notice == FailureNotice::shared;
    if (shared)
        setLastErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("Generating with ") + model.displayName + kEllipsis);
    qCInfo(lcSpeechEngine, "Generating with %s: %lld characters", qPrintable(model.id),
           static_cast<long long>(graphemeCount(request.text)));
    const CancellationToken token = beginGeneration();
    QPointer<SpeechEngineManager> self(this);
    SpeechGenerationResult result;
    try {
        result = co_await m_run->generateOnce(std::move(request), model, token, notice);
    } catch (const std::exception &error) {
        // The manager's members may be touched only if it still exists. The exception is passed on
        // in either case, so the caller learns of the failure even when the manager is gone.
        if (self) {
            endGeneration(token);
            if (shared)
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

// Signals the registered tokens first, then tells the Kokoro service and the routed engines
// directly. Tokens are not removed here; performGenerate drops its own when it finishes or fails.
void SpeechEngineManager::cancelGeneration()
{
    for (const CancellationToken &token : m_activeGenerations)
        token.cancel();
    m_kokoroService->cancelGeneration();
    m_routes->cancelGenerations();
    setStatusMessage(QString());
}

SpeechEngineManager::ModelVariant
SpeechEngineManager::variantInUse(const SpeechModelDescriptor &descriptor) const
{
    // The rule is asked once, so the flag and the repository cannot disagree. With the flag set,
    // the repository is lowMemoryRepoID, even when that is empty.
    const bool lowMemory = prefersLowMemoryVariant(descriptor);
    return {.lowMemory = lowMemory,
            .repository = lowMemory ? descriptor.lowMemoryRepoID : descriptor.repoID,
            .estimatedDownloadBytes = m_installs->estimatedDownloadBytes(descriptor)};
}

QCoro::Task<SpeechGenerationResult> SpeechEngineManager::performGenerateChunked(
    std::vector<QString> chunks, SpeechGenerationRequest request, ProgressCallback onProgress,
    double interChunkPause, FailureNotice notice)
{
    // No token or status is set at this level; the run does the whole job, and its task is handed
    // back as it is.
    return m_run->performGenerateChunked(std::move(chunks), std::move(request),
                                         std::move(onProgress), interChunkPause, notice);
}

QCoro::Task<void> SpeechEngineManager::install(QString modelID,
                                               BridgeInstallProgressHandler progress)
{
    return m_installs->install(std::move(modelID), std::move(progress));
}

QCoro::Task<void> SpeechEngineManager::remove(QString modelID)
{
    return m_installs->remove(std::move(modelID));
}

void SpeechEngineManager::refreshInstallStates()
{
    m_installs->refreshInstallStates();
}

std::optional<QString> SpeechEngineManager::unavailableReason(const QString &modelID) const
{
    return m_installs->unavailableReason(modelID);
}

QCoro::Task<void> SpeechEngineManager::prepareBundledModel()
{
    setStatusMessage(QStringLiteral("Preparing Kokoro") + kEllipsis);
    QPointer<SpeechEngineManager> self(this);
    // Clears the status if loading throws. It is declared after the pointer it reads, so it is
    // destroyed first and the pointer is still valid when it runs.
    auto clearStatusOnFailure = qScopeGuard([&] {
        if (self)
            setStatusMessage(QString());
    });
    co_await m_kokoroService->loadModel();
    // Loading returned without throwing, so from here the status is set by the last line instead.
    clearStatusOnFailure.dismiss();
    if (!self)
        co_return;
    m_kokoroService->populateVoiceList();
    // Publishes voices and loaded state at once instead of waiting for the queued mirrors, so
    // whoever awaited this task sees them on return. The mirrors then find equal values and stay
    // silent.
    setKokoroVoices(m_nativeKokoro->voices());
    setBundledModelLoaded(m_kokoroService->isModelLoaded());
    setLastErrorMessage(std::nullopt);
    // Loading can return without the model being loaded; the status is then emptied, not set to
    // ready. This reads the field set two steps above, so the order matters.
    setStatusMessage(m_bundledModelLoaded ? QStringLiteral("Kokoro ready") : QString());
}

} // namespace quenla
