/*
 * Checks the adapters that join the window model to the program's real services: the speech engine
 * manager, the analytics reporting and the history store. Each adapter is called through its
 * window-side interface, and the effect is then looked up on the other side, in the manager, the
 * recorded events or the files on disk. One test goes the whole way, from draft text through
 * Kokoro to a history entry and a loaded player.
 */
#include "../ContentViewFixture.h"

#include "audio/HistoryService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/QuenlaError.h"
#include "reporting/AnalyticsService.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"
#include "workspace/window/adapters/ReportingWindowAnalytics.h"

#include "support/ConfiguredReporting.h"
#include "support/ProgramServices.h"
#include "support/WindowModelBuilder.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The window model on the real engine manager (Kokoro spoken by espeak-ng) through the adapter.
struct RealEngineFixture : test::WindowModelBuilder, test::ProgramEngine {
    test::FolderHistory history;
    LanguageDetectionService detector;
    // Declared last because its initialiser uses history and detector, and members are built in
    // the order of declaration. It is also destroyed first, before the services it was handed.
    std::unique_ptr<ContentViewModel> model = build(services(engine, history, detector));
};

} // namespace

// One progress record as a bridge sends it, without the byte counts.
BridgeInstallProgress progressRecord(const QString &status, int percent, const QString &message)
{
    BridgeInstallProgress record;
    record.status = status;
    record.percent = percent;
    record.message = message;
    return record;
}

TEST(EngineManagerWindowEngine, mirrorsTheManagersCatalogueStatesAndVoices)
{
    RealEngineFixture f;
    ASSERT_EQ(f.engine.catalog().size(), f.manager.catalog().size());
    const auto states = f.engine.installStates();
    EXPECT_EQ(states.size(), size_t(f.manager.installStates().size()));
    EXPECT_EQ(states.at(QStringLiteral("kokoro")), SpeechModelInstallState::bundled);
    EXPECT_EQ(f.engine.descriptor(QStringLiteral("kokoro"))->id, QStringLiteral("kokoro"));
    // An unknown id gives an empty result, not a descriptor with default values.
    EXPECT_FALSE(f.engine.descriptor(QStringLiteral("no-such-model")));

    int changes = 0;
    QObject::connect(&f.engine, &WindowSpeechEngine::changed, [&] { ++changes; });
    std::vector<SpeechVoiceOption> voices = f.engine.nativeKokoroVoices();
    ASSERT_FALSE(voices.empty());
    voices.resize(2);
    // The shortened list is set through the adapter and read back from the manager, which shows
    // that the adapter passes it on and does not just keep its own copy.
    f.engine.setKokoroVoices(voices);
    EXPECT_EQ(f.manager.kokoroVoices(), voices);
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(changes, 1);
    // The language switch selects one of that language's voices.
    const std::optional<QString> french = f.engine.switchKokoroToLanguage(SpeechLanguage::french);
    ASSERT_TRUE(french);
    // Kokoro voice ids begin with a letter for the language, so a French one starts with f, as
    // af_bella starts with a for American English.
    EXPECT_TRUE(french->startsWith(QLatin1Char('f'))) << french->toStdString();
}

TEST(EngineManagerWindowEngine, installProgressReadsAsOneLine)
{
    struct Case {
        std::optional<BridgeInstallProgress> progress;
        std::optional<QString> text;
    };
    // No progress gives no text. While downloading, the percentage is shown and the message left
    // out, with 180 held at 100. While starting, the message is shown without its outer spaces,
    // and an empty one becomes "Preparing…".
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {progressRecord("downloading", 42, "model.safetensors"),
         QStringLiteral("Downloading\u2026 42%")},
        {progressRecord("starting", 0, "  Creating the environment  "),
         QStringLiteral("Creating the environment")},
        {progressRecord("starting", 0, ""), QStringLiteral("Preparing\u2026")},
        {progressRecord("downloading", 180, ""), QStringLiteral("Downloading\u2026 100%")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EngineManagerWindowEngine::progressText(c.progress), c.text);
}

TEST(EngineManagerWindowEngine, generatesThroughTheRealKokoroIntoHistoryAndPlayer)
{
    RealEngineFixture f;
    f.model->appear();
    // The voice list loads once the first appearance has returned.
    QCoreApplication::processEvents();
    f.model->draft().setText(QStringLiteral("Hello world, this is a test."));
    f.model->triggerGeneration();
    // Generation must count as running as soon as the trigger returns, before the event loop has
    // turned again.
    ASSERT_TRUE(f.model->generation().isGenerating());
    // Both conditions are needed: a finished run shows that something was generated, and the
    // absence of active work shows that the composer is done with it. The wait ends after 30
    // seconds at the latest.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return f.model->generation().finishedGenerationRunsForTesting() >= 1 &&
                   !f.model->generation().hasActiveComposerWork();
        },
        30000));
    EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Audio ready")))
        << f.toasts.messages().join(" | ").toStdString();
    ASSERT_EQ(f.history.entries.size(), 1u);
    EXPECT_EQ(f.history.entries.front().modelID, QStringLiteral("kokoro"));
    // The track gets a wait of its own, as the player may receive it after the composer's work has
    // ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.player.hasTrack(); }, 5000));
    EXPECT_GT(f.player.duration(), 0.5);
}

TEST(ReportingWindowAnalytics, failuresCarryTheirReasonAndModelOnlyWhileSharingIsOn)
{
    for (const bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
        // Written before the adapter is built, so that it finds the setting for this round in
        // place. Both rounds set it explicitly and do not depend on what was stored earlier.
        DefaultsStore::standard().setValue(QStringLiteral("com.quenla.usage.enabled"), sharing);
        test::RecordedAnalytics recorded;
        // A reference, so it shows the events recorded by the calls below.
        const auto &events = recorded.events;
        ReportingWindowAnalytics analytics;
        analytics.track(QStringLiteral("Navigation.selected"),
                        {{QStringLiteral("destination"), QStringLiteral("queue")}});
        analytics.trackSpeechGenerationFailed(
            QuenlaError(QStringLiteral("SpeechEngineManager"), 2, QStringLiteral("Not installed.")),
            QStringLiteral("chatterbox"), true);
        recorded.stop();

        if (!sharing) {
            // With sharing off the plain navigation event is held back too, not only the failure.
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].first, QStringLiteral("Navigation.selected"));
        EXPECT_EQ(events[1].first, QStringLiteral("Speech.generationFailed"));
        EXPECT_EQ(events[1].second.at(QStringLiteral("model")), QStringLiteral("chatterbox"));
        // Event parameters are text, so the flag passed as true arrives as the word.
        EXPECT_EQ(events[1].second.at(QStringLiteral("usesReferenceVoice")),
                  QStringLiteral("true"));
        EXPECT_FALSE(events[1].second.at(QStringLiteral("reason")).isEmpty());
    }
}

namespace {

// Runs a coroutine task to its end from a plain test body, which cannot use co_await itself. The
// wait keeps the event loop turning, so that a suspended task can resume, for up to 10 seconds.
template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    // The lambda needs a name: the coroutine reaches its captures through the lambda object, and a
    // temporary would be gone while the coroutine could still be suspended.
    auto runner = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto running = runner();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    return std::move(*result);
}

SpeechGenerationResult tone()
{
    SpeechGenerationResult result;
    result.sampleRate = 24000;
    // 24000 samples at 24000 a second make exactly one second of sound at a constant level.
    result.samples.assign(24000, 0.1f);
    result.modelID = QStringLiteral("kokoro");
    result.modelName = QStringLiteral("Kokoro");
    result.voiceLabel = QStringLiteral("Bella");
    return result;
}

} // namespace

TEST(HistoryServiceWindowHistory, storesReadsAndDeletesThroughTheStore)
{
    const QString folder = QDir(test::currentEnvironment().dataHome()).filePath("History");
    HistoryService store(std::nullopt, std::nullopt, folder);
    HistoryServiceWindowHistory history(store);
    int changes = 0;
    QObject::connect(&history, &WindowHistory::recordsChanged, [&] { ++changes; });

    SpeechGenerationRequest request;
    request.text = QStringLiteral("Hello world, this is a test.");
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = QStringLiteral("af_bella");
    const std::optional<GenerationRecord> added = await(history.addRecord(request, tone(), 1.5));
    ASSERT_TRUE(added);
    EXPECT_GE(changes, 1);
    ASSERT_EQ(history.records().size(), 1u);
    // A copy, because the entry is still used after deleteRecords has emptied the list.
    const GenerationRecord entry = history.records().front();
    EXPECT_EQ(entry, *added);
    EXPECT_EQ(entry.text, request.text);
    EXPECT_EQ(entry.voiceID, QStringLiteral("af_bella"));
    EXPECT_EQ(entry.formattedDuration(), QStringLiteral("0:01"));
    EXPECT_TRUE(entry.createdAt.isValid());
    EXPECT_TRUE(QFileInfo::exists(history.audioPath(entry)));
    EXPECT_EQ(history.record(entry.id)->audioFilename, entry.audioFilename);

    EXPECT_TRUE(history.deleteRecords({entry.id}));
    EXPECT_TRUE(history.records().empty());
    // The path is worked out from the copied entry, so it can be asked for after the record is
    // gone; deleting must remove the audio file as well as the list entry.
    EXPECT_FALSE(QFileInfo::exists(history.audioPath(entry)));
}

TEST(HistoryServiceWindowHistory, anUnwritableFolderGivesNothingAndSaysWhy)
{
    // A file where the History folder should be.
    const QString folder = QDir(test::currentEnvironment().dataHome()).filePath("History");
    // Only the parent folder is made, so that the name History itself stays free for the file.
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    // Opening for writing creates the file, and an empty one is enough to keep a folder of that
    // name from being created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryService store(std::nullopt, std::nullopt, folder);
    HistoryServiceWindowHistory history(store);
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Kept in memory only.");
    EXPECT_FALSE(await(history.addRecord(request, tone(), 0.2)));
    ASSERT_TRUE(history.lastPersistenceError());
    // Only the fixed opening sentence is compared; what follows it is left open.
    EXPECT_TRUE(history.lastPersistenceError()->startsWith(
        QStringLiteral("Generation files could not be saved to history. ")))
        << history.lastPersistenceError()->toStdString();
    // A failed save leaves no record in the list either, whatever the sample text says about
    // memory.
    EXPECT_TRUE(history.records().empty());
}
