#include "AutomationTestSupport.h"

#include "automation/AutomationEngine.h"
#include "automation/QuenlaAutomationService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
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
    SpeechEngineManager manager{DefaultsStore::standard()};
    QCoro::Task<void> prepared = manager.prepareBundledModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.isReady(); }, 60000));
    ASSERT_FALSE(manager.kokoroVoices().empty());

    EngineManagerAutomationEngine engine(manager);
    QuenlaAutomationService service(
        engine, settings, [] { return true; }, QuenlaAutomationService::Timing{.idlePause = 10ms});
    CancellationToken token;
    QCoro::Task<void> running = service.run(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isServing(); }, 10000));

    const auto finalOf = [](const QuenlaAutomationRequest &request) {
        dropRequest(request);
        return awaitFinalSnapshot(request.id);
    };

    const QuenlaAutomationJobSnapshot models =
        finalOf(makeRequest(QuenlaAutomationCommand::models));
    ASSERT_TRUE(models.models);
    ASSERT_EQ(models.models->size(), manager.catalog().size());
    for (size_t i = 0; i < manager.catalog().size(); ++i) {
        const SpeechModelDescriptor &descriptor = manager.catalog()[i];
        const QuenlaAutomationModel &entry = models.models->at(i);
        SCOPED_TRACE(descriptor.id.toStdString());
        EXPECT_EQ(entry.id, descriptor.id);
        EXPECT_EQ(entry.name, descriptor.displayName);
        EXPECT_EQ(entry.isDefault, descriptor.id == QLatin1String("kokoro"));
        EXPECT_EQ(entry.estimatedDownloadBytes,
                  manager.variantInUse(descriptor).estimatedDownloadBytes);
    }
    EXPECT_EQ(models.models->at(0).installationState, QStringLiteral("bundled"));

    const QuenlaAutomationJobSnapshot voices =
        finalOf(makeRequest(QuenlaAutomationCommand::voices));
    ASSERT_TRUE(voices.voices);
    ASSERT_EQ(voices.voices->size(), manager.kokoroVoices().size());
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

    token.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }, 10000));
}
