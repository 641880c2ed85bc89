/*
 * Tests VoiceSamplePlayer on real clip files opened by a fake engine factory. An engine's end
 * comes from advance() or from a signal emitted on another thread, whereas the play limit, the
 * second argument of play() in seconds, runs on real time and needs the event loop. playingID()
 * tells which voice is playing and is empty when idle. Several tests are about order: an end or a
 * limit that belongs to an earlier clip must not touch a later one.
 */
#include "onboarding/VoiceSamplePlayer.h"

#include "audio/FakePlaybackEngine.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace quenla;

namespace {

// Returns a reference, so the fallback for an unknown id is static; a plain local would be gone by
// the time the caller used it.
const OnboardingVoice &voice(const char *id)
{
    for (const OnboardingVoice &v : OnboardingVoice::all())
        if (v.id == QLatin1String(id))
            return v;
    static OnboardingVoice none;
    return none;
}

const OnboardingVoice &sarah()
{
    return voice("93356312");
}

const OnboardingVoice &horror()
{
    return voice("ef9c79b6");
}

// Reports an engine's end from another thread, as a sound thread would: the report waits in the
// receiver's queue.
void reportEndFromElsewhere(PlaybackEngine *engine)
{
    std::thread([engine] { emit engine->finished(true); }).join();
}

} // namespace

TEST(VoiceSamplePlayer, playsTheVoicesClipUntilItEndsByItself)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    QSignalSpy changes(&player, &VoiceSamplePlayer::playingIDChanged);
    // The limit of 12 s is longer than the clip, so the end seen below is the clip's own.
    player.play(sarah(), 12);
    EXPECT_EQ(player.playingID(), sarah().id);
    ASSERT_NE(engines.lastEngine(), nullptr);
    EXPECT_TRUE(
        engines.lastEngine()->source().endsWith(QStringLiteral("/Onboarding/voice-93356312.mp3")));
    EXPECT_TRUE(engines.lastEngine()->isPlaying());
    const double clip = engines.lastEngine()->duration();
    EXPECT_GT(clip, 2.0);

    // Uses the length that the engine reports, so the test holds when the clip is replaced by one
    // of another length.
    engines.advance(clip + 0.01);
    EXPECT_EQ(player.playingID(), std::nullopt);
    EXPECT_EQ(engines.lastEngine(), nullptr);
    EXPECT_EQ(changes.count(), 2);
}

TEST(VoiceSamplePlayer, aMissingOrBrokenClipStopsTheCurrentOneAndStaysIdle)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    OnboardingVoice unknown = sarah();
    unknown.id = QStringLiteral("00000000");
    // Both rounds share one player, so the second also shows that it can play again after a failed
    // start.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        player.play(sarah(), 12);
        QPointer<FakePlaybackEngine> playing = engines.lastEngine();
        ASSERT_TRUE(playing);
        if (broken) {
            // Set after the first clip has opened, so the failure falls on the clip that replaces
            // it.
            engines.failNextOpen();
            player.play(horror(), 12);
        } else {
            player.play(unknown, 12);
        }
        EXPECT_FALSE(playing);
        EXPECT_EQ(player.playingID(), std::nullopt);
    }
}

TEST(VoiceSamplePlayer, theLateEndOfAReplacedClipLeavesTheNewOnePlaying)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    player.play(sarah(), 12);
    // Must come before the next play: the end is then already queued when its engine is replaced.
    reportEndFromElsewhere(engines.lastEngine());
    player.play(horror(), 12);
    // The end was queued from the other thread; it is handled with the posted events.
    quenla::test::settleEvents();
    EXPECT_EQ(player.playingID(), horror().id);
    ASSERT_NE(engines.lastEngine(), nullptr);
    EXPECT_TRUE(engines.lastEngine()->isPlaying());
}

TEST(VoiceSamplePlayer, aStoppedLimitNeverStopsALaterClip)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    player.play(sarah(), 0.2);
    player.stop();
    EXPECT_EQ(player.playingID(), std::nullopt);
    QElapsedTimer clock;
    clock.start();
    // If the first limit of 0.2 s were still running, it would end this clip after about 200 ms,
    // far below the 790 ms required. The 10 ms under 0.8 s leave room for timer rounding.
    player.play(horror(), 0.8);
    QTRY_VERIFY_WITH_TIMEOUT(!player.playingID().has_value(), 5000);
    EXPECT_GE(clock.elapsed(), 790);
}

TEST(VoiceSamplePlayer, theLimitEndsALongerClip)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    QElapsedTimer clock;
    clock.start();
    player.play(horror(), 0.4);
    QPointer<FakePlaybackEngine> playing = engines.lastEngine();
    // Shows that the clip is longer than the limit; with a shorter one the test would say nothing
    // about the limit.
    ASSERT_GT(playing->duration(), 0.4);
    // advance() is never called here, so the clip does not play to its end and the limit has to
    // stop it.
    QTRY_VERIFY_WITH_TIMEOUT(!player.playingID().has_value(), 5000);
    EXPECT_GE(clock.elapsed(), 395);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(playing);
}

TEST(VoiceSamplePlayer, stopOnAnIdlePlayerChangesNothing)
{
    FakePlaybackEngineFactory engines;
    VoiceSamplePlayer player(engines);
    QSignalSpy changes(&player, &VoiceSamplePlayer::playingIDChanged);
    player.stop();
    EXPECT_EQ(changes.count(), 0);
    // An idle stop must not open an engine either.
    EXPECT_EQ(engines.openCount(), 0);
}

TEST(VoiceSamplePlayer, anEndReportedAfterThePlayerIsGoneReachesNothing)
{
    FakePlaybackEngineFactory engines;
    auto player = std::make_unique<VoiceSamplePlayer>(engines);
    player->play(sarah(), 12);
    QPointer<FakePlaybackEngine> playing = engines.lastEngine();
    // The end is queued while the player still exists, then the player is destroyed, and only then
    // are events processed. In any other order the late delivery would not be tested.
    reportEndFromElsewhere(playing);
    player.reset();
    EXPECT_FALSE(playing);
    QCoreApplication::processEvents();
    // Getting here without a crash is the result; there is no value left to compare.
    SUCCEED();
}
