/*
 * Drives the automation service through its file spool, as an outside client would: a test drops a
 * request file, the service claims it into the processing folder and runs it, and the answer is
 * read back from a job snapshot file. The fixture runs the service as a coroutine on the test's
 * own thread, so the service moves on while a test spins the event loop in qWaitFor. Long jobs
 * stop inside the scripted engine until a test releases them, which lets a test look at the spool
 * while an install or removal is under way. Cancellation arrives in two ways: a marker file ends
 * one job, the fixture's token ends the whole run. Tests that prepare files before the service
 * starts must create the spool directories themselves.
 */
#include "AutomationTestSupport.h"
#include "ScriptedEngine.h"

#include "automation/QuenlaAutomationService.h"
#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

namespace {

using Command = QuenlaAutomationCommand;
using State = QuenlaAutomationJobState;
namespace protocol = QuenlaAutomationProtocol;

// Milliseconds for qWaitFor, which returns as soon as its condition holds. The full ten seconds
// are spent only when an expectation is about to fail, so a generous value costs a passing run
// nothing.
constexpr int kWait = 10000;

// The time the service orders requests by: the birth time, else the modification time.
qint64 fileTimeNs(const QString &path)
{
    struct statx info {};
    // Flags of 0 follow links, and a file that cannot be examined counts as time 0, which sorts
    // before any real file.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME,
                &info) != 0)
        return 0;
    // stx_mask reports which fields the file system really filled in. The birth time may be
    // missing even though it was asked for, and stx_btime must not be read then.
    const struct statx_timestamp &time =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    // Seconds and nanoseconds become one number, so two times compare with a single operator: 2 s
    // and 5 ns give 2000000005.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// One service on the test's private spool, over the scripted engine and a real settings store.
class ServiceFixture : public ::testing::Test {
protected:
    // The order matters: the settings are built on the store and the service on the settings, each
    // from a dereferenced pointer. Automation is switched on here because commands other than
    // status are refused without it; the test of that refusal switches it off again.
    void SetUp() override
    {
        defaults = std::make_unique<DefaultsStore>(
            QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/quenla.conf")),
            QString());
        settings = std::make_unique<SettingsService>(*defaults);
        setSettings(true);
        service = makeService();
    }

    // The run is ended before the service goes, because the coroutine in "running" is the
    // service's own and would otherwise be left suspended in a destroyed object.
    void TearDown() override
    {
        stop();
        service.reset();
    }

    // Also used to make a second service over the same engine, settings and spool. The lambda
    // reads setupComplete through the fixture each time it is called, so a test can flip the flag
    // while the service is running. The 10 ms steps keep each wait for a pause, a marker or the
    // lock short.
    std::unique_ptr<QuenlaAutomationService> makeService()
    {
        return std::make_unique<QuenlaAutomationService>(
            engine, *settings, [this] { return setupComplete; },
            QuenlaAutomationService::Timing{.idlePause = 10ms,
                                            .cancellationPoll = 10ms,
                                            .lockRetry = 10ms,
                                            .stuckFileHold = 5000ms});
    }

    void setSettings(bool automationEnabled)
    {
        settings->update([&](AppSettings &s) { s.automationEnabled = automationEnabled; });
    }

    // Returns once the service is serving, so recovery of leftover requests is already done when a
    // test goes on. Not usable where the service must refuse its folders: isServing would stay
    // false and the wait would run out.
    void start()
    {
        protocol::createDirectories();
        // A token that was cancelled stays so, which is why each run gets a new one.
        token = CancellationToken();
        running.emplace(service->run(token));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->isServing(); }, kWait));
    }

    // Harmless to call twice: with no run in progress it returns at once, so a test may stop the
    // service itself and TearDown can still call this.
    void stop()
    {
        if (!running)
            return;
        token.cancel();
        // An EXPECT, not an ASSERT, so that the reset below is reached even when the run did not
        // end in time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return running->isReady(); }, kWait));
        running.reset();
    }

    // Final, and its request file gone from "processing".
    QuenlaAutomationJobSnapshot finalSnapshot(const QUuid &id)
    {
        const QuenlaAutomationJobSnapshot snapshot = awaitFinalSnapshot(id);
        const QString claimed =
            protocol::processingDirectory() + u'/' + uuidText(id) + QStringLiteral(".json");
        // The final snapshot can be visible while the claimed file is still there. Waiting for
        // both means a test that looks at the processing folder next, or drops another request,
        // does not race with the end of this job.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(claimed); }, kWait));
        return snapshot;
    }

    QuenlaAutomationJobSnapshot runRequest(const QuenlaAutomationRequest &request)
    {
        dropRequest(request);
        return finalSnapshot(request.id);
    }

    // A confirmation left out stays an empty optional, which is a different request from one that
    // says false; the refusal cases use both. An empty model ID likewise means that the request
    // names no model.
    QuenlaAutomationJobSnapshot run(Command command, std::optional<QString> modelID = {},
                                    std::optional<bool> confirmation = {})
    {
        QuenlaAutomationRequest request = makeRequest(command, std::move(modelID));
        request.confirmation = confirmation;
        return runRequest(request);
    }

    // Waits until the scripted engine holds an install or removal.
    void awaitEngineCall()
    {
        // ASSERT macros return without a value, so they can only stand in a void function. That is
        // why this wait is separate from holdInstall, which returns the request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isWaiting(); }, kWait));
    }

    // A served spool with an install the engine holds until released.
    QuenlaAutomationRequest holdInstall()
    {
        start();
        QuenlaAutomationRequest install =
            makeRequest(Command::installModel, QStringLiteral("cloner"));
        dropRequest(install);
        awaitEngineCall();
        return install;
    }

    // Members are destroyed in reverse order, so the engine, the store and the settings declared
    // here outlive the service that uses them.
    ScriptedEngine engine;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<SettingsService> settings;
    bool setupComplete = true;
    std::unique_ptr<QuenlaAutomationService> service;
    CancellationToken token;
    // Holds a value exactly while a run is owned by the fixture; stop() relies on that. Declared
    // after the service and the token, so it is destroyed before both.
    std::optional<QCoro::Task<void>> running;
};

} // namespace

// Both gates are closed before the start, and status still succeeds and reports them as closed.
// That is how a client learns why its other commands fail.
TEST_F(ServiceFixture, statusIsAlwaysAnsweredAndTheOtherCommandsWaitForReadiness)
{
    setupComplete = false;
    setSettings(false);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    start();

    const QuenlaAutomationJobSnapshot status = run(Command::status);
    EXPECT_EQ(status.state, State::succeeded);
    EXPECT_EQ(status.message, QStringLiteral("Quenla status is ready."));
    EXPECT_EQ(status.progress, 1);
    EXPECT_EQ(status.status, (QuenlaAutomationStatus{.appRunning = true,
                                                     .setupComplete = false,
                                                     .automationEnabled = false,
                                                     .defaultModelID = QStringLiteral("kokoro"),
                                                     .appVersion = QStringLiteral("0.1.0")}));

    struct Case {
        bool setup;
        bool enabled;
        const char *error;
    };
    // The setup gate is tested first: with setup unfinished the sentence is the same whether
    // automation is on or off, and only {true, false} gets as far as the sentence about the
    // setting.
    for (const Case &c : {Case{false, false, "Finish Quenla setup before using automation."},
                          Case{false, true, "Finish Quenla setup before using automation."},
                          Case{true, false,
                               "Automation is disabled. Enable it in Quenla "
                               "Settings > Automation."}}) {
        // Changed while the service runs, so these cases also show that the gates are read for
        // each request and not once at the start.
        setupComplete = c.setup;
        setSettings(c.enabled);
        const QuenlaAutomationJobSnapshot voices = run(Command::voices);
        EXPECT_EQ(voices.state, State::failed);
        EXPECT_EQ(voices.message, QStringLiteral("The request failed."));
        EXPECT_EQ(voices.error, QString::fromUtf8(c.error));
        EXPECT_EQ(voices.progress, 0);
    }

    // The version belongs to the whole process, so clearing it also keeps 0.1.0 from reaching
    // later tests. The last loop case left automation disabled, and status is answered here all
    // the same.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(run(Command::status).status->appVersion, QStringLiteral("unknown"));
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");
}

// Covers how engine state turns into the model and voice lists a client reads, including which
// optional fields stay empty.
TEST_F(ServiceFixture, listingsFollowTheCatalogueAndTheEngineState)
{
    // Three sources of progress. For "cloner" a total of 0 bytes leaves the percentage in use, 45
    // giving 0.45. For "plain" the byte counts win over its 10 percent, and 150 of 100 is limited
    // to 1.0. For "local" a percentage of 0 is still a value.
    engine.setProgress(QStringLiteral("cloner"),
                       {.percent = 45, .message = QStringLiteral("Downloading"), .totalBytes = 0});
    engine.setProgress(QStringLiteral("plain"),
                       {.percent = 10, .downloadedBytes = 150, .totalBytes = 100});
    engine.setProgress(QStringLiteral("local"), {.percent = 0});
    start();

    const QuenlaAutomationJobSnapshot models = run(Command::models);
    EXPECT_EQ(models.message, QStringLiteral("Model list is ready."));
    ASSERT_TRUE(models.models);
    ASSERT_EQ(models.models->size(), 4u);
    const auto &list = *models.models;
    EXPECT_EQ(list[0].id, QStringLiteral("kokoro"));
    EXPECT_EQ(list[0].installationState, QStringLiteral("bundled"));
    EXPECT_EQ(list[0].isDefault, true);
    EXPECT_EQ(list[0].languages,
              (QStringList{QStringLiteral("English (US)"), QStringLiteral("English (UK)")}));
    // A bundled model has nothing to download, so the field is absent and not 0.
    EXPECT_FALSE(list[0].estimatedDownloadBytes);
    EXPECT_EQ(list[1].capabilities,
              (QStringList{QStringLiteral("voice-cloning"), QStringLiteral("speed-control")}));
    EXPECT_EQ(list[1].isDefault, false);
    EXPECT_EQ(list[1].estimatedDownloadBytes, 6000000);
    EXPECT_EQ(list[1].installProgress, 0.45);
    EXPECT_EQ(list[1].installMessage, QStringLiteral("Downloading"));
    EXPECT_EQ(list[2].installationState, QStringLiteral("notInstalled"));
    EXPECT_EQ(
        list[2].capabilities,
        (QStringList{QStringLiteral("preset-voices"), QStringLiteral("voice-cloning"),
                     QStringLiteral("language-selection"), QStringLiteral("style-instructions"),
                     QStringLiteral("voice-design"), QStringLiteral("speed-control")}));
    EXPECT_EQ(list[2].installProgress, 1.0);
    // An empty optional never equals a number, so this also proves that progress was reported as 0
    // and not left out.
    EXPECT_EQ(list[3].installProgress, 0.0);

    // The ID goes in as lower case and must come out as upper case. Two preferred languages are
    // given, but a listed voice has room for one: Dutch, the first, is the one expected below.
    ReferenceVoiceProfile profile;
    profile.id = *parseUuid(u"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a");
    profile.name = QStringLiteral("Grandpa");
    profile.traits.description = QStringLiteral("Saved from a tape.");
    profile.traits.gender = SpeechVoiceGender::male;
    profile.preferredLanguages = {SpeechLanguage::dutch, SpeechLanguage::german};
    engine.setProfiles({profile});

    // Kokoro's voices come from the engine's own list, without reference voices; the request's
    // model is taken over the default one.
    const QuenlaAutomationJobSnapshot kokoro = run(Command::voices);
    ASSERT_TRUE(kokoro.voices);
    ASSERT_EQ(kokoro.voices->size(), 2u);
    EXPECT_EQ(kokoro.voices->at(0),
              (QuenlaAutomationVoice{.id = QStringLiteral("af_heart"),
                                     .name = QStringLiteral("Heart"),
                                     .description = QStringLiteral("Warm."),
                                     .gender = QStringLiteral("female"),
                                     .language = QStringLiteral("English (US)"),
                                     .kind = QStringLiteral("preset")}));
    EXPECT_FALSE(kokoro.voices->at(1).language);

    // This model can clone, so the saved profile is listed after the engine's own voice and marked
    // with a different kind. The default model's list above did not contain it.
    const QuenlaAutomationJobSnapshot cloner = run(Command::voices, QStringLiteral("cloner"));
    ASSERT_TRUE(cloner.voices);
    ASSERT_EQ(cloner.voices->size(), 2u);
    EXPECT_EQ(cloner.voices->at(0).id, QStringLiteral("anna"));
    EXPECT_EQ(cloner.voices->at(1),
              (QuenlaAutomationVoice{.id = QStringLiteral("9E8D7C6B-5A49-4382-9170-6F5E4D3C2B1A"),
                                     .name = QStringLiteral("Grandpa"),
                                     .description = QStringLiteral("Saved from a tape."),
                                     .gender = QStringLiteral("male"),
                                     .language = QStringLiteral("Dutch"),
                                     .kind = QStringLiteral("reference-profile")}));
    // An unknown model gives an empty list, not a missing one: the dereference of "voices" depends
    // on that.
    EXPECT_EQ(run(Command::voices, QStringLiteral("nope")).voices->size(), 0u);
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");
}

// Each case fails with its own sentence, and the call counters afterwards prove that no refusal
// reached the engine.
TEST_F(ServiceFixture, modelJobsRefuseWhatTheyMustNotDo)
{
    // With "plain" installed, its unconfirmed removal below can fail for no reason other than the
    // missing confirmation.
    engine.setState(QStringLiteral("plain"), SpeechModelInstallState::installed);
    start();
    struct Case {
        Command command;
        std::optional<QString> modelID;
        std::optional<bool> confirmation;
        const char *error;
    };
    // The cases also fix the order of the checks. The ID is trimmed first, so white space alone
    // counts as no ID and " nope " is quoted back as 'nope'. For a removal the confirmation comes
    // before the model itself: "kokoro" unconfirmed is asked to confirm, and only when confirmed
    // is it told that it is bundled.
    const Case cases[] = {
        {Command::installModel,
         QStringLiteral("kokoro"),
         {},
         "Kokoro is bundled with Quenla and does not need to be downloaded."},
        {Command::installModel,
         QStringLiteral("local"),
         {},
         "Local is bundled with Quenla and does not need to be downloaded."},
        {Command::installModel,
         std::nullopt,
         {},
         "A model_id is required. Call quenla_list_models to see valid IDs."},
        {Command::installModel,
         QStringLiteral(" \n "),
         {},
         "A model_id is required. Call quenla_list_models to see valid IDs."},
        {Command::installModel,
         QStringLiteral(" nope "),
         {},
         "Unknown model 'nope'. Call quenla_list_models to see valid IDs."},
        {Command::removeModel,
         QStringLiteral("kokoro"),
         {},
         "Removing a model deletes its downloaded files. Call again with confirm set to true."},
        {Command::removeModel, QStringLiteral("plain"), false,
         "Removing a model deletes its downloaded files. Call again with confirm set to true."},
        {Command::removeModel, QStringLiteral("kokoro"), true,
         "Kokoro is bundled with Quenla and cannot be removed."},
        {Command::setDefaultModel,
         QStringLiteral("cloner"),
         {},
         "Cloner is not installed. Install it before making it the default model."},
        {Command::generate, std::nullopt, {}, "An output path is required."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const QuenlaAutomationJobSnapshot job = run(c.command, c.modelID, c.confirmation);
        EXPECT_EQ(job.state, State::failed);
        EXPECT_EQ(job.error, QString::fromUtf8(c.error));
    }

    // The default model is refused only once the removal is confirmed.
    settings->update([](AppSettings &s) { s.defaultModelID = QStringLiteral("plain"); });
    EXPECT_EQ(run(Command::removeModel, QStringLiteral("plain")).error,
              QStringLiteral("Removing a model deletes its downloaded files. Call again with "
                             "confirm set to true."));
    EXPECT_EQ(run(Command::removeModel, QStringLiteral("plain"), true).error,
              QStringLiteral("Plain is the default model. Select another default model before "
                             "removing it."));
    EXPECT_EQ(engine.installCalls, 0);
    EXPECT_EQ(engine.removeCalls, 0);

    // Installing what is already there is a success, not a refusal, and it is answered without the
    // engine: installCalls is still 0 afterwards.
    const QuenlaAutomationJobSnapshot installed =
        run(Command::installModel, QStringLiteral("plain"));
    EXPECT_EQ(installed.state, State::succeeded);
    EXPECT_EQ(installed.message, QStringLiteral("Plain is already installed."));
    ASSERT_TRUE(installed.models);
    ASSERT_EQ(installed.models->size(), 1u);
    EXPECT_EQ(installed.models->at(0).id, QStringLiteral("plain"));
    EXPECT_EQ(engine.installCalls, 0);
}

TEST_F(ServiceFixture, aNewDefaultModelIsSavedWithItsPreferences)
{
    start();
    const QString key = QString::fromLatin1(SettingsService::kSettingsKey);
    // The raw stored value is compared, not the parsed settings, so that any write by the refused
    // request would show.
    const QVariant before = defaults->value(key);
    EXPECT_EQ(run(Command::setDefaultModel, QStringLiteral("cloner")).state, State::failed);
    EXPECT_EQ(defaults->value(key), before);

    engine.setState(QStringLiteral("cloner"), SpeechModelInstallState::installed);
    // The leading space is trimmed before the lookup, and the trimmed ID is the one that gets
    // saved.
    const QuenlaAutomationJobSnapshot job =
        run(Command::setDefaultModel, QStringLiteral(" cloner"));
    EXPECT_EQ(job.state, State::succeeded);
    EXPECT_EQ(job.message, QStringLiteral("Cloner is now the default model."));
    ASSERT_TRUE(job.status);
    EXPECT_EQ(job.status->defaultModelID, QStringLiteral("cloner"));
    EXPECT_EQ(settings->settings().defaultModelID, QStringLiteral("cloner"));
    // Asserted first because at() throws for a missing key. The entry is there although the test
    // never added one, so changing the default model must fill in preferences for it, chosen voice
    // included.
    ASSERT_TRUE(settings->settings().modelPreferences.contains(QStringLiteral("cloner")));
    EXPECT_EQ(settings->settings().modelPreferences.at(QStringLiteral("cloner")).selectedVoiceID,
              QStringLiteral("cloner-voice"));
    // What the store saved is what a new store reads.
    SettingsService reread(*defaults);
    EXPECT_EQ(reread.settings().defaultModelID, QStringLiteral("cloner"));
}

TEST_F(ServiceFixture, installProgressReachesSnapshotsAndAMarkerCancelsTheJob)
{
    start();
    const QuenlaAutomationRequest request =
        makeRequest(Command::installModel, QStringLiteral("cloner"));
    dropRequest(request);
    awaitEngineCall();
    // Read without waiting: once the engine holds the call, the job's first snapshot must already
    // be on disk.
    std::optional<QuenlaAutomationJobSnapshot> seen = readSnapshot(request.id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->message, QStringLiteral("Installing Cloner…"));

    // Both records, and the marker after them, fall within one second of the job's own write.
    engine.report({.percent = 10, .message = QStringLiteral("Downloading 10%")});
    // No event loop turn lies between the report and this read, so the snapshot has to be written
    // inside the engine's progress callback. 10 percent becomes 0.1.
    seen = readSnapshot(request.id);
    EXPECT_EQ(seen->progress, 0.1);
    EXPECT_EQ(seen->message, QStringLiteral("Downloading 10%"));
    engine.report({.percent = 40, .message = QStringLiteral("Downloading 40%")});
    seen = readSnapshot(request.id);
    EXPECT_EQ(seen->progress, 0.4);
    ASSERT_TRUE(seen->models);
    EXPECT_EQ(seen->models->at(0).installationState, QStringLiteral("installing"));

    // The marker is empty because its presence is the message; its name carries the job's ID.
    writeBytes(protocol::cancellationMarkerPath(request.id), "");
    const QuenlaAutomationJobSnapshot job = finalSnapshot(request.id);
    EXPECT_EQ(job.state, State::cancelled);
    EXPECT_EQ(job.message, QStringLiteral("The operation was cancelled."));
    // Cancelling keeps the last known progress and model entry, so a client sees how far the job
    // came. The error stays empty because a cancelled job is not a failed one.
    EXPECT_EQ(job.progress, 0.4);
    EXPECT_FALSE(job.error);
    ASSERT_TRUE(job.models);
    EXPECT_EQ(job.models->at(0).installationState, QStringLiteral("installing"));
    EXPECT_FALSE(QFileInfo::exists(protocol::cancellationMarkerPath(request.id)));
    // A lower bound, since the test does not depend on how often the engine is told to cancel.
    EXPECT_GE(engine.cancelGenerationCalls, 1);
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");

    // The install itself goes on in the engine, and the next long job waits for nothing.
    engine.release();
    // "plain" is marked as installed so that the next long job can finish without the engine and
    // needs no release.
    engine.setState(QStringLiteral("plain"), SpeechModelInstallState::installed);
    EXPECT_EQ(run(Command::installModel, QStringLiteral("plain")).state, State::succeeded);
}

// Goes through the ways a marker and the engine's result can meet. Each part uses a new request
// and leaves the engine released, as the next part needs it free.
TEST_F(ServiceFixture, engineOutcomesDecideTheJobUnlessAMarkerCameFirst)
{
    start();
    const QuenlaError stillRemoving(QStringLiteral("SpeechEngineManager"), 8,
                                    QStringLiteral("Cloner is still being removed. Wait until "
                                                   "it has finished."));
    // An engine error without a marker fails the job with the engine's sentence.
    QuenlaAutomationRequest failing = makeRequest(Command::installModel, QStringLiteral("cloner"));
    dropRequest(failing);
    awaitEngineCall();
    engine.release(stillRemoving);
    QuenlaAutomationJobSnapshot job = finalSnapshot(failing.id);
    EXPECT_EQ(job.state, State::failed);
    EXPECT_EQ(job.error, stillRemoving.description());

    // An install that returned is done, even when a marker turns up right after it.
    engine.setState(QStringLiteral("cloner"), SpeechModelInstallState::notInstalled);
    QuenlaAutomationRequest late = makeRequest(Command::installModel, QStringLiteral("cloner"));
    // The hook puts the marker in place after the engine's install but before the job's final
    // snapshot, a gap too narrow to hit from outside. It captures "late" by reference and is
    // cleared below, so that it cannot run for another install.
    engine.afterInstall = [&] { writeBytes(protocol::cancellationMarkerPath(late.id), ""); };
    dropRequest(late);
    awaitEngineCall();
    engine.release();
    job = finalSnapshot(late.id);
    EXPECT_EQ(job.state, State::succeeded);
    EXPECT_EQ(job.message, QStringLiteral("Cloner installed."));
    EXPECT_EQ(job.models->at(0).installationState, QStringLiteral("installed"));
    EXPECT_FALSE(QFileInfo::exists(protocol::cancellationMarkerPath(late.id)));
    engine.afterInstall = {};

    // A removal that the engine fails while a marker is present is a cancelled one.
    QuenlaAutomationRequest removal = makeRequest(Command::removeModel, QStringLiteral("cloner"));
    removal.confirmation = true;
    dropRequest(removal);
    awaitEngineCall();
    writeBytes(protocol::cancellationMarkerPath(removal.id), "");
    // The final snapshot is awaited before the release below, so the job does not need the
    // engine's answer to end as cancelled. The release then lets the held call finish with its
    // error.
    job = finalSnapshot(removal.id);
    EXPECT_EQ(job.state, State::cancelled);
    engine.release(stillRemoving);

    // A marker already there when a short job runs cancels it too.
    QuenlaAutomationRequest status = makeRequest(Command::status);
    // Written before the request is dropped, so the service cannot answer the request without the
    // marker being there.
    writeBytes(protocol::cancellationMarkerPath(status.id), "");
    job = runRequest(status);
    EXPECT_EQ(job.state, State::cancelled);
    EXPECT_FALSE(QFileInfo::exists(protocol::cancellationMarkerPath(status.id)));
}

// First checks the order among waiting requests, then which of them may overtake a running
// install.
TEST_F(ServiceFixture, requestsRunOldestFirstAndShortOnesPassAWaitingLongJob)
{
    // Made before the service starts, names in the reverse of their order.
    protocol::createDirectories();
    std::vector<QuenlaAutomationRequest> requests;
    for (const char *name : {"c.json", "b.json", "a.json"}) {
        requests.push_back(makeRequest(Command::status));
        const QString path = dropRequest(requests.back(), QString::fromLatin1(name));
        // File times come from a coarse clock: the next file is made once it has moved on.
        const QString probe = currentEnvironment().root() + QStringLiteral("/probe");
        // The probe is removed each time because writing to an existing file would leave its birth
        // time unchanged, and the loop would never end. It stops at the first probe strictly newer
        // than the request, so the next request file cannot share its time.
        do {
            QFile::remove(probe);
            writeBytes(probe, "tick");
        } while (fileTimeNs(probe) <= fileTimeNs(path));
    }
    std::vector<QUuid> order;
    // Connected before the start, so that no finished job is missed.
    QObject::connect(service.get(), &QuenlaAutomationService::jobFinished,
                     [&](const QUuid &id) { order.push_back(id); });
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, kWait));
    EXPECT_EQ(order, (std::vector<QUuid>{requests[0].id, requests[1].id, requests[2].id}));

    const QuenlaAutomationRequest install =
        makeRequest(Command::installModel, QStringLiteral("cloner"));
    dropRequest(install);
    awaitEngineCall();
    QuenlaAutomationRequest removal = makeRequest(Command::removeModel, QStringLiteral("plain"));
    removal.confirmation = true;
    const QString removalPath = dropRequest(removal);
    const QString unreadable = protocol::requestsDirectory() + QStringLiteral("/late.json");
    writeBytes(unreadable, "hello");
    // Dropped last and yet answered first among those waiting: a status request does not need the
    // slot the install occupies. The checks below show that the removal is neither claimed nor
    // given a snapshot meanwhile.
    EXPECT_EQ(runRequest(makeRequest(Command::status)).state, State::succeeded);
    EXPECT_TRUE(QFileInfo::exists(removalPath));
    EXPECT_TRUE(QFileInfo::exists(unreadable));
    EXPECT_FALSE(readSnapshot(removal.id));

    engine.release();
    EXPECT_EQ(finalSnapshot(install.id).state, State::succeeded);
    // The older removal goes first; the unreadable file waits until no long job runs.
    awaitEngineCall();
    // The engine now holds the removal, so its request must have left the requests folder, while
    // the unreadable file still waits behind this second long job.
    EXPECT_FALSE(QFileInfo::exists(removalPath));
    EXPECT_TRUE(QFileInfo::exists(unreadable));
    engine.release();
    EXPECT_EQ(finalSnapshot(removal.id).message, QStringLiteral("Plain removed."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(unreadable); }, kWait));
}

// Each file breaks one rule: a hidden name, an upper-case suffix, another suffix, a folder and a
// link. All of them hold or lead to a valid request, so none can be passed over for its content.
// "bad.json" is the reverse, a proper file with unusable content, and is the only one removed.
TEST_F(ServiceFixture, onlyRegularJsonFilesOfThisUserAreRequests)
{
    protocol::createDirectories();
    const QString requests = protocol::requestsDirectory();
    const QByteArray valid = quenlaAutomation(makeRequest(Command::status));
    for (const char *name : {".x.json", "U.JSON", "notes.txt"})
        writeBytes(requests + u'/' + QLatin1String(name), valid);
    ASSERT_TRUE(QDir().mkpath(requests + QStringLiteral("/d.json")));
    writeBytes(requests + QStringLiteral("/d.json/inside.json"), valid);
    const QString outside = currentEnvironment().root() + QStringLiteral("/outside.json");
    writeBytes(outside, valid);
    ASSERT_TRUE(QFile::link(outside, requests + QStringLiteral("/l.json")));
    writeBytes(requests + QStringLiteral("/bad.json"), "hello");

    QSignalSpy idle(service.get(), &QuenlaAutomationService::idle);
    start();
    // Several idle signals mean that the service has gone over the folder more than once, so a
    // file that is still there was left on purpose and not merely not reached yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 3; }, kWait));
    EXPECT_FALSE(QFileInfo::exists(requests + QStringLiteral("/bad.json")));
    // Without the Hidden flag ".x.json" would be missing from the list and its survival would go
    // unchecked.
    QStringList left = QDir(requests).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral(".x.json"), QStringLiteral("U.JSON"),
                                 QStringLiteral("d.json"), QStringLiteral("l.json"),
                                 QStringLiteral("notes.txt")}));
    // The target of the link must be untouched too, neither deleted nor emptied through the link.
    EXPECT_EQ(readBytes(outside), valid);
    EXPECT_TRUE(jobFiles().isEmpty());
}

TEST_F(ServiceFixture, aRequestThatCannotBeClaimedDoesNotKeepTheLoopBusy)
{
    protocol::createDirectories();
    // A folder under the request's name in "processing" makes its claim fail every time.
    const QuenlaAutomationRequest request = makeRequest(Command::status);
    ASSERT_TRUE(QDir().mkpath(protocol::processingDirectory() + u'/' + uuidText(request.id) +
                              QStringLiteral(".json")));
    const QString path = dropRequest(request);
    QSignalSpy idle(service.get(), &QuenlaAutomationService::idle);
    start();
    // Without a pause the loop would never give the event loop back, and no idle would come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 5; }, kWait));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(readSnapshot(request.id));
    // Passed over, it no longer stands in front of the newer requests.
    EXPECT_EQ(run(Command::status).state, State::succeeded);
    // A failed claim does not discard the request: its file is still in place after a newer one
    // was answered.
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(ServiceFixture, requestFilesOfOtherAccountsAreLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another account needs root";
    protocol::createDirectories();
    const QuenlaAutomationRequest foreign = makeRequest(Command::status);
    const QString path = dropRequest(foreign);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    start();
    // This user's own request is made later, so its answer shows that the service has been working
    // with the foreign file in the folder.
    EXPECT_EQ(run(Command::status).state, State::succeeded);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(readSnapshot(foreign.id));
}

// Builds what a process that ended in the middle of its work leaves behind, at three stages:
// claimed without a snapshot, halfway with one, and finished but with the claimed file not yet
// removed.
TEST_F(ServiceFixture, requestsLeftInProcessingEndAsInterrupted)
{
    protocol::createDirectories();
    const QString processing = protocol::processingDirectory();
    // Writes straight into the processing folder, skipping the claim, as if an earlier process had
    // made it.
    const auto leave = [&](const QuenlaAutomationRequest &request) {
        protocol::writeAtomically(request, processing + u'/' + uuidText(request.id) +
                                               QStringLiteral(".json"));
    };
    QuenlaAutomationRequest bare = makeRequest(Command::installModel, QStringLiteral("cloner"));
    // A fixed time in the past, so that the recovered snapshot can be seen to take its creation
    // time from the request and not from the moment of recovery.
    bare.createdAt = *parseIso8601(QStringLiteral("2025-03-01T09:30:00Z"));
    leave(bare);

    QuenlaAutomationRequest halfway = makeRequest(Command::installModel, QStringLiteral("cloner"));
    leave(halfway);
    // Hides the fixture's member of the same name inside this test. start() and stop() still use
    // the member.
    QuenlaAutomationJobSnapshot running;
    running.id = running.requestID = halfway.id;
    running.command = Command::installModel;
    running.progress = 0.5;
    running.message = QStringLiteral("Downloading 50%");
    running.createdAt = running.updatedAt = halfway.createdAt;
    running.models = std::vector<QuenlaAutomationModel>{
        {.id = QStringLiteral("cloner"), .installationState = QStringLiteral("installing")}};
    protocol::writeAtomically(running, protocol::jobSnapshotPath(halfway.id));

    QuenlaAutomationRequest finished = makeRequest(Command::status);
    leave(finished);
    QuenlaAutomationJobSnapshot done = running;
    done.id = done.requestID = finished.id;
    done.command = Command::status;
    done.state = State::succeeded;
    done.progress = 1;
    done.message = QStringLiteral("Quenla status is ready.");
    protocol::writeAtomically(done, protocol::jobSnapshotPath(finished.id));
    // Kept as bytes, because a final snapshot must not be written again, not even with equal
    // content in another form.
    const QByteArray doneBytes = readBytes(protocol::jobSnapshotPath(finished.id));

    writeBytes(processing + QStringLiteral("/.hidden.json"), quenlaAutomation(bare));
    writeBytes(processing + QStringLiteral("/notes.txt"), "keep");
    writeBytes(processing + QStringLiteral("/garbage.json"), "{");

    start();
    // Dereferenced without waiting: recovery has to be complete before the service reports that it
    // is serving.
    const QuenlaAutomationJobSnapshot recovered = *readSnapshot(bare.id);
    EXPECT_EQ(recovered.state, State::failed);
    EXPECT_EQ(recovered.progress, 0);
    EXPECT_EQ(recovered.message,
              QStringLiteral("The operation was interrupted when Quenla stopped."));
    EXPECT_EQ(recovered.error, QStringLiteral("The previous Quenla process ended before this "
                                              "operation completed. Start a new job to retry."));
    EXPECT_EQ(toIso8601(recovered.createdAt), QStringLiteral("2025-03-01T09:30:00Z"));
    const QuenlaAutomationJobSnapshot kept = *readSnapshot(halfway.id);
    EXPECT_EQ(kept.state, State::failed);
    // Where a snapshot existed, its progress and models are kept and the state becomes failed.
    // Without one, as for the first request, progress starts at 0.
    EXPECT_EQ(kept.progress, 0.5);
    EXPECT_EQ(kept.models, running.models);
    EXPECT_EQ(readBytes(protocol::jobSnapshotPath(finished.id)), doneBytes);

    QStringList left = QDir(processing).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // The three request files and the unreadable "garbage.json" are gone. The hidden file stays
    // although its content is a valid request, since the name rules apply here as well.
    EXPECT_EQ(left, (QStringList{QStringLiteral(".hidden.json"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");
}

// Both services share one spool, and a lock decides which of them serves it. The second keeps
// trying until the first lets go.
TEST_F(ServiceFixture, aSecondServiceWaitsForTheFirstOneToStop)
{
    start();
    EXPECT_TRUE(protocol::isServiceRunning());
    std::unique_ptr<QuenlaAutomationService> second = makeService();
    // A token of its own, so that stopping the first service leaves this one running. Declared
    // before the task, it also outlives it.
    CancellationToken secondToken;
    QCoro::Task<void> secondRun = second->run(secondToken);
    std::vector<QUuid> answeredBySecond;
    QObject::connect(second.get(), &QuenlaAutomationService::jobFinished,
                     [&](const QUuid &id) { answeredBySecond.push_back(id); });

    // Every answer takes several turns of the event loop, which gives the second service repeated
    // chances to take over if the lock did not hold it back.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(run(Command::status).state, State::succeeded);
    EXPECT_FALSE(second->isServing());
    EXPECT_TRUE(answeredBySecond.empty());

    stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isServing(); }, kWait));
    EXPECT_EQ(run(Command::status).state, State::succeeded);
    EXPECT_EQ(answeredBySecond.size(), 1u);

    secondToken.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondRun.isReady(); }, kWait));
    EXPECT_FALSE(protocol::isServiceRunning());
}

TEST_F(ServiceFixture, stoppingEndsTheLongJobWithAFinalSnapshotBeforeTheLockGoes)
{
    start();
    const QuenlaAutomationRequest install =
        makeRequest(Command::installModel, QStringLiteral("cloner"));
    dropRequest(install);
    awaitEngineCall();
    token.cancel();
    // The engine is still holding the install here, so the run has to end without waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->isReady(); }, kWait));
    running.reset();
    EXPECT_FALSE(protocol::isServiceRunning());
    // Read once, without waiting: a run that has ended must already have written the last snapshot
    // of its job.
    const std::optional<QuenlaAutomationJobSnapshot> job = readSnapshot(install.id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, State::cancelled);
    EXPECT_GE(engine.cancelGenerationCalls, 1);
    EXPECT_TRUE(QDir(protocol::processingDirectory()).isEmpty());
    // Lets the held engine call finish after the service has given up on it, so that nothing stays
    // suspended at teardown.
    engine.release();
}

TEST_F(ServiceFixture, aLongJobThatEndsAtOnceLeavesNoStaleJobBehind)
{
    start();
    // Refused before it waits for anything, so its task ends inside the call that starts it.
    EXPECT_EQ(run(Command::installModel, QStringLiteral("kokoro")).state, State::failed);
    engine.setState(QStringLiteral("plain"), SpeechModelInstallState::installed);
    QuenlaAutomationRequest removal = makeRequest(Command::removeModel, QStringLiteral("plain"));
    removal.confirmation = true;
    dropRequest(removal);
    // Long jobs run one at a time. If the refused install still counted as running, this removal
    // would never be claimed and the wait would run out.
    awaitEngineCall();
    engine.release();
    EXPECT_EQ(finalSnapshot(removal.id).state, State::succeeded);
}

TEST_F(ServiceFixture, aRequestFileOverSixteenMebibytesIsNeverRead)
{
    protocol::createDirectories();
    // A well-formed request, padded past the limit with white space.
    const QuenlaAutomationRequest request = makeRequest(Command::status);
    // White space after a JSON document is allowed, so the content would still parse. At 17 MiB,
    // one above the limit, size is the only ground for rejecting it.
    QByteArray data = quenlaAutomation(request);
    data.append(QByteArray(17 * 1024 * 1024, ' '));
    const QString path = protocol::requestsDirectory() + QStringLiteral("/big.json");
    writeBytes(path, data);
    start();
    EXPECT_EQ(run(Command::status).state, State::succeeded);
    // The large file was dropped before the status request, so it has been dealt with by the time
    // that one is answered. It is deleted and gets no snapshot, as its ID was never read.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(readSnapshot(request.id));
}

// What a program that ends at once does with a job still running: the job's last snapshot is its
// cancelled one, nothing is left claimed, and the lock goes; the job's own end later writes
// nothing over it.
TEST_F(ServiceFixture, aStopThatCannotWaitEndsTheClaimedJobCancelled)
{
    const QuenlaAutomationRequest install = holdInstall();
    service->stopNow();
    // Everything up to the release is checked without an event loop turn, because stopNow must do
    // all its work before it returns.
    std::optional<QuenlaAutomationJobSnapshot> job = readSnapshot(install.id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, State::cancelled);
    EXPECT_EQ(job->message, QStringLiteral("The operation was cancelled."));
    EXPECT_TRUE(QDir(protocol::processingDirectory()).isEmpty());
    EXPECT_FALSE(protocol::isServiceRunning());
    const QDateTime written = job->updatedAt;
    engine.release();
    stop();
    job = readSnapshot(install.id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, State::cancelled);
    // An unchanged time shows that the job, resumed by the release and ended during stop(), did
    // not write its snapshot again.
    EXPECT_EQ(job->updatedAt, written);
}

// A spool folder that is a link: nothing is served, the service says why, and a client can read
// that sentence for as long as the service runs.
TEST_F(ServiceFixture, aSpoolFolderThatCannotBeUsedIsRefusedAndSaidSo)
{
    // Just the root is made, so that the link can take the place of the requests folder. It points
    // to a real directory, which leaves being a link as the reason for the refusal.
    ASSERT_TRUE(QDir().mkpath(protocol::root()));
    ASSERT_TRUE(QFile::link(currentEnvironment().root(), protocol::requestsDirectory()));
    QSignalSpy refused(service.get(), &QuenlaAutomationService::refusalChanged);
    token = CancellationToken();
    // Started by hand, since start() waits for a service that serves, and this one never will.
    running.emplace(service->run(token));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() == 1; }, kWait));
    const QString why = QStringLiteral("The automation folder %1 could not be used: it must be a "
                                       "folder of this user, not a link.")
                            .arg(protocol::requestsDirectory());
    EXPECT_EQ(service->refusal(), why);
    EXPECT_EQ(protocol::serviceRefusal(), why);
    EXPECT_FALSE(service->isServing());
    EXPECT_FALSE(protocol::isServiceRunning());
    // A refused run stays alive until it is cancelled, which keeps the sentence readable for
    // clients. Once the run has stopped and the service is destroyed, the sentence is gone.
    EXPECT_FALSE(running->isReady());
    stop();
    service.reset();
    EXPECT_EQ(protocol::serviceRefusal(), std::nullopt);
}

// An idle service takes a request as it lands, not at the end of its pause, which is only the
// fallback for a folder that sends no notification.
TEST_F(ServiceFixture, anIdleServiceTakesARequestAsItLands)
{
    // Replaces the fixture's service before it has run. With a pause of one hour against a wait of
    // ten seconds, the request can be answered in time only if its arrival wakes the service.
    service = std::make_unique<QuenlaAutomationService>(
        engine, *settings, [] { return true; },
        QuenlaAutomationService::Timing{.idlePause = std::chrono::hours(1)});
    QSignalSpy idle(service.get(), &QuenlaAutomationService::idle);
    start();
    // The service must have gone idle first. A request dropped earlier could be found by the first
    // look through the folder and would prove nothing about the notification.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));
    EXPECT_EQ(run(Command::status).state, State::succeeded);
}
