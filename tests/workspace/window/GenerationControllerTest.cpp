/*
 * Drives a generation through the whole window, from composer text to the fake engine and on to
 * history, player, toasts and analytics, and checks what each of them was left with. The fixture
 * decides how the run goes: a slow or failing engine, or a history that refuses or holds its
 * writes. A slow run has to be triggered first, then released or cancelled, and then waited for in
 * the event loop before its end can be checked. Whole lists of toasts and signals are compared, so
 * an extra or repeated one fails the test as surely as a missing one.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace quenla;
using namespace quenla::test;

TEST(GenerationController, generatesIntoHistoryAndPlayerWithOneClosingToast)
{
    for (bool autoplay : {true, false}) {
        // Each round gets a fresh fixture, so the counts of toasts, history entries and events
        // start at zero for both autoplay settings.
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
        // The spoken text is stored beside the audio under the entry's id, written without braces,
        // plus ".txt".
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
        // Without autoplay the track is loaded all the same, but it rests at the start.
        if (!autoplay) {
            EXPECT_DOUBLE_EQ(f.player.currentTime(), 0.0);
        }
        EXPECT_TRUE(f.player.suggestedExportFilename().startsWith("kokoro_"));
        EXPECT_TRUE(f.player.suggestedExportFilename().endsWith(".wav"));
        EXPECT_FALSE(f.model->generation().isGenerating());
        EXPECT_FALSE(f.model->generation().hasGenerationTask());
        ASSERT_EQ(count(f.analytics.events, "Speech.generated"), 1);
        const auto it =
            std::find(f.analytics.events.begin(), f.analytics.events.end(), "Speech.generated");
        // Events and parameters are parallel lists, so the position of the event finds its
        // parameters.
        const auto &params = f.analytics.parameters[it - f.analytics.events.begin()];
        EXPECT_EQ(params.at("model"), "kokoro");
        // The length of "Hello world, this is a test." in characters, spaces and punctuation
        // included.
        EXPECT_EQ(params.at("textLength"), "28");
        EXPECT_TRUE(params.at("durationSeconds").contains('.'));
    }
}

TEST(GenerationController, blankTextDisablesGenerateAndExplainsWhy)
{
    ContentViewFixture f;
    f.model->appear();
    // Spaces alone count as no text. Only Generate is switched off by this; opening a document
    // stays possible.
    f.model->setComposerText("    ");
    const ComposerState state = f.model->composerState();
    EXPECT_FALSE(state.canGenerate);
    EXPECT_EQ(state.generationValidationMessage, "Enter some text to generate audio.");
    EXPECT_FALSE(f.model->workspaceActions().generate);
    EXPECT_TRUE(f.model->workspaceActions().openDocument);
    // Triggering in spite of the disabled action must be harmless: the user gets the validation
    // message as a toast, and the engine never receives a request.
    f.model->triggerGeneration();
    EXPECT_EQ(f.toasts.messages(), QStringList{"Enter some text to generate audio."});
    EXPECT_EQ(f.toasts.shown.back().duration, 5);
    EXPECT_FALSE(f.model->generation().isGenerating());
    EXPECT_TRUE(f.engine.m_requests.empty());
}

TEST(GenerationController, slowGenerationRefusesToLeaveAndCancelsWithExactlyOneToast)
{
    ContentViewFixture f;
    // Set before the trigger, because the engine reads it as the run starts. The run then stays
    // parked until the cancel below, which makes the busy state observable.
    f.engine.m_slow = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(f.model->generation().isGenerating());
    EXPECT_TRUE(f.model->composerState().isGenerating);
    EXPECT_FALSE(f.model->composerState().canGenerate);
    EXPECT_FALSE(f.model->workspaceActions().generate);

    f.model->navigation().sidebarSelectNav(NavigationItem::projects);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.toasts.messages(),
              QStringList{"Finish or cancel the current operation before switching workspaces."});
    // Re-selecting the current workspace is never refused.
    f.model->navigation().sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.toasts.shown.size(), 1u);
    // A second Generate while one runs does nothing.
    f.model->triggerGeneration();
    EXPECT_EQ(f.engine.m_requests.size(), 1u);

    f.model->cancelActiveGeneration();
    // The cancel may finish at once or only in a later turn of the event loop; both are accepted
    // here, and the wait below settles it.
    EXPECT_TRUE(f.model->generation().isCancellingGeneration() ||
                !f.model->generation().isGenerating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->generation().isGenerating(); }, 2000));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.engine.m_cancelCalls, 1);
    EXPECT_EQ(count(f.toasts.messages(), "Generation cancelled"), 1);
    // The refused workspace switch and the cancellation make two. The second Generate and
    // re-selecting the current workspace must have added none.
    EXPECT_EQ(f.toasts.messages().size(), 2);
    EXPECT_TRUE(f.history.entries.empty());
    EXPECT_FALSE(f.model->generation().isCancellingGeneration());
    EXPECT_FALSE(f.model->generation().hasGenerationTask());
    EXPECT_FALSE(f.player.hasTrack());
}

TEST(GenerationController, resultArrivingAfterCancelIsDropped)
{
    ContentViewFixture f;
    f.engine.m_slow = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    // The engine answers in the same moment the user cancels: its result must not be kept.
    f.engine.m_cancelStopsGeneration = false;
    // With m_cancelStopsGeneration off, the engine only counts this call. The release that follows
    // lets it return a complete result, so dropping that result is entirely up to the controller.
    // Releasing first would test an ordinary finished run instead.
    f.model->cancelActiveGeneration();
    f.engine.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->generation().isGenerating(); }, 2000));
    EXPECT_EQ(f.toasts.messages(), QStringList{"Generation cancelled"});
    EXPECT_TRUE(f.history.entries.empty());
}

TEST(GenerationController, unsavedHistoryStillPlaysFromMemoryAndSaysWhy)
{
    ContentViewFixture f;
    // Only saving fails; the engine still delivers audio. The one toast is therefore an error that
    // also says the audio is ready, and no "Audio ready" may accompany it.
    f.history.failWrites = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.toasts.shown.size(), 1u);
    EXPECT_EQ(f.toasts.shown[0].type, ToastType::error);
    // Only the beginning is compared, since the message goes on after this fixed part.
    EXPECT_TRUE(f.toasts.shown[0].message.startsWith(
        "Audio is ready, but it was not saved to History. Generation files could not be saved to "
        "history. "));
    EXPECT_TRUE(f.player.hasTrack());
    EXPECT_TRUE(f.player.isPlaying());
    // Nothing was stored, so the playing track has no history entry to point to.
    EXPECT_FALSE(f.player.playingRecordId());
}

TEST(GenerationController, engineFailureReportsAndShowsItsDescription)
{
    ContentViewFixture f;
    // The engine is not slow here, so it throws as soon as the run reaches it. The description
    // given here has to reach the toast unchanged.
    f.engine.m_failure = QuenlaError("SpeechEngineManager", 7, "The engine stopped.");
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    f.model->triggerGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->generation().isGenerating(); }, 2000));
    EXPECT_EQ(f.toasts.messages(), QStringList{"The engine stopped."});
    EXPECT_EQ(count(f.analytics.events, "Speech.generationFailed"), 1);
    ASSERT_EQ(f.analytics.contexts.size(), 1u);
    const auto &context = f.analytics.contexts[0];
    EXPECT_EQ(context.at("action").toString(), "speechGeneration");
    EXPECT_EQ(context.at("backend").toString(), "nativeKokoro");
    // No reference voice is in use, and its duration is then reported as -1 rather than left out.
    EXPECT_EQ(context.at("referenceDurationSeconds").toDouble(), -1.0);
    EXPECT_EQ(context.at("usesReferenceVoice").toBool(), false);
}

TEST(GenerationController, fileNamesFollowTheSeed)
{
    // The time in the name differs from run to run, so only its shape is checked. The first group
    // captures the base and the second the extension.
    const QRegularExpression stamp(
        "^([a-z0-9_]+)_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.(wav|m4a)$");
    // Letters become lower case and a run of other characters becomes one underscore: in "Qwen3
    // TTS / Base!" the " / " turns into a single "_" and the final "!" leaves nothing behind. A
    // seed with no usable character, such as "!!!" or "日本語", falls back to "speech".
    struct Case {
        QString seed;
        AudioExportFormat format;
        QString base;
    } cases[] = {{"kokoro", AudioExportFormat::wav, "kokoro"},
                 {"Qwen3 TTS / Base!", AudioExportFormat::m4a, "qwen3_tts_base"},
                 {"!!!", AudioExportFormat::wav, "speech"},
                 {"日本語", AudioExportFormat::wav, "speech"}};
    for (const Case &c : cases) {
        const QString name = GenerationController::makeFilename(c.seed, c.format);
        const auto match = stamp.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(match.captured(1), c.base);
        EXPECT_EQ(match.captured(2), rawValue(c.format));
    }
}

TEST(GenerationController, aStoppedSaveStaysSavingUntilItsTaskEnds)
{
    ContentViewFixture f;
    // Holding the write keeps the run in its saving phase, which starts after generating has
    // ended: isGenerating is already false while isSavingRecording is true.
    f.history.holdWrites = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    GenerationController &generation = f.model->generation();
    f.model->triggerGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return generation.isSavingRecording(); }, 2000));
    EXPECT_FALSE(generation.isGenerating());

    // Attached only now, so the signals of the generation itself are not in the list.
    SignalCounter emitted(&generation);
    generation.cancelTasks();
    // The stopped save still holds the composer: nothing else may start until it has ended.
    EXPECT_TRUE(generation.isSavingRecording());
    EXPECT_TRUE(generation.hasFinishGenerationTask());
    EXPECT_TRUE(generation.hasActiveComposerWork());
    // Stopping changes none of the visible states yet, so no signal may go out; the saving signal
    // has to wait for the real end.
    EXPECT_EQ(emitted.take(), QStringList{});

    // Lets the held write finish. The entry is still stored, because the stop does not undo a
    // write already under way.
    emit f.history.released();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !generation.isSavingRecording(); }, 2000));
    EXPECT_FALSE(generation.hasFinishGenerationTask());
    EXPECT_FALSE(generation.hasActiveComposerWork());
    EXPECT_EQ(emitted.take(), QStringList{"isSavingRecordingChanged"});
    // The stopped run is stored but neither loaded nor announced.
    EXPECT_EQ(f.history.entries.size(), 1u);
    EXPECT_FALSE(f.player.hasTrack());
    EXPECT_FALSE(f.toasts.messages().contains("Audio ready"));
}

TEST(GenerationController, signalsEachStepOfARunOnce)
{
    ContentViewFixture f;
    f.engine.m_slow = true;
    f.model->appear();
    f.model->setComposerText("Hello world, this is a test.");
    GenerationController &generation = f.model->generation();
    // Attached before the trigger so that the first change is caught. Each take() is expected to
    // hold only what was emitted since the one before.
    SignalCounter emitted(&generation);
    f.model->triggerGeneration();
    EXPECT_EQ(emitted.take(), QStringList{"isGeneratingChanged"});
    f.model->cancelActiveGeneration();
    // Cancelling also changes the document import session. isGeneratingChanged is absent here
    // because the run has not ended yet.
    EXPECT_EQ(emitted.take(),
              QStringList({"documentImportSessionIDChanged", "isCancellingGenerationChanged"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !generation.isGenerating(); }, 2000));
    // The cancelling state is cleared first, then the generating state.
    EXPECT_EQ(emitted.take(),
              QStringList({"isCancellingGenerationChanged", "isGeneratingChanged"}));

    generation.setDocumentGenerationState(true, "Manual", 1, 4);
    EXPECT_EQ(emitted.take(),
              QStringList({"documentGenerationNameChanged", "documentProgressChanged",
                           "isGeneratingDocumentChanged"}));
    // Same name and still generating, only the step moves from 1 to 2, so the progress signal is
    // the only one allowed.
    generation.setDocumentGenerationState(true, "Manual", 2, 4);
    EXPECT_EQ(emitted.take(), QStringList{"documentProgressChanged"});
}
