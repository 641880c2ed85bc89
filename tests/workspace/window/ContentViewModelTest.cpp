/*
 * Drives a whole window model over a fake engine and checks what reaches its composer: the line
 * handed over from setup, one state signal per preference change, and the engine messages of the
 * selected model. Signal spies are attached only after the window has appeared and its queued
 * events have run, except where the opening itself is under test.
 */
#include "ContentViewFixture.h"

#include "workspace/window/FirstClip.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quenla;
using namespace quenla::test;

TEST(ContentViewModel, firstClipHandOffFillsTheComposerOnce)
{
    // Shared by both windows below and declared first, so it outlives them; each window only gets
    // a pointer.
    FirstClip firstClip;
    firstClip.setHandoff(FirstClip::Handoff{"My first line", QStringLiteral("bf_emma")});
    ContentViewFixture f(&firstClip);
    f.model->appear();
    EXPECT_EQ(f.model->draft().text(), "My first line");
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "bf_emma");
    EXPECT_EQ(f.toasts.messages(),
              QStringList{"Your line from setup is ready. Press Generate to hear it."});
    // Filling the composer does not use up the hand-off. It stays pending until a clip has been
    // generated.
    EXPECT_TRUE(firstClip.isPending());
    f.model->triggerGeneration();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(count(f.analytics.events, "first_clip_completed"), 1);
    EXPECT_FALSE(firstClip.isPending());

    ContentViewFixture second(&firstClip);
    second.model->appear();
    // The second window shares the completed hand-off, so its composer starts empty.
    EXPECT_EQ(second.model->draft().text(), "");
}

TEST(ContentViewModel, everyPreferenceChangeReachesTheViewsOnce)
{
    ContentViewFixture f;
    f.model->appear();
    // The voice list loads once the first appearance has returned.
    QCoreApplication::processEvents();
    f.model->draft().setText(QStringLiteral("Bonjour à tous."));
    // Attached after the text is set, so that write is not counted.
    QSignalSpy spy(f.model.get(), &ComposerHost::composerStateChanged);
    struct Case {
        const char *name;
        std::function<void()> change;
        std::function<bool()> applied;
    };
    // The cases run on one window in this order, each starting from what the last one left:
    // French, then a Spanish voice, then UK English. Each value therefore differs from the one
    // before it.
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
        // Counts start from zero for each case; without this the second case would already see two
        // signals.
        spy.clear();
        c.change();
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST(ContentViewModel, theComposerReadsTheEngineLinesOfTheCurrentModelThroughTheWindow)
{
    ContentViewFixture f;
    f.model->appear();
    QCoreApplication::processEvents();
    f.engine.addModel(FakeSpeechEngine::model("fish-s2-pro", "Fish Audio S2 Pro", {}),
                      SpeechModelInstallState::installing);
    f.model->setSelectedModelID(QStringLiteral("fish-s2-pro"));
    QSignalSpy spy(f.model.get(), &ComposerHost::composerStateChanged);
    // These are plain fields, so nothing is announced until changed() is emitted below. Two
    // records with different percentages show whose progress the composer reads: 37 for the
    // selected model, 80 for the other.
    f.engine.m_installRecords[QStringLiteral("kokoro")] =
        BridgeInstallProgress{.status = QStringLiteral("downloading"), .percent = 80};
    f.engine.m_installRecords[QStringLiteral("fish-s2-pro")] =
        BridgeInstallProgress{.status = QStringLiteral("downloading"), .percent = 37};
    f.engine.m_lastError = QStringLiteral("The server stopped.");
    f.engine.m_status = QStringLiteral("Generating with Fish Audio S2 Pro…");
    emit f.engine.changed();
    // Four fields were altered, but the engine spoke once, so the composer must too.
    EXPECT_EQ(spy.count(), 1);
    const ComposerState state = f.model->composerState();
    ASSERT_TRUE(state.currentInstallRecord);
    EXPECT_EQ(state.currentInstallRecord->percent, 37);
    EXPECT_EQ(state.engineErrorMessage, QStringLiteral("The server stopped."));
    EXPECT_EQ(state.engineStatusMessage, QStringLiteral("Generating with Fish Audio S2 Pro…"));

    f.model->setSelectedModelID(QStringLiteral("kokoro"));
    // Selecting the other model is enough to show its record; the engine emits nothing further.
    EXPECT_EQ(f.model->composerState().currentInstallRecord->percent, 80);
}

// A window that opens on settings which already hold the current model's preferences leaves
// them as they are: every window asks for them as it opens, and only what changes is written.
TEST(ContentViewModel, openingOnCompletePreferencesWritesNoSettings)
{
    // Opened only to obtain a complete set of preferences as a window fills them in.
    ContentViewFixture first;
    first.model->appear();
    QCoreApplication::processEvents();
    const SpeechModelPreferences filled = first.stored(QStringLiteral("kokoro"));
    // Without a voice the set would be incomplete, and the second window would have a reason to
    // write.
    ASSERT_TRUE(filled.selectedVoiceID.has_value());

    ContentViewFixture second;
    second.store(QStringLiteral("kokoro"), filled);
    // Attached after the preferences are stored, so that write is not counted, and before the
    // window appears, so each later one is.
    QSignalSpy written(&second.settings, &SettingsService::settingsChanged);
    second.model->appear();
    // Lets queued work from opening run, so that a late write would still be caught.
    QCoreApplication::processEvents();
    EXPECT_EQ(second.stored(QStringLiteral("kokoro")), filled);
    EXPECT_EQ(written.count(), 0);
}
