/*
 * Plays generated tones through a private PulseAudio server and measures how long sound comes out,
 * so that preview length and mutual silencing are judged by the captured audio and not by player
 * state alone. The fixture points the process at that server before a test plays anything, and
 * skips the test where the tools are absent. Each recording starts before the playback it
 * measures, and the sound found in it is then compared with a range of seconds.
 */
#include "workspace/voicelibrary/VoicePreviewService.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/playback/PrivatePulseServer.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "workspace/ToastManager.h"

#include <QElapsedTimer>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace quenla {
namespace {

using test::Heard;
using test::heard;

// Writes a 440 Hz sine at half of full scale; 20 seconds become 960000 samples. The path is
// returned so that a call can initialise a constant.
QString tone(const QString &path, double seconds)
{
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48000));
    AudioExportService::writeWAV(samples, 48000, path);
    return path;
}

class VoicePreviewSound : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            GTEST_SKIP() << "parec is not installed";
        if (!m_server.start())
            GTEST_SKIP() << "no PulseAudio server could be started: "
                         << m_server.log().toStdString();
        // Set before the device query below, so that Qt looks for outputs on the private server
        // and not on the user's own.
        qputenv("PULSE_SERVER", m_server.serverAddress().toLocal8Bit());
        m_tmp = test::currentEnvironment().tempDir();
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The runtime folder must be open to its owner alone, so it gets mode 0700 before the
        // variable points to it.
        QDir().mkpath(m_tmp + "/runtime");
        ::chmod(QFile::encodeName(m_tmp + "/runtime").constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp + "/runtime"));
        ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp too. The saved value is still null then,
        // and the variable stays untouched.
        if (!m_savedRuntime.isNull())
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    test::PrivatePulseServer m_server;
    QString m_tmp;
    QByteArray m_savedRuntime;
};

TEST_F(VoicePreviewSound, soundsForTheRequestedSecondsThenGoesIdle)
{
    const QString twenty = tone(m_tmp + "/twenty.wav", 20);
    test::ManualToastClock clock;
    ToastManager toasts(clock);
    VoicePreviewService service({}, toasts);
    struct Case {
        double requested;
        double expected;
    };
    // The source lasts 20 seconds, so a preview that ends near 12 was cut by the request and not
    // by the end of the file. The request of 0.3 is expected to sound for a whole second.
    for (const Case &c : {Case{12, 12}, Case{0.3, 1}}) {
        test::NullSinkRecording recording(m_server, m_tmp + "/capture.raw");
        ASSERT_TRUE(recording.start());
        service.play(twenty, QStringLiteral("sample"), c.requested);
        // Wait for the start first: before it, the wait for the end below would succeed at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.isPlaying(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isPlaying(); }, 30000));
        EXPECT_EQ(service.currentlyPlayingVoiceId(), std::nullopt);
        const Heard sound = heard(recording.stop());
        EXPECT_NEAR(sound.seconds(), c.expected, 0.3) << c.requested;
    }
    EXPECT_FALSE(toasts.currentToast().has_value());
}

// One sound source at a time, both ways: the global player silences the preview within 200 ms,
// and a preview silences the global player.
TEST_F(VoicePreviewSound, thePreviewAndTheGlobalPlayerSilenceEachOther)
{
    const QString loud = tone(m_tmp + "/loud.wav", 20);
    const QString quiet = m_tmp + "/quiet.wav";
    // Three seconds of zero samples: this source takes over playback without adding sound, so
    // whatever is heard comes from the loud tone.
    AudioExportService::writeWAV(std::vector<float>(48000 * 3, 0.0f), 48000, quiet);
    test::ManualToastClock clock;
    ToastManager toasts(clock);
    VoicePreviewService service({}, toasts);
    AudioPlayerManager player(std::make_shared<DefaultPlaybackEngineFactory>());
    QElapsedTimer timer;
    {
        test::NullSinkRecording recording(m_server, m_tmp + "/first.raw");
        ASSERT_TRUE(recording.start());
        service.play(loud, QStringLiteral("sample"), 12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.isPlaying(); }, 10000));
        timer.start();
        ASSERT_TRUE(test::awaitCapturedSeconds(m_tmp + "/first.raw", 2.0));
        // Read just before the global player starts, so it bounds how long the preview can have
        // sounded. At 2.1 seconds, the captured tone must stay under 2.3.
        const double playedFor = double(timer.elapsed()) / 1000;
        player.play(quiet, TrackMetadata{QStringLiteral("quiet")}, {}, {}, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isPlaying(); }, 2000));
        ASSERT_TRUE(test::awaitCapturedSeconds(m_tmp + "/first.raw", 1.0));
        const Heard sound = heard(recording.stop());
        // The lower bound keeps a preview that was never heard from passing as one that was
        // silenced quickly.
        EXPECT_GT(sound.seconds(), 1.5);
        EXPECT_LT(sound.seconds(), playedFor + 0.2);
    }
    {
        test::NullSinkRecording recording(m_server, m_tmp + "/second.raw");
        ASSERT_TRUE(recording.start());
        player.play(loud, TrackMetadata{QStringLiteral("loud")}, {}, {}, true);
        ASSERT_TRUE(test::awaitCapturedSeconds(m_tmp + "/second.raw", 1.5));
        service.play(quiet, QStringLiteral("quiet"), 12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 2000));
        ASSERT_TRUE(test::awaitCapturedSeconds(m_tmp + "/second.raw", 1.0));
        const Heard sound = heard(recording.stop());
        EXPECT_GT(sound.seconds(), 1.0);
        // Left running, the 20 second tone would also fill the time captured after the preview
        // began.
        EXPECT_LT(sound.seconds(), 2.5) << "the global player went quiet for the preview";
    }
}

} // namespace
} // namespace quenla
