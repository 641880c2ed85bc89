#include "ContentViewFixture.h"

#include "queue/BatchQueueViewModel.h"
#include "workspace/window/FirstClip.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

using namespace quenla;
using namespace quenla::test;

namespace {

int count(const QStringList &list, const QString &item)
{
    return int(list.count(item));
}

} // namespace

TEST(ContentViewModel, generatesIntoHistoryAndPlayerWithOneClosingToast)
{
    for (bool autoplay : {true, false}) {
        ContentViewFixture f;
        f.settings.update([&](AppSettings &s) { s.autoPlayOnGenerate = autoplay; });
        f.model->appear();
        f.model->setComposerText("Hello world, this is a test.");
        ASSERT_TRUE(f.model->workspaceActions().generate);
        f.model->triggerGeneration();
        ASSERT_TRUE(f.settle());

        EXPECT_EQ(f.toasts.messages(), QStringList{"Audio ready"});
        EXPECT_EQ(f.toasts.shown.back().type, ToastType::success);
        ASSERT_EQ(f.history.entries.size(), 1u);
        QFile textFile(
            QDir(f.history.folder)
                .filePath(f.history.entries[0].id.toString(QUuid::WithoutBraces) + ".txt"));
        ASSERT_TRUE(textFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(textFile.readAll()), "Hello world, this is a test.");
        EXPECT_TRUE(f.player.hasTrack());
        EXPECT_EQ(f.player.trackText(), "Hello world, this is a test.");
        EXPECT_EQ(f.player.playingRecordId(), f.history.entries[0].id);
        EXPECT_TRUE(f.player.trackGenerationDuration().has_value());
        EXPECT_EQ(f.player.isPlaying(), autoplay);
        if (!autoplay)
            EXPECT_DOUBLE_EQ(f.player.currentTime(), 0.0);
        EXPECT_TRUE(f.player.suggestedExportFilename().startsWith("kokoro_"));
        EXPECT_TRUE(f.player.suggestedExportFilename().endsWith(".wav"));
        EXPECT_FALSE(f.model->isGenerating());
        EXPECT_FALSE(f.model->hasGenerationTask());
        ASSERT_EQ(count(f.analytics.events, "Speech.generated"), 1);
        const auto it =
            std::find(f.analytics.events.begin(), f.analytics.events.end(), "Speech.generated");
        const auto &params = f.analytics.parameters[it - f.analytics.events.begin()];
        EXPECT_EQ(params.at("model"), "kokoro");
        EXPECT_EQ(params.at("textLength"), "28");
        EXPECT_TRUE(params.at("durationSeconds").contains('.'));
    }
}

TEST(ContentViewModel, blankTextDisablesGenerateAndExplainsWhy)
{
    ContentViewFixture f;
    f.model->appear();
    f.model->setComposerText("    ");
    const ComposerState state = f.model->composerState();
    EXPECT_FALSE(state.canGenerate);
    EXPECT_EQ(state.generationValidationMessage, "Enter some text to generate audio.");
    EXPECT_FALSE(f.model->workspaceActions().generate);
    EXPECT_TRUE(f.model->workspaceActions().openDocument);
    f.model->triggerGeneration();
    EXPECT_EQ(f.toasts.messages(), QStringList{"Enter some text to generate audio."});
    EXPECT_EQ(f.toasts.shown.back().duration, 5);
    EXPECT_FALSE(f.model->isGenerating());
    EXPECT_TRUE(f.engine.m_requests.empty());
}

TEST(ContentViewModel, slowGenerationRefusesToLeaveAndCancelsWithExactlyOneToast)
{
    ContentViewFixture f;
    f.engine.m_slow = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(f.model->isGenerating());
    EXPECT_TRUE(f.model->composerState().isGenerating);
    EXPECT_FALSE(f.model->composerState().canGenerate);
    EXPECT_FALSE(f.model->workspaceActions().generate);

    f.model->sidebarSelectNav(NavigationItem::projects);
    EXPECT_EQ(f.model->selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.toasts.messages(),
              QStringList{"Finish or cancel the current operation before switching workspaces."});
    // Re-selecting the current workspace is never refused.
    f.model->sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.toasts.shown.size(), 1u);
    // A second Generate while one runs does nothing.
    f.model->triggerGeneration();
    EXPECT_EQ(f.engine.m_requests.size(), 1u);

    f.model->cancelActiveGeneration();
    EXPECT_TRUE(f.model->isCancellingGeneration() || !f.model->isGenerating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isGenerating(); }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(f.engine.m_cancelCalls, 1);
    EXPECT_EQ(count(f.toasts.messages(), "Generation cancelled"), 1);
    EXPECT_EQ(f.toasts.messages().size(), 2);
    EXPECT_TRUE(f.history.entries.empty());
    EXPECT_FALSE(f.model->isCancellingGeneration());
    EXPECT_FALSE(f.model->hasGenerationTask());
    EXPECT_FALSE(f.player.hasTrack());
}

TEST(ContentViewModel, resultArrivingAfterCancelIsDropped)
{
    ContentViewFixture f;
    f.engine.m_slow = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    // The engine answers in the same moment the user cancels: its result must not be kept.
    f.engine.m_cancelStopsGeneration = false;
    f.model->cancelActiveGeneration();
    f.engine.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isGenerating(); }, 2000));
    EXPECT_EQ(f.toasts.messages(), QStringList{"Generation cancelled"});
    EXPECT_TRUE(f.history.entries.empty());
}

TEST(ContentViewModel, unsavedHistoryStillPlaysFromMemoryAndSaysWhy)
{
    ContentViewFixture f;
    f.history.failWrites = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.toasts.shown.size(), 1u);
    EXPECT_EQ(f.toasts.shown[0].type, ToastType::error);
    EXPECT_TRUE(f.toasts.shown[0].message.startsWith(
        "Audio is ready, but it was not saved to History. Generation files could not be saved to "
        "history. "));
    EXPECT_TRUE(f.player.hasTrack());
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_FALSE(f.player.playingRecordId());
}

TEST(ContentViewModel, engineFailureReportsAndShowsItsDescription)
{
    ContentViewFixture f;
    f.engine.m_failure = QuenlaError("SpeechEngineManager", 7, "The engine stopped.");
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isGenerating(); }, 2000));
    EXPECT_EQ(f.toasts.messages(), QStringList{"The engine stopped."});
    EXPECT_EQ(count(f.analytics.events, "Speech.generationFailed"), 1);
    ASSERT_EQ(f.analytics.contexts.size(), 1u);
    const auto &context = f.analytics.contexts[0];
    EXPECT_EQ(context.at("action").toString(), "speechGeneration");
    EXPECT_EQ(context.at("backend").toString(), "nativeKokoro");
    EXPECT_EQ(context.at("referenceDurationSeconds").toDouble(), -1.0);
    EXPECT_EQ(context.at("usesReferenceVoice").toBool(), false);
}

TEST(ContentViewModel, fileNamesFollowTheSeed)
{
    const QRegularExpression stamp(
        "^([a-z0-9_]+)_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.(wav|m4a)$");
    struct Case {
        QString seed;
        AudioExportFormat format;
        QString base;
    } cases[] = {{"kokoro", AudioExportFormat::wav, "kokoro"},
                 {"Qwen3 TTS / Base!", AudioExportFormat::m4a, "qwen3_tts_base"},
                 {"!!!", AudioExportFormat::wav, "speech"},
                 {"日本語", AudioExportFormat::wav, "speech"}};
    for (const Case &c : cases) {
        const QString name = ContentViewModel::makeFilename(c.seed, c.format);
        const auto match = stamp.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(match.captured(1), c.base);
        EXPECT_EQ(match.captured(2), rawValue(c.format));
    }
}

TEST(ContentViewModel, settingsHidesTheSidebarAndBackReturnsToCreateSpeech)
{
    ContentViewFixture f;
    f.model->appear();
    f.model->sidebarSelectNav(NavigationItem::myVoices);
    f.model->sidebarSelectNav(NavigationItem::settings);
    EXPECT_EQ(f.model->columnVisibility(), ContentViewModel::ColumnVisibility::detailOnly);
    f.model->settingsBack();
    EXPECT_EQ(f.model->selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.model->columnVisibility(), ContentViewModel::ColumnVisibility::doubleColumn);
    EXPECT_EQ(count(f.analytics.events, "Navigation.selected"), 3);
    EXPECT_EQ(f.analytics.parameters.back().at("destination"), "tts");
}

TEST(ContentViewModel, eachModelKeepsItsVoiceAndLanguageAndEachWorkspaceItsModel)
{
    ContentViewFixture f;
    SpeechModelFeatures multi;
    multi.supportsPresetVoices = true;
    multi.supportsLanguageSelection = true;
    auto other = FakeSpeechEngine::model("other", "Other", multi);
    other.voiceOptions = {FakeSpeechEngine::voice("o1", SpeechLanguage::german),
                          FakeSpeechEngine::voice("o2", SpeechLanguage::german)};
    other.supportedLanguages = {SpeechLanguage::german, SpeechLanguage::french};
    f.engine.addModel(other, SpeechModelInstallState::installed);
    f.engine.addModel(
        FakeSpeechEngine::model("qwen3-voice-design", "Designer", EngineAndSettings::designing()),
        SpeechModelInstallState::installed);
    f.model->appear();

    f.model->selectPresetVoice(FakeSpeechEngine::voice("af_bella", SpeechLanguage::englishUS));
    f.model->chooseModelFromPicker("other");
    EXPECT_EQ(f.stored("other").selectedVoiceID, "o1");
    EXPECT_EQ(f.stored("other").selectedLanguage, SpeechLanguage::german);
    f.model->selectPresetVoice(FakeSpeechEngine::voice("o2", SpeechLanguage::german));
    f.model->setPreferredLanguage(SpeechLanguage::french);
    EXPECT_EQ(f.settings.settings().defaultModelID, "other");

    f.model->chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.model->currentPreferences().selectedVoiceID, "af_bella");
    f.model->chooseModelFromPicker("other");
    EXPECT_EQ(f.model->currentPreferences().selectedVoiceID, "o2");
    EXPECT_EQ(f.model->currentPreferences().selectedLanguage, SpeechLanguage::french);

    f.model->sidebarSelectNav(NavigationItem::voiceDesign);
    EXPECT_EQ(f.model->selectedModelID(), "qwen3-voice-design");
    EXPECT_EQ(f.settings.settings().defaultModelID, "other"); // not the write mode
    f.model->sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->selectedModelID(), "other");
    f.model->sidebarSelectNav(NavigationItem::voiceDesign);
    EXPECT_EQ(f.model->selectedModelID(), "qwen3-voice-design");
}

TEST(ContentViewModel, kokoroModelChangeKeepsOrReplacesTheVoiceByStoredLanguage)
{
    ContentViewFixture f;
    f.engine.addModel(FakeSpeechEngine::model("other", "Other", {}),
                      SpeechModelInstallState::installed);
    f.model->appear();
    SpeechModelPreferences p = f.stored("kokoro");
    p.selectedLanguage = SpeechLanguage::french;
    p.selectedVoiceID = "bf_emma";
    p.selectedReferenceProfileID = QUuid::createUuid();
    f.store("kokoro", p);
    f.model->chooseModelFromPicker("other");
    f.model->chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "ff_siwis");
    EXPECT_FALSE(f.stored("kokoro").selectedReferenceProfileID);
    // Selecting the model that is already selected runs no handler: the handler would drop the
    // stored sample choice again.
    p = f.stored("kokoro");
    p.selectedReferenceProfileID = QUuid::createUuid();
    f.store("kokoro", p);
    f.model->chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.stored("kokoro").selectedReferenceProfileID, p.selectedReferenceProfileID);
}

TEST(ContentViewModel, restoreBringsBackTextModelAndVoiceOrOpensVoiceDesign)
{
    ContentViewFixture f;
    f.engine.addModel(
        FakeSpeechEngine::model("qwen3-voice-design", "Designer", EngineAndSettings::designing()),
        SpeechModelInstallState::installed);
    f.model->appear();
    f.model->setText("Current draft");

    HistoryEntry plain;
    plain.id = QUuid::createUuid();
    plain.text = "Restored words";
    plain.modelID = "kokoro";
    plain.voiceID = "af_bella";
    plain.voiceLabel = "Emma";
    f.model->sidebarRestoreRequest(plain);
    EXPECT_EQ(f.model->text(), "Restored words");
    EXPECT_EQ(f.model->selectedModelID(), "kokoro");
    EXPECT_EQ(f.model->currentPreferences().selectedVoiceID, "af_bella");
    EXPECT_EQ(f.model->currentPreferences().styleInstruction, "");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "kokoro");

    HistoryEntry designed = plain;
    designed.id = QUuid::createUuid();
    designed.text = "Preview words";
    designed.modelID = "qwen3-voice-design";
    SpeechGenerationRequest request;
    request.text = "Preview words";
    request.modelID = "qwen3-voice-design";
    request.voiceDesignPrompt = "A calm old sailor";
    designed.request = request;
    f.model->historyBrowserRegenerate(designed);
    EXPECT_EQ(f.model->selectedNav(), NavigationItem::voiceDesign);
    EXPECT_EQ(f.model->voiceDesignPreviewText(), "Preview words");
    EXPECT_EQ(f.model->text(), "Restored words");
    EXPECT_EQ(f.model->selectedModelID(), "qwen3-voice-design");
    EXPECT_EQ(f.model->currentPreferences().voiceDesignPrompt, "A calm old sailor");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("voiceDesign"), "qwen3-voice-design");
    // Voice-design previews stay out of the sidebar list.
    f.history.entries = {designed, plain};
    ASSERT_EQ(f.model->sidebarHistoryRecords().size(), 1u);
    EXPECT_EQ(f.model->sidebarHistoryRecords()[0].id, plain.id);
}

TEST(ContentViewModel, languageDetectionWaitsForAPauseAndNeedsConfidenceAboveTheBar)
{
    ContentViewFixture f;
    f.model->appear();
    f.hypotheses = {{"fr", 0.45}};
    f.model->setText("   Bonjour tout   "); // 12 characters after trimming
    EXPECT_FALSE(f.model->hasLanguageDetectionTask());
    f.model->setText("Bonjour tout le monde");
    f.model->setText("Bonjour tout le monde, ça va");
    EXPECT_EQ(f.detections, 0);
    QTest::qWait(80);
    EXPECT_EQ(f.detections, 1);                // one detection after the burst
    EXPECT_FALSE(f.model->detectedLanguage()); // exactly 0.45 is not enough
    f.hypotheses = {{"fr", 0.46}};
    f.model->setText("Bonjour tout le monde, ça va bien");
    QTest::qWait(80);
    EXPECT_EQ(f.model->detectedLanguage(), SpeechLanguage::french);
    f.model->setText("Court");
    EXPECT_FALSE(f.model->detectedLanguage());
    EXPECT_EQ(ContentViewModel::kLanguageDetectionDelayMs, 450);

    f.model->applyDetectedLanguage(SpeechLanguage::french);
    EXPECT_EQ(f.toasts.messages().back(), "Set language to " + displayName(SpeechLanguage::french));
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "ff_siwis");
}

TEST(ContentViewModel, installToggleFollowsTheInstallState)
{
    ContentViewFixture f;
    f.engine.addModel(FakeSpeechEngine::model("m", "Model", EngineAndSettings::cloning()),
                      SpeechModelInstallState::installing);
    f.model->appear();
    const auto m = *f.engine.descriptor("m");
    f.model->toggleInstallation(SpeechModelDescriptor::kokoro());
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_installs + f.engine.m_removals, 0);

    f.engine.m_states["m"] = SpeechModelInstallState::failed;
    f.engine.m_installFailure = "No disk space.";
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_installs, 1);
    EXPECT_EQ(f.toasts.messages().back(), "No disk space.");
    f.engine.m_installFailure.reset();
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_states["m"], SpeechModelInstallState::installed);

    f.model->chooseModelFromPicker("m");
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_removals, 1);
    EXPECT_EQ(f.model->selectedModelID(), "kokoro");
}

TEST(ContentViewModel, queueHandOffAddsTheBlockAndSwitchesToTheQueue)
{
    ContentViewFixture f;
    f.model->appear();
    ASSERT_TRUE(f.model->batchQueueViewModel());
    EXPECT_FALSE(f.model->addTextToQueue("   "));
    EXPECT_EQ(f.toasts.messages().back(), "Enter some text to generate audio.");
    f.model->setText("Queue me please");
    f.model->addCurrentTextToQueue();
    EXPECT_EQ(f.model->selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(), "Added to queue");
    EXPECT_TRUE(f.model->addTextToQueue("Queue me please"));
    EXPECT_EQ(f.model->queueBadgeCount(), 2);
    EXPECT_EQ(f.model->batchQueueViewModel()->blocks()[0].request.modelID, "kokoro");

    f.model->batchQueueViewModel()->setProcessing(true);
    f.model->sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->selectedNav(), NavigationItem::queue);
    EXPECT_EQ(f.toasts.messages().back(),
              "Stop the queue before switching workspaces. Pending items are kept.");
}

TEST(ContentViewModel, firstClipHandOffFillsTheComposerOnce)
{
    FirstClip::setHandoff(FirstClip::Handoff{"My first line", QStringLiteral("bf_emma")});
    ContentViewFixture f;
    f.model->appear();
    EXPECT_EQ(f.model->text(), "My first line");
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "bf_emma");
    EXPECT_EQ(f.toasts.messages(),
              QStringList{"Your line from setup is ready. Press Generate to hear it."});
    EXPECT_TRUE(FirstClip::isPending());
    f.model->triggerGeneration();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(count(f.analytics.events, "first_clip_completed"), 1);
    EXPECT_FALSE(FirstClip::isPending());

    ContentViewFixture second;
    second.model->appear();
    EXPECT_EQ(second.model->text(), "");
}

TEST(ContentViewModel, historyViewsFollowTheirPrecedenceAndBackTitles)
{
    ContentViewFixture f;
    f.model->appear();
    HistoryEntry record;
    record.id = QUuid::createUuid();
    record.text = "Old";
    f.model->sidebarSelectHistoryRecord(record);
    EXPECT_FALSE(f.model->isComposerVisible());
    EXPECT_EQ(f.model->historyPlayerBackButtonTitle(), "Create Speech");
    f.model->sidebarViewAllHistory();
    EXPECT_FALSE(f.model->selectedHistoryRecord());
    f.model->historyBrowserSelect(record);
    EXPECT_EQ(f.model->historyPlayerBackButtonTitle(), "History");
    f.model->closeHistoryPlayer();
    EXPECT_TRUE(f.model->showHistoryBrowser());
    f.model->closeHistoryBrowser();
    EXPECT_TRUE(f.model->isComposerVisible());
    f.model->sidebarSelectHistoryRecord(record);
    f.model->sidebarDeleteRecord(record);
    EXPECT_FALSE(f.model->selectedHistoryRecord());
}

TEST(ContentViewModel, everyPreferenceChangeReachesTheViewsOnce)
{
    ContentViewFixture f;
    f.model->appear();
    QTest::qWait(10);
    f.model->setText(QStringLiteral("Bonjour à tous."));
    QSignalSpy spy(f.model.get(), &ComposerHost::composerStateChanged);
    struct Case {
        const char *name;
        std::function<void()> change;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"apply a detected language",
         [&] { f.model->applyDetectedLanguage(SpeechLanguage::french); },
         [&] { return f.model->composerState().selectedLanguage == SpeechLanguage::french; }},
        {"choose a preset voice",
         [&] {
             f.model->selectPresetVoice(
                 FakeSpeechEngine::voice("ef_dora", SpeechLanguage::spanish));
         },
         [&] { return f.model->composerState().currentPreferences.selectedVoiceID == "ef_dora"; }},
        {"change the language", [&] { f.model->languageChanged(SpeechLanguage::englishUK); },
         [&] { return f.model->composerState().selectedLanguage == SpeechLanguage::englishUK; }},
        {"write the style", [&] { f.model->setStyleInstruction(QStringLiteral("Calm and slow")); },
         [&] {
             return f.model->composerState().currentPreferences.styleInstruction ==
                    QStringLiteral("Calm and slow");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        c.change();
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(spy.count(), 1);
    }
}
