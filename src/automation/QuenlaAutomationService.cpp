#include "automation/QuenlaAutomationService.h"

#include "automation/AutomationError.h"
#include "audio/AudioExportService.h"
#include "automation/SpoolFiles.h"
#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "domain/SettingsService.h"
#include "domain/SpeechLanguage.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

using Command = QuenlaAutomationCommand;
using State = QuenlaAutomationJobState;
namespace protocol = QuenlaAutomationProtocol;

namespace {

const QString kCancelledMessage = QStringLiteral("The operation was cancelled.");

std::optional<QuenlaAutomationRequest> decodeRequest(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    try {
        return decodeJsonData<QuenlaAutomationRequest>(*data);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QuenlaAutomationJobSnapshot> loadSnapshot(const QUuid &id)
{
    const std::optional<QByteArray> data = spool::readOwnFile(protocol::jobSnapshotPath(id));
    if (!data)
        return std::nullopt;
    try {
        return decodeJsonData<QuenlaAutomationJobSnapshot>(*data);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The job's snapshot as written: `updatedAt` is now before every write.
void writeSnapshot(QuenlaAutomationJobSnapshot &snapshot)
{
    snapshot.updatedAt = QDateTime::currentDateTimeUtc();
    protocol::writeAtomically(snapshot, protocol::jobSnapshotPath(snapshot.id));
}

void writeSnapshotIgnoringFailure(QuenlaAutomationJobSnapshot &snapshot)
{
    try {
        writeSnapshot(snapshot);
    } catch (const std::exception &) {
        // The next write of the same snapshot tries again.
    }
}

QuenlaAutomationJobSnapshot startSnapshot(const QuenlaAutomationRequest &request)
{
    QuenlaAutomationJobSnapshot snapshot;
    snapshot.schemaVersion = 1;
    snapshot.id = request.id;
    snapshot.requestID = request.id;
    snapshot.command = request.command;
    snapshot.state = State::running;
    snapshot.progress = 0;
    snapshot.message = QStringLiteral("Quenla is processing the request.");
    snapshot.createdAt = request.createdAt;
    snapshot.updatedAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

QString genderWord(SpeechVoiceGender gender)
{
    return rawValue(gender);
}

double installFraction(const BridgeInstallProgress &record)
{
    double fraction = 0;
    if (!record.totalBytes || *record.totalBytes < 1)
        fraction = record.percent / 100.0;
    else
        fraction = double(record.downloadedBytes.value_or(0)) / double(*record.totalBytes);
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

QStringList capabilityWords(const SpeechModelFeatures &features)
{
    QStringList words;
    if (features.supportsPresetVoices)
        words << QStringLiteral("preset-voices");
    if (features.supportsReferenceCloning)
        words << QStringLiteral("voice-cloning");
    if (features.supportsLanguageSelection)
        words << QStringLiteral("language-selection");
    if (features.supportsStyleInstruction)
        words << QStringLiteral("style-instructions");
    if (features.supportsVoiceDesign)
        words << QStringLiteral("voice-design");
    if (features.supportsSpeedControl)
        words << QStringLiteral("speed-control");
    return words;
}

// Awaits `work`, or gives up on it when `token` is cancelled first: then the work goes on by
// itself (an install carries on in the engine, where the window shows it) and CancellationError
// is thrown.
struct Race {
    spool::Wakeup wakeup;
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<void> drive(QCoro::Task<void> work, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(work);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done = true;
    emit race->wakeup.fired();
}

QCoro::Task<void> untilCancelled(QCoro::Task<void> work, CancellationToken token)
{
    auto race = std::make_shared<Race>();
    drive(std::move(work), race);
    if (!race->done) {
        const int hook = race->wakeup.fireWhenCancelled(token);
        while (!race->done && !token.isCancelled())
            co_await qCoro(&race->wakeup, &spool::Wakeup::fired);
        token.removeCallback(hook);
    }
    if (!race->done)
        throw CancellationError();
    if (race->error)
        std::rethrow_exception(race->error);
}

bool isCancellation(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return true;
    const auto *automation = dynamic_cast<const AutomationError *>(&error);
    return automation && automation->kind() == AutomationError::Kind::cancelled;
}

} // namespace

QuenlaAutomationService::QuenlaAutomationService(AutomationEngine &engine,
                                                 SettingsService &settings,
                                                 std::function<bool()> setupComplete, Timing timing,
                                                 QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_settings(settings)
    , m_setupComplete(std::move(setupComplete))
    , m_timing(timing)
{
    m_clock.start();
}

QuenlaAutomationService::QuenlaAutomationService(AutomationEngine &engine,
                                                 SettingsService &settings,
                                                 std::function<bool()> setupComplete,
                                                 QObject *parent)
    : QuenlaAutomationService(engine, settings, std::move(setupComplete), Timing{}, parent)
{
}

QuenlaAutomationService::~QuenlaAutomationService()
{
    m_tasks.cancelAll();
    releaseLock();
}

bool QuenlaAutomationService::takeLock()
{
    if (m_lockFd >= 0)
        return true;
    m_lockFd = spool::takeLock(protocol::serviceLockPath());
    if (m_lockFd >= 0)
        emit servingChanged();
    return m_lockFd >= 0;
}

void QuenlaAutomationService::releaseLock()
{
    if (m_lockFd < 0)
        return;
    spool::releaseLock(m_lockFd);
    m_lockFd = -1;
    emit servingChanged();
}

QCoro::Task<bool> QuenlaAutomationService::pause(std::chrono::milliseconds duration,
                                                 CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    spool::Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &wakeup, &spool::Wakeup::fired);
    const int hook = wakeup.fireWhenCancelled(token);
    timer.start(duration);
    co_await qCoro(&wakeup, &spool::Wakeup::fired);
    token.removeCallback(hook);
    co_return !token.isCancelled();
}

QCoro::Task<void> QuenlaAutomationService::run(CancellationToken token)
{
    QPointer<QuenlaAutomationService> self(this);
    try {
        protocol::createDirectories();
    } catch (const std::exception &) {
        co_return;
    }
    // A second service on the same spool would fail the first one's running request as
    // interrupted: it waits until the lock is free instead.
    while (!takeLock()) {
        const bool slept = co_await pause(m_timing.lockRetry, token);
        if (!self || !slept)
            co_return;
    }
    try {
        recoverInterruptedRequests();
    } catch (const std::exception &) {
        releaseLock();
        co_return;
    }

    while (!token.isCancelled()) {
        bool progressed = false;
        if (const std::optional<QString> next = nextRequestURL(!m_longJobActive)) {
            const std::optional<QuenlaAutomationRequest> request =
                decodeRequest(spool::readOwnFile(*next));
            if (!request) {
                if (spool::removeFile(*next))
                    progressed = true;
                else
                    holdStuckFile(*next);
            } else if (isLongRunning(request->command)) {
                // Marked before the task starts: a job that ends before its first suspension
                // clears the mark itself.
                m_longJobActive = true;
                const QString path = *next;
                m_tasks.start(Slot::operation, [this, path](CancellationToken jobToken) {
                    return runLongJob(path, jobToken);
                });
                progressed = true;
            } else {
                QCoro::Task<Outcome> processing = process(*next, token);
                const Outcome outcome = co_await std::move(processing);
                if (!self)
                    co_return;
                if (outcome == Outcome::notClaimed)
                    holdStuckFile(*next);
                else
                    progressed = true;
            }
        }
        if (!progressed) {
            emit idle();
            const bool slept = co_await pause(m_timing.idlePause, token);
            if (!self)
                co_return;
            if (!slept)
                break;
        }
    }

    m_tasks.cancel(Slot::operation);
    m_engine.cancelGeneration();
    // The lock stays taken until the long job has written its final snapshot, so that no other
    // service can take that job for an interrupted one.
    while (m_longJobActive) {
        co_await qCoro(this, &QuenlaAutomationService::longJobFinished);
        if (!self)
            co_return;
    }
    releaseLock();
}

QCoro::Task<void> QuenlaAutomationService::runLongJob(QString requestPath,
                                                      CancellationToken jobToken)
{
    QPointer<QuenlaAutomationService> self(this);
    QCoro::Task<Outcome> processing = process(requestPath, jobToken);
    const Outcome outcome = co_await std::move(processing);
    if (!self)
        co_return;
    if (outcome == Outcome::notClaimed)
        holdStuckFile(requestPath);
    m_longJobActive = false;
    emit longJobFinished();
}

void QuenlaAutomationService::holdStuckFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (const spool::Entry &entry : spool::listRequestFiles(folder)) {
        if (entry.path == path) {
            m_stuckUntil.insert({entry.device, entry.inode, entry.modifiedNs},
                                m_clock.elapsed() + m_timing.stuckFileHold.count());
            return;
        }
    }
}

void QuenlaAutomationService::recoverInterruptedRequests()
{
    const QString folder = protocol::processingDirectory();
    if (!QFileInfo(folder).isDir())
        throw QuenlaAutomationFileError(QStringLiteral("%1 could not be listed.").arg(folder), {});
    for (const spool::Entry &entry : spool::listRequestFiles(folder)) {
        const std::optional<QuenlaAutomationRequest> request =
            decodeRequest(spool::readOwnFile(entry.path));
        if (!request) {
            spool::removeFile(entry.path);
            continue;
        }
        std::optional<QuenlaAutomationJobSnapshot> stored = loadSnapshot(request->id);
        // A job that had written its final snapshot when the earlier run stopped ended as it
        // says; only its request file was left behind.
        if (stored && isFinal(stored->state)) {
            spool::removeFile(entry.path);
            continue;
        }
        QuenlaAutomationJobSnapshot snapshot;
        if (stored) {
            snapshot = *stored;
        } else {
            snapshot = startSnapshot(*request);
            snapshot.message = QStringLiteral("The operation was interrupted.");
        }
        snapshot.state = State::failed;
        snapshot.message = QStringLiteral("The operation was interrupted when Quenla stopped.");
        snapshot.error = QStringLiteral("The previous Quenla process ended before this operation "
                                        "completed. Start a new job to retry.");
        try {
            writeSnapshot(snapshot);
        } catch (const std::exception &) {
            spool::removeFile(entry.path);
            throw;
        }
        spool::removeFile(entry.path);
    }
}

std::optional<QString> QuenlaAutomationService::nextRequestURL(bool includeLongRunning)
{
    const qint64 now = m_clock.elapsed();
    m_stuckUntil.removeIf([now](const auto &item) { return item.value() <= now; });
    for (const spool::Entry &entry : spool::listRequestFiles(protocol::requestsDirectory())) {
        if (m_stuckUntil.contains({entry.device, entry.inode, entry.modifiedNs}))
            continue;
        if (includeLongRunning)
            return entry.path;
        const std::optional<QuenlaAutomationRequest> request =
            decodeRequest(spool::readOwnFile(entry.path));
        if (request && !isLongRunning(request->command))
            return entry.path;
    }
    return std::nullopt;
}

QCoro::Task<QuenlaAutomationService::Outcome>
QuenlaAutomationService::process(QString requestPath, CancellationToken jobToken)
{
    QPointer<QuenlaAutomationService> self(this);
    const QString claimed =
        protocol::processingDirectory() + u'/' + QFileInfo(requestPath).fileName();
    if (!spool::moveWithoutReplacing(requestPath, claimed))
        co_return Outcome::notClaimed;
    const std::optional<QuenlaAutomationRequest> decoded =
        decodeRequest(spool::readOwnFile(claimed));
    if (!decoded) {
        spool::removeFile(claimed);
        co_return Outcome::handled;
    }
    const QuenlaAutomationRequest request = *decoded;
    QuenlaAutomationJobSnapshot snapshot = startSnapshot(request);
    writeSnapshotIgnoringFailure(snapshot);

    const bool longRunning = isLongRunning(request.command);
    if (longRunning) {
        const QUuid id = request.id;
        m_tasks.start(Slot::watcher, [this, id, jobToken](CancellationToken watcherToken) {
            return watchForCancellation(id, jobToken, watcherToken);
        });
    }

    std::exception_ptr failure;
    try {
        QCoro::Task<bool> performing = perform(request, snapshot, jobToken);
        const bool engineCallReturned = co_await std::move(performing);
        if (!self)
            co_return Outcome::handled;
        // An install or removal that has returned is done, and no install can be undone: a
        // marker that comes after it changes nothing.
        if (!engineCallReturned)
            throwIfCancelled(request.id);
        snapshot.state = State::succeeded;
        snapshot.progress = 1;
        snapshot.message = completionMessage(snapshot);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::handled;

    if (failure) {
        bool cancelled = spool::exists(protocol::cancellationMarkerPath(request.id));
        QString description;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            cancelled = cancelled || isCancellation(error);
            description = userFacingDescription(error);
        } catch (...) {
            description = QStringLiteral("The request failed.");
        }
        if (cancelled) {
            restoreLatestProgress(snapshot);
            snapshot.state = State::cancelled;
            snapshot.message = kCancelledMessage;
            snapshot.error.reset();
        } else {
            snapshot.state = State::failed;
            snapshot.message = QStringLiteral("The request failed.");
            snapshot.error = description;
        }
    }

    spool::removeFile(protocol::cancellationMarkerPath(request.id));
    writeSnapshotIgnoringFailure(snapshot);
    if (longRunning)
        m_tasks.cancel(Slot::watcher);
    spool::removeFile(claimed);
    emit jobFinished(request.id);
    co_return Outcome::handled;
}

QCoro::Task<bool> QuenlaAutomationService::perform(const QuenlaAutomationRequest &request,
                                                   QuenlaAutomationJobSnapshot &snapshot,
                                                   CancellationToken jobToken)
{
    if (request.command == Command::status) {
        snapshot.status = automationStatus();
        co_return false;
    }
    requireAutomationReady();
    switch (request.command) {
    case Command::status:
        break;
    case Command::models:
        snapshot.models = modelList();
        break;
    case Command::voices:
        snapshot.voices = voiceList(request.modelID.value_or(m_settings.settings().defaultModelID));
        break;
    case Command::setDefaultModel: {
        const SpeechModelDescriptor model = requireModel(request.modelID);
        if (!isInstalled(model.id))
            throw AutomationError::invalidRequest(
                model.displayName +
                QStringLiteral(
                    " is not installed. Install it before making it the default model."));
        m_settings.update([&](AppSettings &settings) { settings.defaultModelID = model.id; });
        if (!m_settings.settings().modelPreferences.contains(model.id)) {
            const SpeechModelPreferences preferences = m_engine.defaultPreferences(model.id);
            m_settings.update(
                [&](AppSettings &settings) { settings.modelPreferences[model.id] = preferences; });
        }
        snapshot.status = automationStatus();
        snapshot.message = model.displayName + QStringLiteral(" is now the default model.");
        break;
    }
    case Command::installModel: {
        const SpeechModelDescriptor model = requireModel(request.modelID);
        if (isShipped(model))
            throw AutomationError::invalidRequest(
                model.displayName +
                QStringLiteral(" is bundled with Quenla and does not need to be downloaded."));
        if (isInstalled(model.id)) {
            snapshot.message = model.displayName + QStringLiteral(" is already installed.");
            snapshot.models = modelEntries(model.id);
            break;
        }
        snapshot.message = QStringLiteral("Installing %1…").arg(model.displayName);
        writeSnapshot(snapshot);
        // Progress records land in snapshots of their own, from a copy of the one just written;
        // the job's own snapshot stays as it is until the install ends.
        auto copy = std::make_shared<QuenlaAutomationJobSnapshot>(snapshot);
        QPointer<QuenlaAutomationService> self(this);
        const QString modelID = model.id;
        BridgeInstallProgressHandler handler = [self, copy,
                                                modelID](const BridgeInstallProgress &record) {
            if (!self)
                return;
            copy->state = State::running;
            copy->progress = installFraction(record);
            copy->message = record.message;
            copy->models = self->modelEntries(modelID);
            writeSnapshotIgnoringFailure(*copy);
        };
        QCoro::Task<void> installing = m_engine.install(model.id, std::move(handler));
        QCoro::Task<void> waiting = untilCancelled(std::move(installing), jobToken);
        co_await std::move(waiting);
        snapshot.message = model.displayName + QStringLiteral(" installed.");
        snapshot.models = modelEntries(model.id);
        co_return true;
    }
    case Command::removeModel: {
        const SpeechModelDescriptor model = requireModel(request.modelID);
        if (request.confirmation != true)
            throw AutomationError::invalidRequest(
                QStringLiteral("Removing a model deletes its downloaded files. Call again with "
                               "confirm set to true."));
        if (isShipped(model))
            throw AutomationError::invalidRequest(
                model.displayName +
                QStringLiteral(" is bundled with Quenla and cannot be removed."));
        if (m_settings.settings().defaultModelID == model.id)
            throw AutomationError::invalidRequest(
                model.displayName + QStringLiteral(" is the default model. Select another default "
                                                   "model before removing it."));
        snapshot.message = QStringLiteral("Removing %1…").arg(model.displayName);
        writeSnapshot(snapshot);
        QCoro::Task<void> removing = m_engine.remove(model.id);
        QCoro::Task<void> waiting = untilCancelled(std::move(removing), jobToken);
        co_await std::move(waiting);
        snapshot.message = model.displayName + QStringLiteral(" removed.");
        snapshot.models = modelEntries(model.id);
        co_return true;
    }
    case Command::generate: {
        QuenlaAutomationBatchItem item;
        item.text = request.text;
        item.inputPath = request.inputPath;
        item.outputPath = request.outputPath.value_or(QString());
        item.modelID = request.modelID;
        item.voiceID = request.voiceID;
        item.referenceProfileID = request.referenceProfileID;
        item.language = request.language;
        item.styleInstruction = request.styleInstruction;
        item.voiceDesignPrompt = request.voiceDesignPrompt;
        item.speed = request.speed;
        item.force = request.force;
        QCoro::Task<QuenlaAutomationArtifact> generating = generate(item, request, snapshot);
        QuenlaAutomationArtifact artifact = co_await std::move(generating);
        snapshot.artifacts = {std::move(artifact)};
        break;
    }
    case Command::batch: {
        const std::vector<QuenlaAutomationBatchItem> items =
            request.batchItems.value_or(std::vector<QuenlaAutomationBatchItem>{});
        if (items.empty())
            throw AutomationError::invalidRequest(QStringLiteral("The batch contains no items."));
        QPointer<QuenlaAutomationService> self(this);
        for (size_t i = 0; i < items.size(); ++i) {
            throwIfCancelled(request.id);
            snapshot.message =
                QStringLiteral("Generating item %1 of %2…").arg(i + 1).arg(items.size());
            snapshot.progress = double(i) / double(items.size());
            writeSnapshot(snapshot);
            QCoro::Task<QuenlaAutomationArtifact> generating =
                generate(items[i], request, snapshot);
            QuenlaAutomationArtifact artifact = co_await std::move(generating);
            if (!self)
                co_return false;
            snapshot.artifacts.push_back(std::move(artifact));
        }
        break;
    }
    }
    co_return false;
}

QCoro::Task<void> QuenlaAutomationService::watchForCancellation(QUuid requestID,
                                                                CancellationToken jobToken,
                                                                CancellationToken watcherToken)
{
    QPointer<QuenlaAutomationService> self(this);
    const QString marker = protocol::cancellationMarkerPath(requestID);
    while (!watcherToken.isCancelled()) {
        if (spool::exists(marker)) {
            m_engine.cancelGeneration();
            jobToken.cancel();
            co_return;
        }
        const bool slept = co_await pause(m_timing.cancellationPoll, watcherToken);
        if (!self || !slept)
            co_return;
    }
}

void QuenlaAutomationService::throwIfCancelled(const QUuid &requestID) const
{
    if (spool::exists(protocol::cancellationMarkerPath(requestID)))
        throw AutomationError::cancelled();
}

void QuenlaAutomationService::restoreLatestProgress(QuenlaAutomationJobSnapshot &snapshot) const
{
    const std::optional<QuenlaAutomationJobSnapshot> stored = loadSnapshot(snapshot.id);
    if (!stored)
        return;
    // The stored date has whole seconds: a progress record written within the second of the
    // job's own last write still counts as the newer one.
    if (stored->updatedAt.toSecsSinceEpoch() < snapshot.updatedAt.toSecsSinceEpoch())
        return;
    snapshot.progress = stored->progress;
    snapshot.artifacts = stored->artifacts;
    if (stored->models) {
        const std::vector<QuenlaAutomationModel> current = modelList();
        std::vector<QuenlaAutomationModel> merged = *stored->models;
        for (QuenlaAutomationModel &entry : merged) {
            const auto found = std::find_if(current.begin(), current.end(), [&](const auto &model) {
                return model.id == entry.id;
            });
            if (found != current.end()) {
                entry.installationState = found->installationState;
                entry.isDefault = found->isDefault;
            }
        }
        snapshot.models = std::move(merged);
    }
}

QString QuenlaAutomationService::completionMessage(const QuenlaAutomationJobSnapshot &snapshot)
{
    switch (snapshot.command) {
    case Command::status:
        return QStringLiteral("Quenla status is ready.");
    case Command::models:
        return QStringLiteral("Model list is ready.");
    case Command::voices:
        return QStringLiteral("Voice list is ready.");
    case Command::installModel:
    case Command::removeModel:
    case Command::setDefaultModel:
        return snapshot.message;
    case Command::generate:
    case Command::batch:
        if (snapshot.artifacts.size() == 1)
            return QStringLiteral("Audio created.");
        return QStringLiteral("Created %1 audio files.").arg(snapshot.artifacts.size());
    }
    return snapshot.message;
}

QuenlaAutomationStatus QuenlaAutomationService::automationStatus() const
{
    QuenlaAutomationStatus status;
    status.appRunning = true;
    status.setupComplete = m_setupComplete && m_setupComplete();
    status.automationEnabled = m_settings.settings().automationEnabled;
    status.defaultModelID = m_settings.settings().defaultModelID;
    const QString version = QCoreApplication::applicationVersion();
    status.appVersion = version.isEmpty() ? QStringLiteral("unknown") : version;
    return status;
}

void QuenlaAutomationService::requireAutomationReady() const
{
    if (!(m_setupComplete && m_setupComplete()))
        throw AutomationError::notReady(
            QStringLiteral("Finish Quenla setup before using automation."));
    if (!m_settings.settings().automationEnabled)
        throw AutomationError::notReady(
            QStringLiteral("Automation is disabled. Enable it in Quenla Settings > Automation."));
}

std::vector<QuenlaAutomationModel> QuenlaAutomationService::modelList() const
{
    std::vector<QuenlaAutomationModel> models;
    const auto &states = m_engine.installStates();
    const QString defaultID = m_settings.settings().defaultModelID;
    for (const SpeechModelDescriptor &descriptor : m_engine.catalog()) {
        QuenlaAutomationModel model;
        model.id = descriptor.id;
        model.name = descriptor.displayName;
        model.description = descriptor.shortDescription;
        const auto state = states.constFind(descriptor.id);
        model.installationState =
            rawValue(state == states.constEnd() ? SpeechModelInstallState::notInstalled : *state);
        for (SpeechLanguage language : descriptor.supportedLanguages)
            model.languages << displayName(language);
        model.capabilities = capabilityWords(descriptor.features);
        model.isDefault = descriptor.id == defaultID;
        model.estimatedDownloadBytes = m_engine.estimatedDownloadBytes(descriptor);
        if (const std::optional<BridgeInstallProgress> progress =
                m_engine.installProgress(descriptor.id)) {
            model.installProgress = installFraction(*progress);
            model.installMessage = progress->message;
        }
        models.push_back(std::move(model));
    }
    return models;
}

std::vector<QuenlaAutomationModel>
QuenlaAutomationService::modelEntries(const QString &modelID) const
{
    std::vector<QuenlaAutomationModel> entries = modelList();
    std::erase_if(entries, [&](const QuenlaAutomationModel &model) { return model.id != modelID; });
    return entries;
}

std::vector<QuenlaAutomationVoice> QuenlaAutomationService::voiceList(const QString &modelID) const
{
    std::vector<QuenlaAutomationVoice> voices;
    const std::optional<SpeechModelDescriptor> model = m_engine.descriptor(modelID);
    std::vector<SpeechVoiceOption> presets;
    if (modelID == QLatin1String("kokoro"))
        presets = m_engine.kokoroVoices();
    else if (model)
        presets = model->voiceOptions;
    for (const SpeechVoiceOption &option : presets) {
        QuenlaAutomationVoice voice;
        voice.id = option.id;
        voice.name = option.name;
        voice.description = option.description;
        voice.gender = genderWord(option.gender);
        if (option.language)
            voice.language = displayName(*option.language);
        voice.kind = QStringLiteral("preset");
        voices.push_back(std::move(voice));
    }
    if (model && model->features.supportsReferenceCloning) {
        for (const ReferenceVoiceProfile &profile : m_engine.referenceProfiles()) {
            QuenlaAutomationVoice voice;
            voice.id = uuidText(profile.id);
            voice.name = profile.name;
            voice.description = profile.traits.description;
            voice.gender = genderWord(profile.traits.gender);
            if (!profile.preferredLanguages.empty())
                voice.language = displayName(profile.preferredLanguages.front());
            voice.kind = QStringLiteral("reference-profile");
            voices.push_back(std::move(voice));
        }
    }
    return voices;
}

SpeechModelDescriptor
QuenlaAutomationService::requireModel(const std::optional<QString> &modelID) const
{
    const QString trimmed = modelID.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw AutomationError::invalidRequest(
            QStringLiteral("A model_id is required. Call quenla_list_models to see valid IDs."));
    if (std::optional<SpeechModelDescriptor> model = m_engine.descriptor(trimmed))
        return *model;
    throw AutomationError::invalidRequest(
        QStringLiteral("Unknown model '%1'. Call quenla_list_models to see valid IDs.")
            .arg(trimmed));
}

bool QuenlaAutomationService::isInstalled(const QString &modelID) const
{
    const auto &states = m_engine.installStates();
    const auto state = states.constFind(modelID);
    return state != states.constEnd() && (*state == SpeechModelInstallState::bundled ||
                                          *state == SpeechModelInstallState::installed);
}

bool QuenlaAutomationService::isShipped(const SpeechModelDescriptor &model) const
{
    return model.isBundled || !m_engine.repositoryInUse(model);
}

} // namespace quenla

namespace quenla {

namespace {

// Only a regular file of at most 16 MiB, and only UTF-8: a FIFO or a device named as the input
// would otherwise never end, and bytes of another encoding would be spoken as replacement marks.
QString readInputText(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw QuenlaError(QStringLiteral("AutomationInput"), 1,
                          QStringLiteral("The input file %1 could not be read.").arg(path));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw QuenlaError(QStringLiteral("AutomationInput"), 2,
                          QStringLiteral("The input %1 is not a regular file.").arg(path));
    }
    ::close(fd);
    if (info.st_size > spool::kMaximumFileSize)
        throw QuenlaError(QStringLiteral("AutomationInput"), 3,
                          QStringLiteral("The input file %1 is larger than 16 MiB.").arg(path));
    const std::optional<QByteArray> data = spool::readRegularFile(path);
    if (!data)
        throw QuenlaError(QStringLiteral("AutomationInput"), 1,
                          QStringLiteral("The input file %1 could not be read.").arg(path));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        throw QuenlaError(QStringLiteral("AutomationInput"), 4,
                          QStringLiteral("The input file %1 is not UTF-8 text.").arg(path));
    return text;
}

// The path with every link in it resolved, as the kernel would follow them, and the first part
// that does not exist and all after it appended as they stand (what std::filesystem's
// weakly_canonical does, except that a link whose target is missing is followed too: its target
// is where a file made through it would land). `path` is absolute.
QString resolveLinks(const QString &path)
{
    std::vector<QString> rest;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        rest.push_back(part);
    std::reverse(rest.begin(), rest.end());
    QString resolved;
    bool missing = false;
    int links = 0;
    while (!rest.empty()) {
        const QString part = rest.back();
        rest.pop_back();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString next = resolved + u'/' + part;
        struct stat info {};
        if (missing || ::lstat(QFile::encodeName(next).constData(), &info) != 0) {
            missing = true;
            resolved = next;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = next;
            continue;
        }
        std::error_code error;
        const QString target = QFile::decodeName(
            std::filesystem::read_symlink(QFile::encodeName(next).toStdString(), error)
                .string()
                .c_str());
        // As many as the kernel follows: a loop resolves to nothing that could be opened.
        if (++links > 40 || error || target.isEmpty())
            throw AutomationError::invalidRequest(
                QStringLiteral("The path %1 cannot be resolved.").arg(path));
        if (target.startsWith(u'/'))
            resolved.clear();
        const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            rest.push_back(*it);
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

template <class T>
std::optional<T> either(const std::optional<T> &first, const std::optional<T> &second)
{
    return first ? first : second;
}

} // namespace

QString QuenlaAutomationService::resolvePath(const QString &path,
                                             const std::optional<QString> &rootPath,
                                             QuenlaAutomationClient client, bool output)
{
    if (path.isEmpty())
        throw AutomationError::invalidRequest(output
                                                  ? QStringLiteral("An output path is required.")
                                                  : QStringLiteral("An input path is required."));
    QString expanded = path;
    if (expanded == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    const QString root = resolveLinks(
        QDir(QDir::currentPath()).absoluteFilePath(rootPath.value_or(QDir::currentPath())));
    const QString location = expanded.startsWith(u'/') ? expanded : root + u'/' + expanded;
    QString resolved;
    if (output) {
        const QFileInfo info(location);
        // The folder's links are resolved, also through parts that do not exist yet; a link
        // at the destination itself is not followed.
        resolved = resolveLinks(info.path()) + u'/' + info.fileName();
        resolved.replace(QStringLiteral("//"), QStringLiteral("/"));
    } else {
        resolved = resolveLinks(location);
    }
    if (client == QuenlaAutomationClient::mcp) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (resolved != root && !resolved.startsWith(prefix))
            throw AutomationError::invalidRequest(
                QStringLiteral("MCP file access is limited to its current workspace."));
    }
    return resolved;
}

std::optional<SpeechLanguage>
QuenlaAutomationService::parseLanguage(const std::optional<QString> &language,
                                       const SpeechModelDescriptor &model)
{
    const QString trimmed = language.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<SpeechLanguage> found;
    for (SpeechLanguage candidate : allCases<SpeechLanguage>()) {
        if (trimmed.compare(rawValue(candidate), Qt::CaseInsensitive) == 0 ||
            trimmed.compare(displayName(candidate), Qt::CaseInsensitive) == 0 ||
            trimmed.compare(shortName(candidate), Qt::CaseInsensitive) == 0) {
            found = candidate;
            break;
        }
    }
    if (!found)
        throw AutomationError::invalidRequest(
            QStringLiteral("Unknown language '%1'.").arg(trimmed));
    const auto &supported = model.supportedLanguages;
    if (!supported.empty() &&
        std::find(supported.begin(), supported.end(), *found) == supported.end())
        throw AutomationError::invalidRequest(
            QStringLiteral("%1 does not support %2.").arg(model.displayName, displayName(*found)));
    return found;
}

QCoro::Task<QuenlaAutomationArtifact>
QuenlaAutomationService::generate(QuenlaAutomationBatchItem item, QuenlaAutomationRequest request,
                                  QuenlaAutomationJobSnapshot &snapshot)
{
    QPointer<QuenlaAutomationService> self(this);
    throwIfCancelled(request.id);
    const QString destination =
        resolvePath(item.outputPath, request.clientRootPath, request.client, true);
    const bool replace = item.force.value_or(request.force);
    if (!replace && spool::exists(destination))
        throw AutomationError::outputExists(destination);

    QString text;
    const QString inline_ = item.text.value_or(QString()).trimmed();
    if (!inline_.isEmpty()) {
        text = inline_;
    } else {
        if (!item.inputPath)
            throw AutomationError::invalidRequest(QStringLiteral("Provide text or an input file."));
        const QString input =
            resolvePath(*item.inputPath, request.clientRootPath, request.client, false);
        // Named first: GCC destroys the temporaries of a throwing co_await expression twice.
        QCoro::Task<QString> reading = runInBackground([input] { return readInputText(input); });
        text = co_await std::move(reading);
        if (!self)
            throw CancellationError();
    }
    if (text.trimmed().isEmpty())
        throw AutomationError::invalidRequest(QStringLiteral("The input text is empty."));

    const QString modelID =
        either(item.modelID, request.modelID).value_or(m_settings.settings().defaultModelID);
    const std::optional<SpeechModelDescriptor> model = m_engine.descriptor(modelID);
    if (!model)
        throw AutomationError::invalidRequest(
            QStringLiteral("Unknown model '%1'. Run 'quenla models' to list model IDs.")
                .arg(modelID));
    if (!isInstalled(model->id))
        throw AutomationError::invalidRequest(
            model->displayName +
            QStringLiteral(" is not installed. Install it in Quenla Settings > Models."));
    const auto &stored = m_settings.settings().modelPreferences;
    const auto storedPreferences = stored.find(model->id);
    SpeechModelPreferences preferences = storedPreferences != stored.end()
                                             ? storedPreferences->second
                                             : m_engine.defaultPreferences(model->id);
    if (const std::optional<double> speed = either(item.speed, request.speed))
        preferences.voiceSettings.pacing = float(std::clamp(*speed, 0.5, 2.0));
    std::optional<SpeechLanguage> language =
        parseLanguage(either(item.language, request.language), *model);
    if (!language)
        language = preferences.selectedLanguage;
    const bool cloning = model->features.supportsReferenceCloning;
    const std::optional<QUuid> profileID =
        either(item.referenceProfileID, request.referenceProfileID);
    if (profileID) {
        if (!cloning)
            throw AutomationError::invalidRequest(
                model->displayName + QStringLiteral(" does not support saved reference voices."));
        if (!m_engine.profile(*profileID))
            throw AutomationError::invalidRequest(
                QStringLiteral("Unknown reference voice '%1'. Run 'quenla voices --model %2' to "
                               "refresh saved voice IDs.")
                    .arg(uuidText(*profileID), modelID));
    }
    const std::optional<QString> designPrompt =
        either(item.voiceDesignPrompt, request.voiceDesignPrompt);

    SpeechGenerationRequest engineRequest;
    engineRequest.text = text;
    engineRequest.modelID = modelID;
    engineRequest.voiceID =
        either(either(item.voiceID, request.voiceID), preferences.selectedVoiceID);
    engineRequest.referenceProfileID = profileID;
    if (!profileID && !(designPrompt && !designPrompt->trimmed().isEmpty()) && cloning &&
        preferences.selectedReferenceProfileID &&
        m_engine.profile(*preferences.selectedReferenceProfileID))
        engineRequest.referenceProfileID = preferences.selectedReferenceProfileID;
    engineRequest.language = language;
    engineRequest.styleInstruction = either(item.styleInstruction, request.styleInstruction)
                                         .value_or(preferences.styleInstruction);
    engineRequest.voiceDesignPrompt =
        designPrompt.value_or(cloning ? QString() : preferences.voiceDesignPrompt);
    engineRequest.voiceSettings = preferences.voiceSettings;
    engineRequest.omniVoiceLanguageCode = preferences.selectedOmniVoiceLanguageCode;

    const QFileInfo target(destination);
    if (!QDir().mkpath(target.absolutePath()))
        throw QuenlaError(
            QStringLiteral("AutomationOutput"), 1,
            QStringLiteral("The folder %1 could not be created.").arg(target.absolutePath()));
    // A link made in the output's folder meanwhile must not lead an agent out of its workspace.
    const auto recheck = [&] {
        if (request.client == QuenlaAutomationClient::mcp)
            resolvePath(item.outputPath, request.clientRootPath, request.client, true);
    };
    recheck();
    const QString format = target.suffix().toLower();
    if (format != QLatin1String("wav") && format != QLatin1String("m4a"))
        throw AutomationError::invalidRequest(QStringLiteral("Output must end in .wav or .m4a."));
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              u'.' + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp.") +
                              format;
    const auto removeTemporary = qScopeGuard([temporary] { QFile::remove(temporary); });

    snapshot.message = QStringLiteral("Generating with %1…").arg(model->displayName);
    writeSnapshot(snapshot);

    SpeechGenerationResult result;
    try {
        QCoro::Task<SpeechGenerationResult> generating = m_engine.performGenerate(engineRequest);
        result = co_await std::move(generating);
    } catch (...) {
        if (self && spool::exists(protocol::cancellationMarkerPath(request.id)))
            throw AutomationError::cancelled();
        throw;
    }
    if (!self)
        throw CancellationError();
    throwIfCancelled(request.id);
    // The folder may have become a way out while the engine spoke: nothing is written through
    // it, not even the hidden file.
    recheck();

    const AudioExportService exporter(result.sampleRate);
    QCoro::Task<void> exporting = exporter.exportAudio(
        result.samples,
        format == QLatin1String("m4a") ? AudioExportFormat::m4a : AudioExportFormat::wav,
        temporary);
    co_await std::move(exporting);
    if (!self)
        throw CancellationError();
    recheck();
    // Without leave to replace, a file that appeared while the engine ran is kept.
    if (replace) {
        if (::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(destination).constData()) != 0)
            throw QuenlaError(
                QStringLiteral("AutomationOutput"), 2,
                QStringLiteral("The audio could not be saved at %1.").arg(destination));
    } else if (!spool::moveWithoutReplacing(temporary, destination)) {
        if (spool::exists(destination))
            throw AutomationError::outputExists(destination);
        throw QuenlaError(QStringLiteral("AutomationOutput"), 2,
                          QStringLiteral("The audio could not be saved at %1.").arg(destination));
    }

    QuenlaAutomationArtifact artifact;
    artifact.itemID = item.id;
    artifact.path = destination;
    artifact.modelID = result.modelID;
    artifact.modelName = result.modelName;
    artifact.voice = result.voiceLabel;
    artifact.durationSeconds = result.samples.empty() || result.sampleRate <= 0
                                   ? 0.0
                                   : double(result.samples.size()) / double(result.sampleRate);
    co_return artifact;
}

} // namespace quenla
