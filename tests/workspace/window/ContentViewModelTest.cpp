#include "ContentViewFixture.h"

#include "workspace/window/FirstClip.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quenla;
using namespace quenla::test;

TEST(ContentViewModel, firstClipHandOffFillsTheComposerOnce)
{
    FirstClip firstClip;
    firstClip.setHandoff(FirstClip::Handoff{"My first line", QStringLiteral("bf_emma")});
    ContentViewFixture f(&firstClip);
    f.model->appear();
    EXPECT_EQ(f.model->draft().text(), "My first line");
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "bf_emma");
    EXPECT_EQ(f.toasts.messages(),
              QStringList{"Your line from setup is ready. Press Generate to hear it."});
    EXPECT_TRUE(firstClip.isPending());
    f.model->triggerGeneration();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(count(f.analytics.events, "first_clip_completed"), 1);
    EXPECT_FALSE(firstClip.isPending());

    ContentViewFixture second(&firstClip);
    second.model->appear();
    EXPECT_EQ(second.model->draft().text(), "");
}

TEST(ContentViewModel, everyPreferenceChangeReachesTheViewsOnce)
{
    ContentViewFixture f;
    f.model->appear();
    // The voice list loads once the first appearance has returned.
    QCoreApplication::processEvents();
    f.model->draft().setText(QStringLiteral("Bonjour à tous."));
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
