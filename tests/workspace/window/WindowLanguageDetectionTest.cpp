/*
 * Checks when the window guesses the language of the draft and when it reports the guess. Setting
 * a long enough text starts a delay, and further edits start it again, so a burst leads to one
 * detection. The fixture supplies the hypotheses and counts the detections.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(WindowLanguageDetection, languageDetectionWaitsForAPauseAndNeedsConfidenceAboveTheBar)
{
    ContentViewFixture f;
    f.model->appear();
    f.hypotheses = {{"fr", 0.45}};
    // Twelve characters are too few, so no detection is even scheduled.
    f.model->draft().setText("   Bonjour tout   "); // 12 characters after trimming
    EXPECT_FALSE(f.model->language().hasLanguageDetectionTask());
    f.model->draft().setText("Bonjour tout le monde");
    f.model->draft().setText("Bonjour tout le monde, ça va");
    // The delay needs the event loop, which has not run since the text was set.
    EXPECT_EQ(f.detections, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.detections > 0; }, 2000));
    EXPECT_FALSE(f.model->language().hasLanguageDetectionTask());
    EXPECT_EQ(f.detections, 1);                           // one detection after the burst
    EXPECT_FALSE(f.model->language().detectedLanguage()); // exactly 0.45 is not enough
    f.hypotheses = {{"fr", 0.46}};
    f.model->draft().setText("Bonjour tout le monde, ça va bien");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.detections == 2; }, 2000));
    EXPECT_EQ(f.model->language().detectedLanguage(), SpeechLanguage::french);
    // Five characters are too few, and the standing detection is dropped at once, without the
    // delay.
    f.model->draft().setText("Court");
    EXPECT_FALSE(f.model->language().detectedLanguage());
    EXPECT_EQ(WindowLanguageDetection::kLanguageDetectionDelayMs, 450);

    f.model->applyDetectedLanguage(SpeechLanguage::french);
    EXPECT_EQ(f.toasts.messages().back(), "Set language to " + displayName(SpeechLanguage::french));
    // Applying the language also moves kokoro to a voice that speaks it.
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "ff_siwis");
}

TEST(WindowLanguageDetection, signalsADetectionOnceAndNotWhileItStays)
{
    ContentViewFixture f;
    f.model->appear();
    SignalCounter emitted(&f.model->language());
    f.hypotheses = {{"fr", 0.9}};
    f.model->draft().setText("Bonjour tout le monde, ça va");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.model->language().detectedLanguage().has_value(); }, 2000));
    EXPECT_EQ(emitted.take(), QStringList{"detectedLanguageChanged"});
    f.model->draft().setText("Bonjour tout le monde, ça va bien");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.detections == 2; }, 2000));
    // The second detection finds French again, so there is no change to signal.
    EXPECT_EQ(emitted.take(), QStringList());
    f.model->draft().setText("Court");
    EXPECT_EQ(emitted.take(), QStringList{"detectedLanguageChanged"});
}
