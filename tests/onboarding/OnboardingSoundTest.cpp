#include "onboarding/OnboardingSamplePlayer.h"
#include "onboarding/VoiceSamplePlayer.h"

#include "engine/EngineTestSupport.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "onboarding/NullSinkSound.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

using OnboardingSound = test::NullSinkSound;

const OnboardingVoice &horror()
{
    return OnboardingVoice::all()[4];
}

} // namespace

TEST_F(OnboardingSound, aClipLongerThanItsLimitIsCutAtTheLimitAndFallsSilent)
{
    VoiceSamplePlayer player(engines);
    QElapsedTimer clock;
    double endedAt = -1;
    QObject::connect(&player, &VoiceSamplePlayer::playingIDChanged, &player, [&] {
        if (!player.playingID())
            endedAt = double(clock.elapsed()) / 1000.0;
    });
    player.play(horror(), 3.6);
    // The limit counts from the moment the clip plays, once it has been opened and decoding
    // has begun, which a loaded machine can take a while to do.
    clock.start();
    ASSERT_EQ(player.playingID(), horror().id);
    QTRY_VERIFY_WITH_TIMEOUT(endedAt >= 0, 8000);
    EXPECT_NEAR(endedAt, 3.6, 0.05);
    const test::Heard heard = test::heard(recording->stop());
    // The whole clip is 5.6 s long; what is heard ends within a tenth of a second of the cut.
    EXPECT_GT(heard.seconds(), 2.5);
    EXPECT_LE(heard.seconds(), 3.6 + 0.1);
}

TEST_F(OnboardingSound, aLineFromTheBuiltInEngineIsHeard)
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Welcome to Quenla.");
    request.modelID = QStringLiteral("kokoro");
    const SpeechGenerationResult result = test::awaitTask(manager.performGenerate(request));
    ASSERT_EQ(result.sampleRate, 24000);
    const double seconds = double(result.samples.size()) / result.sampleRate;

    OnboardingSamplePlayer player(engines);
    player.play(result.samples, result.sampleRate);
    ASSERT_TRUE(player.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 10000);
    const test::Heard heard = test::heard(recording->stop());
    EXPECT_GT(heard.seconds(), seconds * 0.5);
}
