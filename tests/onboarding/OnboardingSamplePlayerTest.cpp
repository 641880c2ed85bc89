/*
 * Drives OnboardingSamplePlayer with a fake engine factory, whose clock moves when a test calls
 * advance(), so no sound device or real waiting is involved. A test plays a buffer, looks at the
 * engine the factory made last, and then lets it run out, replaces it or stops it. The
 * isPlayingChanged count shows whether the player passed through idle on the way. The factory is
 * declared before the player and therefore outlives it.
 */
#include "onboarding/OnboardingSamplePlayer.h"

#include "audio/FakePlaybackEngine.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace quenla;

namespace {

// Makes a constant signal of seconds times rate samples: line(0.5) gives 12000 at the default
// rate.
std::vector<float> line(double seconds, int rate = 24000)
{
    return std::vector<float>(size_t(seconds * rate), 0.25f);
}

} // namespace

TEST(OnboardingSamplePlayer, playsTheSamplesOnceAtTheirRate)
{
    FakePlaybackEngineFactory engines;
    OnboardingSamplePlayer player(engines);
    QSignalSpy changes(&player, &OnboardingSamplePlayer::isPlayingChanged);
    player.play(line(1.0, 22050), 22050);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(engines.lastSampleRate(), 22050);
    EXPECT_EQ(engines.lastSampleCount(), 22050u);
    ASSERT_NE(engines.lastEngine(), nullptr);
    EXPECT_DOUBLE_EQ(engines.lastEngine()->duration(), 1.0);
    EXPECT_TRUE(engines.lastEngine()->isPlaying());

    // Goes just past the one second of sound, 22050 samples at 22050 per second, so the end is
    // reached.
    engines.advance(1.01);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(engines.lastEngine(), nullptr);
    // One change for the start and one for the end.
    EXPECT_EQ(changes.count(), 2);
}

TEST(OnboardingSamplePlayer, nothingToPlayStopsThePlaybackAndStaysIdle)
{
    struct Case {
        const char *what;
        std::vector<float> samples;
        int rate;
        bool factoryThrows;
    };
    const Case cases[] = {
        {"an empty line", {}, 24000, false},
        {"a rate below 1", line(0.5), 0, false},
        {"an engine that cannot be made", line(0.5), 24000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakePlaybackEngineFactory engines;
        OnboardingSamplePlayer player(engines);
        player.play(line(2.0), 24000);
        // A QPointer turns null when its object is deleted, so the check after the second play
        // proves that the old engine is gone, not merely silent.
        QPointer<FakePlaybackEngine> before = engines.lastEngine();
        ASSERT_TRUE(before);
        // Armed only after the first play has opened its engine, otherwise that one would fail
        // instead.
        if (c.factoryThrows)
            engines.failNextOpen();
        player.play(c.samples, c.rate);
        EXPECT_FALSE(before);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(engines.lastEngine(), nullptr);
    }
}

TEST(OnboardingSamplePlayer, aReplacedPlaybacksEndLeavesTheNewOneAlone)
{
    FakePlaybackEngineFactory engines;
    OnboardingSamplePlayer player(engines);
    QSignalSpy changes(&player, &OnboardingSamplePlayer::isPlayingChanged);
    player.play(line(0.5), 24000);
    PlaybackEngine *first = engines.lastEngine();
    // The first buffer's end is on its way when the second play replaces it.
    std::thread([first] { emit first->finished(true); }).join();
    player.play(line(2.0), 24000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying());
    // Played through without passing through idle.
    EXPECT_EQ(changes.count(), 1);

    // One second is past the first buffer's 0.5 s but only halfway through the second's 2 s; the
    // next step brings the total to 2.01 s and ends it.
    engines.advance(1.0);
    EXPECT_TRUE(player.isPlaying());
    engines.advance(1.01);
    EXPECT_FALSE(player.isPlaying());
}

TEST(OnboardingSamplePlayer, stopOnAnIdlePlayerChangesNothing)
{
    FakePlaybackEngineFactory engines;
    OnboardingSamplePlayer player(engines);
    QSignalSpy changes(&player, &OnboardingSamplePlayer::isPlayingChanged);
    player.stop();
    EXPECT_EQ(changes.count(), 0);
    player.play(line(1.0), 24000);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(engines.lastEngine(), nullptr);
    // Both changes come from the play and the stop after it; the idle stop added none.
    EXPECT_EQ(changes.count(), 2);
}
