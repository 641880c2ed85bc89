/*
 * Runs the installs and removals of speech models and publishes their progress and outcome through
 * the manager. A request is first resolved to a catalogue entry, then passes through a table of
 * running operations that allows one per model, and only then reaches the engine serving that
 * model's backend. Each operation is a coroutine that may outlive the manager, so a guarded
 * pointer to it is tested after a wait before any shared state is touched. A separate refresh
 * rebuilds all states from disk and leaves models with a running operation alone.
 */
#include "engine/SpeechModelInstalls.h"

#include "engine/SpeechEngineErrors.h"
#include "engine/SpeechEngineManager.h"
#include "reporting/AnalyticsService.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace quenla {

using namespace SpeechEngineErrors;

namespace {

// Whole seconds for analytics, rounded to the nearest: 1499 ms gives "1", 1500 ms gives "2".
QString elapsedSeconds(const QElapsedTimer &timer)
{
    return QString::number(std::llround(timer.elapsed() / 1000.0));
}

} // namespace

SpeechModelInstalls::SpeechModelInstalls(SpeechEngineManager &manager, SpeechEngineRoutes &routes)
    : m_manager(manager)
    , m_routes(routes)
{
}

SpeechModelInstalls::~SpeechModelInstalls() = default;

// An install or removal in flight; a second call for the same model waits for it.
struct SpeechModelInstalls::ModelOperation {
    // False for a removal. joinOrStart compares it with the kind asked to choose between joining
    // and refusing.
    bool installing = true;
    // Carries no value, only the end or the exception of the operation, to the calls that joined
    // it.
    QPromise<void> promise;
};

std::optional<qint64>
SpeechModelInstalls::estimatedDownloadBytes(const SpeechModelDescriptor &descriptor) const
{
    // The two sizes don't stand in for each other: when the low-memory variant is preferred and
    // has no size, the estimate is empty even if the standard size is known.
    const std::optional<double> size = m_manager.prefersLowMemoryVariant(descriptor)
                                           ? descriptor.lowMemoryDownloadSizeGB
                                           : descriptor.estimatedDownloadSizeGB;
    if (!size)
        return std::nullopt;
    // Sizes count 1024-based gigabytes, so 1.5 becomes 1610612736 bytes; a fraction of a byte is
    // dropped.
    return static_cast<qint64>(std::trunc(*size * 1073741824.0));
}

// The first call for a model registers an operation and runs start; a later one finds the entry
// and either waits on its future or throws. The start of a joining call is never run.
QCoro::Task<void> SpeechModelInstalls::joinOrStart(const SpeechModelDescriptor &descriptor,
                                                   bool installing,
                                                   std::function<QCoro::Task<void>()> start)
{
    const QString id = descriptor.id;
    // Nothing suspends between this lookup and the insertion below, so a second call on the same
    // thread can't slip in and start a twin operation.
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
    // Registered before start runs, so that calls arriving while it is suspended find the entry.
    m_modelOperations[id] = operation;
    // Becomes null when the manager is destroyed; the operation table is touched afterwards only
    // if it is still set.
    QPointer<SpeechEngineManager> self(&m_manager);
    auto finish = [this, self, id, operation] {
        if (self) {
            const auto found = m_modelOperations.find(id);
            // Only this operation's own entry is erased, not one that has since taken its place
            // under the same id.
            if (found != m_modelOperations.end() && found->second == operation)
                m_modelOperations.erase(found);
        }
    };
    try {
        co_await start();
    } catch (...) {
        // The entry goes before the promise finishes, so a waiter that wakes up and asks again
        // starts a new operation instead of joining the ended one.
        finish();
        // Must come before finish(), since a finished promise no longer accepts an exception.
        operation->promise.setException(std::current_exception());
        operation->promise.finish();
        // The promise serves the joined calls; the call that started the operation gets the same
        // exception from here.
        throw;
    }
    finish();
    operation->promise.finish();
}

std::optional<SpeechModelDescriptor>
SpeechModelInstalls::downloadableModel(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> found = m_manager.descriptor(modelID);
    // An unknown id is a caller's mistake, not a finished install.
    if (!found)
        throw QuenlaError(QStringLiteral("SpeechEngineManager"), 1,
                          QStringLiteral("Unknown speech model."));
    // An empty result makes install and remove return quietly, with no state changed and no
    // operation registered.
    if (found->isBundled || !m_manager.effectiveRepository(*found))
        return std::nullopt;
    return found;
}

// When an install of the model is already running, this call only waits for it and its progress
// handler is never called.
QCoro::Task<void> SpeechModelInstalls::install(QString modelID,
                                               BridgeInstallProgressHandler progress)
{
    const std::optional<SpeechModelDescriptor> found = downloadableModel(modelID);
    if (!found)
        co_return;
    const SpeechModelDescriptor model = *found;
    // A plain lambda, not a coroutine: runInstall takes its arguments by value, so the running
    // task doesn't depend on these captures.
    const std::function<QCoro::Task<void>()> start = [this, model, progress] {
        return runInstall(model, progress);
    };
    co_await joinOrStart(model, true, start);
}

// Publishes the installing state, awaits the backend's engine, then writes either the installed or
// the failed state. Exceptions are recorded and passed on, which lets joinOrStart share them with
// waiting calls.
QCoro::Task<void> SpeechModelInstalls::runInstall(SpeechModelDescriptor model,
                                                  BridgeInstallProgressHandler progress)
{
    const QString id = model.id;
    m_manager.setInstallState(id, SpeechModelInstallState::installing);
    m_manager.setStatusMessage(QStringLiteral("Installing ") + model.displayName + kEllipsis);
    BridgeInstallProgress starting;
    starting.status = QStringLiteral("starting");
    starting.percent = 0;
    starting.message = QStringLiteral("Starting installation") + kEllipsis;
    starting.downloadedBytes = 0;
    starting.totalBytes = estimatedDownloadBytes(model);
    m_manager.setInstallProgress(id, starting);

    QPointer<SpeechEngineManager> self(&m_manager);
    // Captures the guarded pointer rather than this, because an engine may report after the
    // manager is gone. The caller's own handler is still told in that case.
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
        // Has no engine to call, so control goes straight to the installed state.
        case SpeechBackendKind::nativeKokoro:
            break;
        case SpeechBackendKind::mlxBridge: {
            BridgeServerEngine &bridge = m_routes.mlxBridgeFor(model);
            co_await bridge.install(model, handler);
            // The manager may have been destroyed during the wait; going on would write through a
            // dangling reference.
            if (!self)
                co_return;
            const std::optional<BridgeHealthResponse> health = co_await bridge.health();
            if (!self)
                co_return;
            // No health answer counts as not running, just like an answer that isn't ok.
            m_manager.setBridgeRunning(health && health->ok);
            break;
        }
        case SpeechBackendKind::omniVoiceBridge:
            co_await m_routes.omniBridge().install(model, handler);
            break;
        case SpeechBackendKind::torchBridge:
            co_await m_routes.torchBridge(model).install(model, handler);
            break;
        case SpeechBackendKind::nativeFishS2:
            co_await m_routes.fishS2().install(model, handler);
            break;
        }
    } catch (const std::exception &error) {
        // Only the manager's state depends on it being alive; the analytics event below is sent
        // either way.
        if (self) {
            m_manager.setInstallState(id, SpeechModelInstallState::failed);
            m_manager.setInstallProgress(id, std::nullopt);
            m_manager.setLastErrorMessage(userFacingDescription(error), id);
            m_manager.setStatusMessage(QString());
        }
        const QString reason = AnalyticsService::failureReason(error);
        const bool cancelled = reason == QStringLiteral("cancelled");
        AnalyticsService::Parameters parameters{{"model", id},
                                                {"seconds", elapsedSeconds(started)}};
        // A cancelled download is tracked under its own event name with just the model and
        // seconds; reason and detail are added for real failures only.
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
    // Covers the backends above that don't test the pointer themselves after their wait.
    if (!self)
        co_return;
    m_manager.setInstallState(id, SpeechModelInstallState::installed);
    m_manager.setInstallProgress(id, std::nullopt);
    m_manager.setLastErrorMessage(std::nullopt);
    m_manager.setStatusMessage(model.displayName + QStringLiteral(" installed"));
    AnalyticsService::track(QStringLiteral("model_download_finished"),
                            {{"model", id}, {"seconds", elapsedSeconds(started)}});
}

QCoro::Task<void> SpeechModelInstalls::remove(QString modelID)
{
    const std::optional<SpeechModelDescriptor> found = downloadableModel(modelID);
    if (!found)
        co_return;
    const SpeechModelDescriptor model = *found;
    const std::function<QCoro::Task<void>()> start = [this, model] { return runRemove(model); };
    co_await joinOrStart(model, false, start);
}

// Follows the same course as runInstall, but reports no progress and tracks no analytics.
QCoro::Task<void> SpeechModelInstalls::runRemove(SpeechModelDescriptor model)
{
    const QString id = model.id;
    m_manager.setInstallState(id, SpeechModelInstallState::removing);
    // Drops any progress record left for this model, as a removal has none of its own.
    m_manager.setInstallProgress(id, std::nullopt);
    m_manager.setStatusMessage(QStringLiteral("Removing ") + model.displayName + kEllipsis);
    QPointer<SpeechEngineManager> self(&m_manager);
    try {
        switch (model.backendKind) {
        case SpeechBackendKind::nativeKokoro:
            break;
        case SpeechBackendKind::mlxBridge:
            co_await m_routes.mlxBridgeFor(model).remove(model);
            break;
        case SpeechBackendKind::omniVoiceBridge:
            co_await m_routes.omniBridge().remove(model);
            break;
        case SpeechBackendKind::torchBridge:
            co_await m_routes.torchBridge(model).remove(model);
            break;
        case SpeechBackendKind::nativeFishS2:
            co_await m_routes.fishS2().remove(model);
            break;
        }
    } catch (const std::exception &error) {
        if (self) {
            m_manager.setInstallState(id, SpeechModelInstallState::failed);
            m_manager.setLastErrorMessage(userFacingDescription(error), id);
            m_manager.setStatusMessage(QString());
        }
        throw;
    }
    if (!self)
        co_return;
    // Written before joinOrStart drops the operation's entry, so a refresh sees either the running
    // operation or its written outcome.
    m_manager.setInstallState(id, SpeechModelInstallState::notInstalled);
    m_manager.setLastErrorMessage(std::nullopt);
    m_manager.setStatusMessage(model.displayName + QStringLiteral(" removed"));
}

// Builds a complete new table and swaps it in only if something differs. A failed state doesn't
// survive this: with no operation running, the model becomes installed or notInstalled as the disk
// says.
void SpeechModelInstalls::refreshInstallStates()
{
    QHash<QString, SpeechModelInstallState> states;
    const QString kokoroID = SpeechModelDescriptor::kokoro().id;
    states.insert(kokoroID, SpeechModelInstallState::bundled);
    for (const SpeechModelDescriptor &model : m_manager.m_catalog) {
        // Already entered as bundled above; the disk check below would overwrite that.
        if (model.id == kokoroID)
            continue;
        // An install or removal under way keeps its state; its own ending writes the outcome.
        if (m_modelOperations.count(model.id)) {
            states.insert(model.id, m_manager.installState(model.id));
            continue;
        }
        states.insert(model.id, m_routes.isInstalledOnDisk(model)
                                    ? SpeechModelInstallState::installed
                                    : SpeechModelInstallState::notInstalled);
    }
    InstallRoads roads = m_manager.m_dependencies.installRoads();
    // Both must be unchanged to skip the signal, since the roads alone can change what
    // unavailableReason answers.
    if (states == m_manager.m_installStates && roads == m_manager.m_installRoads)
        return;
    m_manager.m_installStates = std::move(states);
    m_manager.m_installRoads = roads;
    emit m_manager.installStatesChanged();
}

// Gives a reason only for a known model that is notInstalled or failed. It uses the roads stored
// by the last refreshInstallStates, so a change in dependencies shows only after another refresh.
std::optional<QString> SpeechModelInstalls::unavailableReason(const QString &modelID) const
{
    const std::optional<SpeechModelDescriptor> model = m_manager.descriptor(modelID);
    if (!model)
        return std::nullopt;
    const SpeechModelInstallState state = m_manager.installState(modelID);
    if (state != SpeechModelInstallState::notInstalled && state != SpeechModelInstallState::failed)
        return std::nullopt;
    // The qualification is needed: unqualified, the name would find this member function instead
    // of the free one.
    return quenla::unavailableReason(*model, m_manager.m_installRoads);
}

} // namespace quenla
