/*
 * Installs and removes speech models, works out which are complete on disk and prepares the
 * bundled Kokoro model. An install or remove call passes downloadableModel, then joinOrStart,
 * which lets one operation per model run and makes a second call of the same kind wait for it;
 * runInstall and runRemove then hand the work to the engine for the model's backend. State, status
 * and error text are written before and after that work, so after a wait the code checks that the
 * manager still exists before touching it. refreshInstallStates rebuilds the states from disk but
 * leaves models with a running operation alone.
 */
#include "engine/SpeechEngineManager.h"

#include "domain/SpeechStorage.h"
#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "foundation/Logging.h"
#include "reporting/AnalyticsService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace quenla {

namespace {

const QChar kEllipsis(0x2026);

// Rounds to the nearest whole second for the analytics parameters: 1499 ms gives "1" and 1500 ms
// gives "2".
QString elapsedSeconds(const QElapsedTimer &timer)
{
    return QString::number(std::llround(timer.elapsed() / 1000.0));
}

QString huggingFaceHome(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("huggingface"));
}

} // namespace

// An install or removal in flight; a second call for the same model waits for it.
struct SpeechEngineManager::ModelOperation {
    // Compared with the flag of a later call: an equal flag joins this operation, a different one
    // is refused.
    bool installing = true;
    // Finished by joinOrStart once the work has ended, with the exception if it failed; calls that
    // joined wait on its future.
    QPromise<void> promise;
};

// Catalog sizes are in units of 1024 × 1024 × 1024 bytes and a fraction of a byte is cut off, so
// 1.5 becomes 1610612736. A descriptor without a size for the chosen variant gives no estimate,
// not zero.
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

// Runs start unless the model already has an operation in m_modelOperations. One of the same kind
// is awaited and start is not called, so a joining install's progress handler gets no records; one
// of the other kind makes the call throw code 8. A failure of start goes to the joined calls
// through the promise and to this caller by rethrowing.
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
    // Registered before start runs, because a QCoro task runs at once up to its first wait, and a
    // call made from then on must find the entry.
    m_modelOperations[id] = operation;
    QPointer<SpeechEngineManager> self(this);
    // Takes the entry out before the promise finishes, so a caller woken by the promise who
    // installs or removes again starts a new operation instead of joining this ended one. The
    // comparison keeps it from erasing an entry that belongs to another operation.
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

// Sorts an id three ways: an unknown one throws code 1, a bundled model or one without a
// repository gives nullopt, which install and remove treat as nothing to do, and the rest give
// their descriptor.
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

// Both parameters are taken by value so that they live in the coroutine through its waits.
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
    // A report may come after the manager is gone, so the manager is updated only through self,
    // while the caller's handler gets the record either way.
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
            // An MLX install is followed by a health request; an empty answer, or one that is not
            // ok, marks the bridge as not running but does not fail the install.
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
        // The manager's fields are reset only if it still exists, but the analytics event is sent
        // and the error rethrown in both cases, so joinOrStart can hand it to the joined calls.
        if (self) {
            setInstallState(id, SpeechModelInstallState::failed);
            setInstallProgress(id, std::nullopt);
            setLastErrorMessage(userFacingDescription(error));
            setStatusMessage(QString());
        }
        const QString reason = AnalyticsService::failureReason(error);
        const bool cancelled = reason == QStringLiteral("cancelled");
        AnalyticsService::Parameters parameters{{"model", id},
                                                {"seconds", elapsedSeconds(started)}};
        // A cancelled download is tracked as model_download_cancelled with only the model and the
        // seconds; other errors are tracked as model_download_failed with the reason and, where
        // there is one, the detail.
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

// Works like runInstall without progress records or analytics: the state goes to removing and ends
// as notInstalled, or as failed with the error rethrown.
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
            setLastErrorMessage(userFacingDescription(error));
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

// A bridge model counts as installed only if its engine lists the id, it has a repository, and
// that repository's snapshot is complete in the bridge's Hugging Face folder; the engine's list
// alone is not enough.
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
        // An exception from the lookup or the checks counts as not installed, so that one Torch
        // model cannot stop refreshInstallStates midway through the catalog.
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

// Builds a fresh table for the whole catalog and swaps it in only if something differs, so an
// unchanged disk emits no signal. Kokoro is entered as bundled without a look at the disk and
// skipped in the loop, which would otherwise overwrite that entry.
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
    if (states == m_installStates)
        return;
    m_installStates = std::move(states);
    emit installStatesChanged();
}

QCoro::Task<void> SpeechEngineManager::prepareBundledModel()
{
    setStatusMessage(QStringLiteral("Preparing Kokoro") + kEllipsis);
    QPointer<SpeechEngineManager> self(this);
    // Covers an exception from loadModel, which would otherwise leave the preparing text standing.
    // It is dismissed once the load returns, as the lines below set the final status.
    auto clearStatusOnFailure = qScopeGuard([&] {
        if (self)
            setStatusMessage(QString());
    });
    co_await m_kokoroService->loadModel();
    clearStatusOnFailure.dismiss();
    if (!self)
        co_return;
    // A load that returns without leaving the model loaded ends with an empty status, not with the
    // ready text.
    m_kokoroService->populateVoiceList();
    setKokoroVoices(m_nativeKokoro->voices());
    setBundledModelLoaded(m_kokoroService->isModelLoaded());
    setLastErrorMessage(std::nullopt);
    setStatusMessage(m_bundledModelLoaded ? QStringLiteral("Kokoro ready") : QString());
}

} // namespace quenla
