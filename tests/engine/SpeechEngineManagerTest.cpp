/*
 * Runs the speech engine manager against fake servers that live in the test process, and checks
 * what it refuses, which server it picks, what it sends there and what it publishes. The fixture
 * hands the manager factories for three servers and keeps plain pointers to them, so a test can
 * set up a server's answers beforehand and read the recorded requests afterwards. Most tests
 * install a model before generating, because a model that is not installed is refused. Memory size
 * and the low-memory preference are read through callbacks, so a test can change them between two
 * calls. The last two tests work without the fixture.
 */
#include "engine/SpeechEngineManager.h"

#include "domain/SpeechHardware.h"
#include "domain/SpeechStorage.h"
#include "engine/EngineTestSupport.h"
#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "support/ConfiguredReporting.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// A server engine that records what it was asked and answers with a block of samples per chunk.
class FakeBridge : public BridgeServerEngine {
public:
    // One entry per generate() call, holding the request as it arrived, so a long text shows up as
    // several entries.
    std::vector<SpeechGenerationRequest> requests;
    // Filled in step with requests: the same index in all three lists belongs to the same call. An
    // empty optional means that the manager sent no file or no transcript.
    std::vector<std::optional<QString>> referenceFiles, transcripts;
    // What the manager learns through installedModelIDs(). Each fake has its own set, so a model
    // installed on one server is unknown to the others.
    QSet<QString> installed;
    std::vector<BridgeInstallProgress> progressToReport;
    // Stays set after it was thrown, so later installs on this server fail too until a test clears
    // it.
    std::optional<QuenlaError> installError;
    std::chrono::milliseconds installDelay{0};
    int sampleRate = 24000;
    int removals = 0;

    QCoro::Task<SpeechGenerationResult>
    generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
             std::optional<QString> referenceAudioPath,
             std::optional<QString> referenceTranscript) override
    {
        requests.push_back(request);
        referenceFiles.push_back(referenceAudioPath);
        transcripts.push_back(referenceTranscript);
        // The value 1.0 sets speech apart from the zeros of a pause. The fields are filled by
        // position, so their order has to follow the struct.
        co_return SpeechGenerationResult{std::vector<float>(100, 1.0f),
                                         sampleRate,
                                         model.id,
                                         model.displayName,
                                         QStringLiteral("server voice"),
                                         request.referenceProfileID,
                                         {}};
    }
    // Reports the prepared progress first, then sleeps, then throws or records the model. With a
    // delay, a caller can thus look at the reported progress while the install is still open, and
    // a failed install leaves the installed set as it was.
    QCoro::Task<void> install(SpeechModelDescriptor model,
                              BridgeInstallProgressHandler progress) override
    {
        for (const BridgeInstallProgress &record : progressToReport)
            progress(record);
        if (installDelay.count())
            co_await QCoro::sleepFor(installDelay);
        if (installError)
            throw *installError;
        installed.insert(model.id);
    }
    QCoro::Task<void> remove(SpeechModelDescriptor model) override
    {
        ++removals;
        installed.remove(model.id);
        co_return;
    }
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override
    {
        BridgeHealthResponse response;
        response.ok = true;
        co_return response;
    }
    void cancelCurrentGeneration() override {}
    QSet<QString> installedModelIDs() const override { return installed; }
};

// The callbacks capture this, so the fixture must stay where it was built; its unique_ptr member
// and declared destructor rule out copying and moving. The manager is the last member and so is
// destroyed first, while the values its callbacks read still exist.
struct ManagerFixture {
    // Owned by the manager, which receives the unique_ptr. The pointers are set when the factories
    // run and are valid for as long as the manager lives.
    FakeBridge *audio = nullptr;
    FakeBridge *speech = nullptr;
    FakeBridge *omni = nullptr;
    // 64 GiB, enough that the memory check does not interfere unless a test lowers the value.
    quint64 memory = 64ull << 30;
    bool lowMemory = true;
    std::vector<std::pair<QString, AnalyticsService::Parameters>> events;
    int client = 0;
    std::unique_ptr<SpeechEngineManager> manager;

    // With `realInspection`, voice samples are checked by the real reference-audio check.
    explicit ManagerFixture(bool realInspection = false)
    {
        test::configureReporting();
        // The client must be registered before the manager exists, and its number kept, so that
        // the destructor can take it out again before the event list goes away.
        client = AnalyticsService::addClient(
            [this](const QString &name, const AnalyticsService::Parameters &parameters) {
                events.emplace_back(name, parameters);
            });
        SpeechEngineManager::Dependencies deps;
        deps.catalog = SpeechModelDescriptor::catalogForHost(true);
        deps.makeAudioBridge = [this](int) {
            auto bridge = std::make_unique<FakeBridge>();
            audio = bridge.get();
            return bridge;
        };
        deps.makeSpeechBridge = [this](int) {
            auto bridge = std::make_unique<FakeBridge>();
            speech = bridge.get();
            return bridge;
        };
        deps.makeOmniBridge = [this](int) -> std::unique_ptr<SpeechServerEngine> {
            auto bridge = std::make_unique<FakeBridge>();
            omni = bridge.get();
            return bridge;
        };
        // Reads the member at each call, so lowering memory after construction takes effect at
        // once.
        deps.physicalMemoryBytes = [this] { return memory; };
        // Both conditions are needed: turning lowMemory on does not move a model that does not
        // prefer the small variant by default.
        deps.prefersLowMemoryVariant = [this](const SpeechModelDescriptor &model) {
            return lowMemory && model.prefersLowMemoryVariantByDefault;
        };
        // The fixed answer accepts whatever file it is given, which lets a test use bytes that are
        // not audio. A test that needs the real check passes true and must supply a real
        // recording.
        if (!realInspection)
            deps.inspectReference = [](QString, qint64) -> QCoro::Task<ReferenceAudioInspection> {
                co_return ReferenceAudioInspection{8.0, 24000, 1, 1000};
            };
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
    }
    // Runs before the members are destroyed, so an event sent while the manager shuts down no
    // longer reaches this fixture.
    ~ManagerFixture() { AnalyticsService::removeClient(client); }

    SpeechGenerationResult generate(const QString &model, const QString &text)
    {
        SpeechGenerationRequest request;
        request.modelID = model;
        request.text = text;
        return test::awaitTask(manager->performGenerate(request));
    }
};

// Gives the code and text of a QuenlaError, or -1 when nothing was thrown. Other exception types
// pass through and fail the test.
std::pair<int, QString> failure(const std::function<void()> &run)
{
    try {
        run();
    } catch (const QuenlaError &error) {
        return {error.code(), error.description()};
    }
    return {-1, QStringLiteral("(no error)")};
}

} // namespace

TEST(SpeechEngineManager, refusesUnknownModelsMemoryAndMissingInstallsWithTheirTexts)
{
    ManagerFixture f;
    // Cancelling with nothing running must leave no mark: the next call reports the unknown model,
    // not a cancellation.
    f.manager->cancelGeneration();
    EXPECT_EQ(failure([&] { f.generate(QStringLiteral("nope"), QStringLiteral("x")); }),
              std::make_pair(1, QStringLiteral("Unknown speech model.")));
    // An unknown model is thrown to the caller but not kept as the last error, unlike the missing
    // install below.
    EXPECT_FALSE(f.manager->lastErrorMessage());
    EXPECT_EQ(failure([&] { f.generate(QStringLiteral("chatterbox"), QStringLiteral("x")); }),
              std::make_pair(2, QStringLiteral("Chatterbox Multilingual is not installed yet.")));
    EXPECT_EQ(f.manager->lastErrorMessage(),
              QStringLiteral("Chatterbox Multilingual is not installed yet."));
    EXPECT_EQ(f.manager->statusMessage(), QString());

    // The turbo model is not installed either, so getting code 5 instead of 2 shows that memory is
    // checked before the install.
    f.memory = 8ull << 30;
    const auto refused = failure([&] { f.generate(QStringLiteral("chatterbox-turbo"), "x"); });
    EXPECT_EQ(refused.first, 5);
    EXPECT_EQ(refused.second,
              *SpeechModelDescriptor::catalogEntry(QStringLiteral("chatterbox-turbo"))
                   ->memoryValidationMessage(8));
    EXPECT_EQ(failure([&] { test::awaitTask(f.manager->install(QStringLiteral("nope"))); }),
              std::make_pair(1, QStringLiteral("Unknown speech model.")));
}

TEST(SpeechEngineManager, longTextsAreGeneratedChunkByChunkAndJoinedWithPauses)
{
    ManagerFixture f;
    test::awaitTask(f.manager->install(QStringLiteral("chatterbox-turbo")));
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QString(100, QChar(u'a' + i)) + QStringLiteral(". ");
    const SpeechGenerationResult result = f.generate(QStringLiteral("chatterbox-turbo"), text);
    ASSERT_EQ(f.audio->requests.size(), 3u);
    EXPECT_EQ(f.audio->requests[1].text, QString(100, u'b') + u'.');
    // A fade in each chunk would dip the sound before every pause, so chunks are sent without one.
    EXPECT_EQ(f.audio->requests[1].voiceSettings.fadeOutLength, 0.0f);
    // Three blocks of 100 samples and two pauses of 0.12 * 24000 = 2880. The first pause covers
    // indexes 100 to 2979, so the second block begins at 2980.
    ASSERT_EQ(result.samples.size(), 3 * 100u + 2 * 2880u);
    EXPECT_EQ(result.samples[100], 0.0f);
    EXPECT_EQ(result.samples[2980], 1.0f);
    EXPECT_EQ(result.voiceLabel, QStringLiteral("server voice"));
    EXPECT_EQ(f.manager->statusMessage(), QString());
}

TEST(SpeechEngineManager, rewritesFishPromptsAndRoutesTheEightBitRepositoryToTheSpeechBridge)
{
    ManagerFixture f;
    test::awaitTask(f.manager->install(QStringLiteral("fish-s2-pro")));
    // The fixture starts with lowMemory on, and this model prefers the small variant, so the
    // install goes to the speech server and leaves the audio server alone.
    EXPECT_TRUE(f.speech->installed.contains(QStringLiteral("fish-s2-pro")));
    EXPECT_FALSE(f.audio->installed.contains(QStringLiteral("fish-s2-pro")));
    f.generate(QStringLiteral("fish-s2-pro"), QStringLiteral("Hello[laugh]there"));
    ASSERT_EQ(f.speech->requests.size(), 1u);
    // The manager puts spaces around the bracketed tag before the text leaves for the server.
    EXPECT_EQ(f.speech->requests[0].text, QStringLiteral("Hello [laugh] there"));

    // The same model ID now leads to the audio server. It has to be installed again because that
    // server keeps its own set.
    f.lowMemory = false;
    test::awaitTask(f.manager->install(QStringLiteral("fish-s2-pro")));
    f.generate(QStringLiteral("fish-s2-pro"), QStringLiteral("Plain."));
    EXPECT_EQ(f.audio->requests.size(), 1u);
}

TEST(SpeechEngineManager, installPublishesProgressStatusAndUsageEvents)
{
    ManagerFixture f;
    f.audio->progressToReport = {
        {QStringLiteral("downloading"), 40, QStringLiteral("Downloading 40%"), 2.5, 100, 250}};
    std::vector<BridgeInstallProgress> seen;
    std::optional<BridgeInstallProgress> starting;
    // Keeps the install open long enough for the checks up to the awaitTask below. The progress
    // record is delivered before the sleep, so it can already be read when install() returns its
    // task.
    f.audio->installDelay = 20ms;
    auto install = f.manager->install(QStringLiteral("chatterbox"),
                                      [&](const BridgeInstallProgress &p) { seen.push_back(p); });
    starting = f.manager->installProgress(QStringLiteral("chatterbox"));
    EXPECT_EQ(f.manager->installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::installing);
    EXPECT_EQ(f.manager->statusMessage(), QStringLiteral("Downloading 40%"));
    // A refresh while the install runs keeps its state.
    f.manager->refreshInstallStates();
    EXPECT_EQ(f.manager->installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::installing);
    // Removing a model while it is being installed is refused with code 8, and the install carries
    // on.
    EXPECT_EQ(
        failure([&] { test::awaitTask(f.manager->remove(QStringLiteral("chatterbox"))); }).first,
        8);
    test::awaitTask(std::move(install));

    ASSERT_TRUE(starting);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(f.manager->installProgress(QStringLiteral("chatterbox")), std::nullopt);
    EXPECT_EQ(f.manager->installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::installed);
    EXPECT_EQ(f.manager->statusMessage(), QStringLiteral("Chatterbox Multilingual installed"));
    EXPECT_TRUE(f.manager->isBridgeRunning());
    // Start and finish only: neither the progress record nor the refused removal counts as a usage
    // event.
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].first, QStringLiteral("model_download_started"));
    EXPECT_EQ(f.events[1].first, QStringLiteral("model_download_finished"));
    // Whole seconds, so an install of about 20 ms is reported as 0.
    EXPECT_EQ(f.events[1].second.at(QStringLiteral("seconds")), QStringLiteral("0"));

    // The event carries short keywords in place of this message: "timed out" becomes the reason
    // "timeout", and the detail puts the failed step in front of it.
    f.audio->installError = QuenlaError(QStringLiteral("MLXAudioBridgeService"), 9,
                                        QStringLiteral("Model download failed: timed out"));
    EXPECT_EQ(
        failure([&] { test::awaitTask(f.manager->install(QStringLiteral("qwen3-base"))); }).first,
        9);
    EXPECT_EQ(f.manager->installState(QStringLiteral("qwen3-base")),
              SpeechModelInstallState::failed);
    EXPECT_EQ(f.events.back().first, QStringLiteral("model_download_failed"));
    EXPECT_EQ(f.events.back().second.at(QStringLiteral("reason")), QStringLiteral("timeout"));
    EXPECT_EQ(f.events.back().second.at(QStringLiteral("detail")),
              QStringLiteral("model_download:timeout"));

    test::awaitTask(f.manager->remove(QStringLiteral("chatterbox")));
    EXPECT_EQ(f.manager->installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::notInstalled);
    EXPECT_EQ(f.manager->statusMessage(), QStringLiteral("Chatterbox Multilingual removed"));
    // The shipped model is neither installed nor removed.
    test::awaitTask(f.manager->install(QStringLiteral("kokoro")));
    EXPECT_EQ(f.manager->installState(QStringLiteral("kokoro")), SpeechModelInstallState::bundled);
}

TEST(SpeechEngineManager, aClonedSampleGeneratesWithItsStoredFileAndTranscript)
{
    // Uses the real audio check, so the sample below has to be a true recording.
    ManagerFixture f(true);
    test::awaitTask(f.manager->install(QStringLiteral("chatterbox")));
    const QString recording = test::currentEnvironment().tempDir() + QStringLiteral("/take.wav");
    // Writes twelve seconds of a 300 Hz tone in stereo at 44100 samples per second. Sox has to be
    // installed, or the test stops here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", recording,
                                                        "synth", "12", "sine", "300"}),
              0);
    ReferenceVoiceProfileStore::ImportRequest import;
    import.sourcePath = recording;
    import.name = QStringLiteral("Grandpa");
    import.transcript = QStringLiteral("Once upon a time, by the river.");
    ReferenceVoiceProfileStore &store = f.manager->profileStore();
    const ReferenceVoiceProfile sample = test::awaitTask(store.importProfile(import));
    f.manager->setReferenceProfiles(store.profiles());

    SpeechGenerationRequest request;
    request.modelID = QStringLiteral("chatterbox");
    request.text = QStringLiteral("Hello there.");
    // The request names the sample by ID alone; the manager has to find both the audio file and
    // the transcript from it.
    request.referenceProfileID = sample.id;
    test::awaitTask(f.manager->performGenerate(request));
    ASSERT_FALSE(f.audio->referenceFiles.empty());
    // The path is the store's own copy in the profiles folder, not the recording that was
    // imported.
    EXPECT_EQ(f.audio->referenceFiles.back(),
              SpeechStorage::referenceProfilesDirectory() + u'/' + sample.audioFilename);
    EXPECT_EQ(f.audio->transcripts.back(), import.transcript);
}

TEST(SpeechEngineManager, resolvesReferenceVoicesAndLabelsTheResult)
{
    ManagerFixture f;
    test::awaitTask(f.manager->install(QStringLiteral("chatterbox")));
    SpeechGenerationRequest request;
    request.modelID = QStringLiteral("chatterbox");
    request.text = QStringLiteral("Hi.");
    // A fresh random ID belongs to no profile, which gives code 6 instead of speech in a standard
    // voice.
    request.referenceProfileID = QUuid::createUuid();
    EXPECT_EQ(failure([&] { test::awaitTask(f.manager->performGenerate(request)); }).first, 6);

    const QString sample = test::currentEnvironment().tempDir() + QStringLiteral("/sample.wav");
    QFile file(sample);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are not audio. They pass because this fixture replaces the sample check with a
    // fixed answer.
    file.write(QByteArray(256, 'x'));
    file.close();
    request.referenceProfileID.reset();
    request.temporaryReferenceAudioPath = sample;
    // Blank on purpose: a transcript of spaces reaches the server as no transcript at all.
    request.temporaryReferenceTranscript = QStringLiteral("  ");
    request.temporaryReferenceName = QStringLiteral("Grandpa");
    const SpeechGenerationResult result = test::awaitTask(f.manager->performGenerate(request));
    EXPECT_EQ(result.voiceLabel, QStringLiteral("Grandpa"));
    // A temporary sample is handed on under its own path, without being copied into the profiles
    // folder.
    EXPECT_EQ(f.audio->referenceFiles.back(), sample);
    EXPECT_EQ(f.audio->transcripts.back(), std::nullopt);

    // The name and transcript stay in the request, but without a file there is no voice to clone,
    // so a model that speaks only in cloned voices refuses with code 7.
    request.temporaryReferenceAudioPath.reset();
    test::awaitTask(f.manager->install(QStringLiteral("qwen3-base")));
    request.modelID = QStringLiteral("qwen3-base");
    EXPECT_EQ(
        failure([&] { test::awaitTask(f.manager->performGenerate(request)); }),
        std::make_pair(7, QStringLiteral("Qwen3-TTS Base speaks only in cloned voices. Choose "
                                         "a voice sample in My Voices, or pick another model.")));
}

TEST(SpeechEngineManager, appliesTheFadeOnceToTheFinalResult)
{
    SpeechGenerationResult result{std::vector<float>(48000, 1.0f), 24000, "m", "M", "v", {}, {}};
    SpeechGenerationRequest request;
    request.voiceSettings.fadeOutLength = 0.5f;
    // Half a second is 12000 samples, so the fade starts at 48000 - 12000 = 36000. The first faded
    // sample still has full volume and the last one keeps 1/12000, which fits a factor of (48000 -
    // i) / 12000.
    const SpeechGenerationResult faded = SpeechEngineManager::applyFadeOutIfNeeded(result, request);
    EXPECT_EQ(faded.samples[35999], 1.0f);
    EXPECT_EQ(faded.samples[36000], 1.0f);
    EXPECT_NEAR(faded.samples[47999], 1.0f / 12000, 1e-7);
    // 0.00001 * 24000 is 0.24, less than one sample, so the result must come back unchanged.
    request.voiceSettings.fadeOutLength = 0.00001f;
    EXPECT_EQ(SpeechEngineManager::applyFadeOutIfNeeded(result, request), result);
}

TEST(SpeechEngineManager, torchModelsWithoutAProfileAndHostCatalogue)
{
    SpeechEngineManager::Dependencies deps;
    // The catalogue for the other kind of host. No server factories are set, so the manager builds
    // its own servers instead of the fakes.
    deps.catalog = SpeechModelDescriptor::catalogForHost(false);
    SpeechEngineManager manager(DefaultsStore::standard(), std::move(deps));
    // Nothing is installed on a fresh machine; the Torch bridges answer from their folders.
    EXPECT_EQ(manager.installState(QStringLiteral("chatterbox")),
              SpeechModelInstallState::notInstalled);
    EXPECT_EQ(manager.installState(QStringLiteral("kokoro")), SpeechModelInstallState::bundled);
    const auto error =
        failure([&] { test::awaitTask(manager.install(QStringLiteral("chatterbox"))); });
    // This build ships no PyTorch lockfile, so the Torch runtime cannot be built.
    EXPECT_EQ(error.second, QStringLiteral("This copy of Quenla is missing its PyTorch runtime "
                                           "description. Reinstall Quenla."));
    // The state stays at failed after the error, so the failure can still be seen once the
    // exception is gone.
    EXPECT_EQ(manager.installState(QStringLiteral("chatterbox")), SpeechModelInstallState::failed);
}
