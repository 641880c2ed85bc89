/*
 * Drives the automation service over a real SpeechEngineManager, through the adapter
 * EngineManagerAutomationEngine, and compares what a client reads in its snapshot with what the
 * manager itself reports. Both tests follow the same order: switch automation on, prepare the
 * bundled model, start the service, drop requests, then cancel and wait for run() to end. The
 * first covers the lists of models and voices and a refused install; the second gives the manager
 * a backend that fails on a sentence, to see how the loss is reported.
 */
#include "AutomationTestSupport.h"

#include "automation/AutomationEngine.h"
#include "automation/QuenlaAutomationService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "support/SentenceFailingKokoro.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

// The service over the program's own engine manager: Kokoro in-process, voices from espeak-ng.
TEST(QuenlaAutomationServiceOnTheRealEngine, listsTheCatalogueAndKokorosVoices)
{
    DefaultsStore defaults(
        QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
        QString());
    SettingsService settings(defaults);
    settings.update([](AppSettings &s) { s.automationEnabled = true; });
    // The manager works on the standard store, while the settings above have a store of their own
    // on the test's config folder.
    SpeechEngineManager manager{DefaultsStore::standard()};
    QCoro::Task<void> prepared = manager.prepareBundledModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.isReady(); }, 60000));
    // Without voices the comparison further down would match two empty lists and prove nothing.
    ASSERT_FALSE(manager.kokoroVoices().empty());

    EngineManagerAutomationEngine engine(manager);
    // Declared after the manager and the engine it works on, so it is destroyed before them.
    QuenlaAutomationService service(
        engine, settings, [] { return true; }, QuenlaAutomationService::Timing{.idlePause = 10ms});
    CancellationToken token;
    QCoro::Task<void> running = service.run(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isServing(); }, 10000));

    // Each request is carried to its end before the next is dropped, so the checks below never
    // depend on how jobs overlap.
    const auto finalOf = [](const QuenlaAutomationRequest &request) {
        dropRequest(request);
        return awaitFinalSnapshot(request.id);
    };

    const QuenlaAutomationJobSnapshot models =
        finalOf(makeRequest(QuenlaAutomationCommand::models));
    ASSERT_TRUE(models.models);
    ASSERT_EQ(models.models->size(), manager.catalog().size());
    // The sizes were asserted equal first, so the index is valid in both lists. Entries are
    // matched by position, which makes the order of the catalogue part of what clients get.
    for (size_t i = 0; i < manager.catalog().size(); ++i) {
        const SpeechModelDescriptor &descriptor = manager.catalog()[i];
        const QuenlaAutomationModel &entry = models.models->at(i);
        SCOPED_TRACE(descriptor.id.toStdString());
        EXPECT_EQ(entry.id, descriptor.id);
        EXPECT_EQ(entry.name, descriptor.displayName);
        EXPECT_EQ(entry.isDefault, descriptor.id == QLatin1String("kokoro"));
        // The size belongs to the variant in use and not to the model as such, so it is asked of
        // the manager and not written here as a number.
        EXPECT_EQ(entry.estimatedDownloadBytes,
                  manager.variantInUse(descriptor).estimatedDownloadBytes);
    }
    EXPECT_EQ(models.models->at(0).installationState, QStringLiteral("bundled"));

    const QuenlaAutomationJobSnapshot voices =
        finalOf(makeRequest(QuenlaAutomationCommand::voices));
    ASSERT_TRUE(voices.voices);
    ASSERT_EQ(voices.voices->size(), manager.kokoroVoices().size());
    // Voices too must come in the manager's own order, and each is marked as a preset.
    for (size_t i = 0; i < voices.voices->size(); ++i) {
        EXPECT_EQ(voices.voices->at(i).id, manager.kokoroVoices()[i].id);
        EXPECT_EQ(voices.voices->at(i).kind, QStringLiteral("preset"));
    }

    // The shipped model is refused before the engine is asked.
    const QuenlaAutomationJobSnapshot install =
        finalOf(makeRequest(QuenlaAutomationCommand::installModel, QStringLiteral("kokoro")));
    EXPECT_EQ(install.error,
              QStringLiteral("Kokoro is bundled with Quenla and does not need to be downloaded."));
    EXPECT_EQ(outsideReaderProblems(jobFiles()).toStdString(), "");

    // The coroutine works with locals of this test, so it has to end before they go out of scope.
    token.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
}

// A job whose text loses a sentence to the engine still writes its file, and its final message
// (which an agent reads as the result of its tool) names the sentence and why.
TEST(QuenlaAutomationServiceOnTheRealEngine, aJobsFinalMessageNamesTheSentenceItsFileLacks)
{
    using Kokoro = SentenceFailingKokoro;
    DefaultsStore defaults(
        QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
        QString());
    SettingsService settings(defaults);
    settings.update([](AppSettings &s) { s.automationEnabled = true; });
    SpeechEngineManager::Dependencies deps;
    // Only the backend is replaced; the manager, the adapter and the service are the same classes
    // as in the test above.
    deps.kokoroBackend = std::make_shared<Kokoro>();
    SpeechEngineManager manager(DefaultsStore::standard(), std::move(deps));
    QCoro::Task<void> prepared = manager.prepareBundledModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.isReady(); }, 60000));
    EngineManagerAutomationEngine engine(manager);
    QuenlaAutomationService service(
        engine, settings, [] { return true; }, QuenlaAutomationService::Timing{.idlePause = 10ms});
    CancellationToken token;
    QCoro::Task<void> running = service.run(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isServing(); }, 10000));
    const QString workspace = currentEnvironment().tempDir();

    QuenlaAutomationRequest generate = makeRequest(QuenlaAutomationCommand::generate);
    generate.clientRootPath = workspace;
    // kText holds the sentence that the backend fails on, and omittedText() gives the words that
    // the service is expected to report for it.
    generate.text = QString::fromLatin1(Kokoro::kText);
    generate.outputPath = QStringLiteral("one.wav");
    dropRequest(generate);
    const QuenlaAutomationJobSnapshot one = awaitFinalSnapshot(generate.id);
    // The state is still succeeded: a lost sentence is told in the message and does not fail the
    // job.
    EXPECT_EQ(one.state, QuenlaAutomationJobState::succeeded) << one.error->toStdString();
    EXPECT_EQ(one.message, QStringLiteral("Audio created. ") + Kokoro::omittedText() + u'.');
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/one.wav")));

    QuenlaAutomationRequest batch = makeRequest(QuenlaAutomationCommand::batch);
    batch.clientRootPath = workspace;
    // The items get no IDs, so the message has to name them by position. It counts from 1: the
    // text with the lost sentence is at index 1 and appears as "Item 2", while the complete item
    // is not mentioned.
    batch.batchItems = std::vector<QuenlaAutomationBatchItem>(2);
    (*batch.batchItems)[0].text = QStringLiteral("All of this is spoken.");
    (*batch.batchItems)[0].outputPath = QStringLiteral("a.wav");
    (*batch.batchItems)[1].text = QString::fromLatin1(Kokoro::kText);
    (*batch.batchItems)[1].outputPath = QStringLiteral("b.wav");
    dropRequest(batch);
    const QuenlaAutomationJobSnapshot both = awaitFinalSnapshot(batch.id);
    EXPECT_EQ(both.state, QuenlaAutomationJobState::succeeded);
    EXPECT_EQ(both.message,
              QStringLiteral("Created 2 audio files. Item 2: ") + Kokoro::omittedText() + u'.');

    // As above, the coroutine must end while the locals it uses still exist.
    token.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
}
