#include "automation/AutomationCommands.h"

#include "automation/AutomationEngine.h"
#include "automation/AutomationError.h"
#include "automation/AutomationGenerator.h"
#include "automation/AutomationJobSnapshots.h"
#include "automation/AutomationListings.h"
#include "automation/SpoolFiles.h"
#include "domain/SettingsService.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quenla {

namespace {

using Outcome = AutomationCommandOutcome;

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

// The job's final message, with what a file lacks: a client (or an agent, which reads the
// snapshot as its tool's result) is told of every sentence left out, as the window's user is.
QString audioCreatedMessage(const QuenlaAutomationJobSnapshot &snapshot,
                            const QStringList &omissions = {})
{
    QString message =
        snapshot.artifacts.size() == 1
            ? QStringLiteral("Audio created.")
            : QStringLiteral("Created %1 audio files.").arg(snapshot.artifacts.size());
    for (const QString &omission : omissions)
        message += u' ' + omission;
    return message;
}

// An install or a removal: the snapshot says what starts and is written, `start` calls the engine,
// and the job waits for it unless it is cancelled first. `done` ends the message.
QCoro::Task<Outcome> changeModel(AutomationJob job, const SpeechModelDescriptor &model,
                                 QString starting, std::function<QCoro::Task<void>()> start,
                                 QString done)
{
    job.snapshot.message = starting.arg(model.displayName);
    writeJobSnapshot(job.snapshot);
    QCoro::Task<void> waiting = untilCancelled(start(), job.token);
    co_await std::move(waiting);
    job.snapshot.message = model.displayName + done;
    job.snapshot.models = job.services.listings.modelEntries(model.id);
    co_return Outcome{job.snapshot.message, true};
}

// No readiness check: a client can always learn whether set-up is done and automation on.
QCoro::Task<Outcome> performStatus(AutomationJob job)
{
    job.snapshot.status = job.services.listings.automationStatus();
    co_return Outcome{QStringLiteral("Quenla status is ready.")};
}

QCoro::Task<Outcome> performModels(AutomationJob job)
{
    job.services.listings.requireAutomationReady();
    job.snapshot.models = job.services.listings.modelList();
    co_return Outcome{QStringLiteral("Model list is ready.")};
}

// The default model's voices when the request names none.
QCoro::Task<Outcome> performVoices(AutomationJob job)
{
    job.services.listings.requireAutomationReady();
    job.snapshot.voices = job.services.listings.voiceList(
        job.request.modelID.value_or(job.services.settings.settings().defaultModelID));
    co_return Outcome{QStringLiteral("Voice list is ready.")};
}

// The request's own fields as the one item; an absent output is refused by the generator.
QCoro::Task<Outcome> performGenerate(AutomationJob job)
{
    job.services.listings.requireAutomationReady();
    const QuenlaAutomationRequest &request = job.request;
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
    QCoro::Task<AutomationGenerator::Generated> generating =
        job.services.generator.generate(item, request, job.snapshot);
    AutomationGenerator::Generated generated = co_await std::move(generating);
    job.snapshot.artifacts = {std::move(generated.artifact)};
    QStringList omissions;
    if (!generated.omittedSentences.empty())
        omissions << omittedSentencesText(generated.omittedSentences) + u'.';
    co_return Outcome{audioCreatedMessage(job.snapshot, omissions)};
}

// The items in order, one audio file each; the first that fails ends the job.
QCoro::Task<Outcome> performBatch(AutomationJob job)
{
    job.services.listings.requireAutomationReady();
    const std::vector<QuenlaAutomationBatchItem> items =
        job.request.batchItems.value_or(std::vector<QuenlaAutomationBatchItem>{});
    if (items.empty())
        throw AutomationError::invalidRequest(QStringLiteral("The batch contains no items."));
    QPointer<QObject> self(&job.services.lifetime);
    QuenlaAutomationJobSnapshot &snapshot = job.snapshot;
    QStringList omissions;
    for (size_t i = 0; i < items.size(); ++i) {
        throwIfCancelled(job.request.id);
        snapshot.message = QStringLiteral("Generating item %1 of %2…").arg(i + 1).arg(items.size());
        snapshot.progress = double(i) / double(items.size());
        writeJobSnapshot(snapshot);
        QCoro::Task<AutomationGenerator::Generated> generating =
            job.services.generator.generate(items[i], job.request, snapshot);
        AutomationGenerator::Generated generated = co_await std::move(generating);
        if (!self)
            co_return Outcome{};
        snapshot.artifacts.push_back(std::move(generated.artifact));
        if (!generated.omittedSentences.empty())
            omissions << QStringLiteral("Item %1: ").arg(i + 1) +
                             omittedSentencesText(generated.omittedSentences) + u'.';
    }
    co_return Outcome{audioCreatedMessage(snapshot, omissions)};
}

// Progress records land in snapshots of their own, from a copy of the one written as the install
// starts; the job's own snapshot stays as it is until the install ends.
QCoro::Task<Outcome> performInstallModel(AutomationJob job)
{
    const AutomationListings &listings = job.services.listings;
    listings.requireAutomationReady();
    const SpeechModelDescriptor model = listings.requireModel(job.request.modelID);
    if (listings.isShipped(model))
        throw AutomationError::invalidRequest(
            model.displayName +
            QStringLiteral(" is bundled with Quenla and does not need to be downloaded."));
    if (listings.isInstalled(model.id)) {
        job.snapshot.message = model.displayName + QStringLiteral(" is already installed.");
        job.snapshot.models = listings.modelEntries(model.id);
        co_return Outcome{job.snapshot.message};
    }
    const auto start = [&job, &listings, id = model.id]() {
        auto copy = std::make_shared<QuenlaAutomationJobSnapshot>(job.snapshot);
        QPointer<QObject> self(&job.services.lifetime);
        BridgeInstallProgressHandler handler = [self, reporting = &listings, copy,
                                                id](const BridgeInstallProgress &record) {
            if (!self)
                return;
            copy->state = QuenlaAutomationJobState::running;
            copy->progress = AutomationListings::installFraction(record);
            copy->message = record.message;
            copy->models = reporting->modelEntries(id);
            writeJobSnapshotIgnoringFailure(*copy);
        };
        return job.services.engine.install(id, std::move(handler));
    };
    QCoro::Task<Outcome> installing = changeModel(job, model, QStringLiteral("Installing %1…"),
                                                  start, QStringLiteral(" installed."));
    co_return co_await std::move(installing);
}

QCoro::Task<Outcome> performRemoveModel(AutomationJob job)
{
    const AutomationListings &listings = job.services.listings;
    listings.requireAutomationReady();
    const SpeechModelDescriptor model = listings.requireModel(job.request.modelID);
    if (job.request.confirmation != true)
        throw AutomationError::invalidRequest(
            QStringLiteral("Removing a model deletes its downloaded files. Call again with "
                           "confirm set to true."));
    if (listings.isShipped(model))
        throw AutomationError::invalidRequest(
            model.displayName + QStringLiteral(" is bundled with Quenla and cannot be removed."));
    if (job.services.settings.settings().defaultModelID == model.id)
        throw AutomationError::invalidRequest(
            model.displayName + QStringLiteral(" is the default model. Select another default "
                                               "model before removing it."));
    const auto start = [&job, id = model.id] { return job.services.engine.remove(id); };
    QCoro::Task<Outcome> removing =
        changeModel(job, model, QStringLiteral("Removing %1…"), start, QStringLiteral(" removed."));
    co_return co_await std::move(removing);
}

// An installed model becomes the settings' default, with its preferences.
QCoro::Task<Outcome> performSetDefaultModel(AutomationJob job)
{
    const AutomationListings &listings = job.services.listings;
    SettingsService &settings = job.services.settings;
    listings.requireAutomationReady();
    const SpeechModelDescriptor model = listings.requireModel(job.request.modelID);
    if (!listings.isInstalled(model.id))
        throw AutomationError::invalidRequest(
            model.displayName +
            QStringLiteral(" is not installed. Install it before making it the default model."));
    settings.update([&](AppSettings &stored) { stored.defaultModelID = model.id; });
    if (!settings.settings().modelPreferences.contains(model.id)) {
        const SpeechModelPreferences preferences = job.services.engine.defaultPreferences(model.id);
        settings.update(
            [&](AppSettings &stored) { stored.modelPreferences[model.id] = preferences; });
    }
    job.snapshot.status = listings.automationStatus();
    job.snapshot.message = model.displayName + QStringLiteral(" is now the default model.");
    co_return Outcome{job.snapshot.message};
}

// In the order of the commands' enumeration.
constexpr std::array<AutomationCommandHandler, 8> kHandlers = {
    performStatus, performModels,       performVoices,      performGenerate,
    performBatch,  performInstallModel, performRemoveModel, performSetDefaultModel};
static_assert(int(QuenlaAutomationCommand::setDefaultModel) == kHandlers.size() - 1);

} // namespace

AutomationCommandHandler automationCommandHandler(QuenlaAutomationCommand command)
{
    return kHandlers[size_t(command)];
}

} // namespace quenla
