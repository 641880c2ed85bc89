#include "bridges/LocalSpeechServerService.h"
#include "bridges/MLXAudioBridgeService.h"
#include "bridges/TorchBridgeProfile.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"

#include "support/ConfiguredReporting.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quenla;

TEST(AnalyticsService, classifiesFailuresAndRecordsNothingWhileSharingIsOff)
{
    EXPECT_EQ(AnalyticsService::failureReason(CancellationError()), QStringLiteral("cancelled"));
    EXPECT_EQ(AnalyticsService::failureReason(QuenlaError("SpeechEngineManager", 5, "x")),
              QStringLiteral("low_memory"));
    EXPECT_EQ(AnalyticsService::failureReason(QuenlaError("MLXAudioBridgeService", 3, "odd")),
              QStringLiteral("bridge"));
    EXPECT_EQ(AnalyticsService::failureDetail(
                  QuenlaError("X", 1, "Failed to start: address already in use")),
              QStringLiteral("start:port_in_use"));
    EXPECT_EQ(AnalyticsService::failureDetail(QuenlaError("X", 1, "Request timed out")),
              QStringLiteral("other:timeout"));
    EXPECT_EQ(AnalyticsService::failureDetail(QuenlaError("X", 1, "Plain")), std::nullopt);

    int recorded = 0;
    test::configureReporting();
    const int client = AnalyticsService::addClient([&](auto &, auto &) { ++recorded; });
    AnalyticsService::track(QStringLiteral("a"));
    DefaultsStore::standard().setValue(QStringLiteral("com.quenla.usage.enabled"), false);
    AnalyticsService::track(QStringLiteral("b"));
    AnalyticsService::removeClient(client);
    EXPECT_EQ(recorded, 1);
}

TEST(AnalyticsService, launchIsRecordedAsAppLaunchedWithoutParameters)
{
    test::RecordedAnalytics recorded;
    const auto &events = recorded.events;
    AnalyticsService::trackAppLaunched();
    recorded.stop();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, QStringLiteral("App.launched"));
    EXPECT_TRUE(events[0].second.empty());
}

TEST(LocalSpeechServerService, readsAndSavesItsInstalledModelList)
{
    const QString root = SpeechStorage::engineRoot(SpeechStorage::bridgeContainerDirectory());
    QDir().mkpath(root);
    QFile list(QDir(root).filePath("installed_models.json"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(R"(["chatterbox","spark"])");
    list.close();
    MLXAudioBridgeService bridge(41000, {.settings = DefaultsStore::standard()});
    EXPECT_EQ(bridge.installedModelIDs(), (QSet<QString>{"chatterbox", "spark"}));
    LocalSpeechServerService::saveInstalledModelIDs(root, {"spark"});
    EXPECT_EQ(LocalSpeechServerService::loadInstalledModelIDs(root), QSet<QString>{"spark"});
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write("not json");
    list.close();
    EXPECT_TRUE(LocalSpeechServerService::loadInstalledModelIDs(root).isEmpty());
    EXPECT_EQ(TorchBridgeProfile::profile("spark")->name,
              QStringLiteral("Qwen3-TTS, Breeze and Spark"));
    EXPECT_FALSE(TorchBridgeProfile::profile("omnivoice"));
}

TEST(ReferenceAudioValidator, measuresRealAudioAndNamesEachProblem)
{
    const QString dir = test::currentEnvironment().tempDir();
    const QString wav = dir + "/tone.wav";
    ASSERT_EQ(QProcess::execute(
                  "sox", {"-n", "-r", "24000", "-c", "1", wav, "synth", "1.5", "sine", "440"}),
              0);
    const ReferenceAudioInspection inspection = ReferenceAudioValidator::inspectNow(wav, 33554432);
    EXPECT_NEAR(inspection.durationSeconds, 1.5, 0.01);
    EXPECT_EQ(inspection.sampleRate, 24000);
    EXPECT_EQ(inspection.channelCount, 1u);

    auto problem = [](const QString &path, qint64 limit) {
        try {
            ReferenceAudioValidator::inspectNow(path, limit);
        } catch (const ReferenceAudioValidationError &error) {
            return error.description();
        }
        return QStringLiteral("(accepted)");
    };
    QFile empty(dir + "/empty.wav");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile garbage(dir + "/garbage.wav");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(500, 'z'));
    garbage.close();
    EXPECT_EQ(problem(dir + "/none.wav", 100),
              "The selected voice sample is missing. Re-import it in My Voices.");
    EXPECT_EQ(problem(dir, 100), "The selected voice sample is not a local audio file.");
    EXPECT_EQ(problem(dir + "/empty.wav", 100), "The selected voice sample contains no audio.");
    const QString longWav = dir + "/long.wav";
    ASSERT_EQ(QProcess::execute(
                  "sox", {"-n", "-r", "24000", "-c", "1", longWav, "synth", "25", "sine", "440"}),
              0);
    EXPECT_EQ(problem(longWav, 1048576), "The selected voice sample is larger than 1MB.");
    EXPECT_EQ(problem(dir + "/garbage.wav", 33554432),
              "The selected voice sample could not be decoded. Re-import a clean WAV, MP3, M4A, or "
              "FLAC file.");
}

TEST(ReferenceVoiceProfileStore, keepsAnUnreadableFileAndStillOffersTheDemos)
{
    QDir().mkpath(SpeechStorage::referenceProfilesDirectory());
    const QString path = SpeechStorage::referenceProfilesDirectory() + "/profiles.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id": 3}])");
    file.close();
    ReferenceVoiceProfileStore store;
    for (const ReferenceVoiceProfile &profile : store.profiles())
        EXPECT_EQ(profile.origin, ReferenceVoiceProfile::Origin::bundledDemo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"([{"id": 3}])"));
    ReferenceVoiceProfile climbing;
    climbing.origin = ReferenceVoiceProfile::Origin::imported;
    climbing.audioFilename = "../../etc/passwd";
    EXPECT_EQ(store.audioURL(climbing), std::nullopt);
    EXPECT_EQ(ReferenceVoiceProfileStore().profiles(), store.profiles());
}
