// What the user hears and what the player reports must follow Play, Pause and Seek at once:
// measured on a private PulseAudio null sink, recorded from its monitor.
#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/playback/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace quenla;
using quenla::test::kCaptureRate;
using quenla::test::NullSinkRecording;
using quenla::test::PrivatePulseServer;

namespace {

constexpr int kRate = 24000;
constexpr double kToleranceSeconds = 0.150;
constexpr int kLoud = 2000;

// Two seconds of tone, two of silence, two of tone: where the sound is tells where playback is.
QString writeTrack()
{
    std::vector<float> samples(size_t(6 * kRate), 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        if (t < 2.0 || t >= 4.0)
            samples[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * t));
    }
    const QString path =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("track.wav"));
    AudioExportService::writeWAV(samples, kRate, path);
    return path;
}

// The first loud sample at or after `from`, or the capture's end.
size_t firstLoud(const std::vector<int16_t> &capture, size_t from)
{
    for (size_t i = from; i < capture.size(); ++i) {
        if (std::abs(int(capture[i])) > kLoud)
            return i;
    }
    return capture.size();
}

// The last loud sample before `until` (a run of loud samples that ends there or earlier).
size_t lastLoud(const std::vector<int16_t> &capture, size_t from, size_t until)
{
    size_t last = from;
    for (size_t i = from; i < std::min(until, capture.size()); ++i) {
        if (std::abs(int(capture[i])) > kLoud)
            last = i;
    }
    return last;
}

double seconds(size_t samples)
{
    return double(samples) / kCaptureRate;
}

} // namespace

TEST(PulseAudioPlayback, soundAndPositionFollowPlayPauseAndSeek)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    // The process has not asked for an audio device before the first Play, as in the program.
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());

    const QString track = writeTrack();
    const QString capturePath =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("capture.raw"));
    NullSinkRecording recording(server, capturePath);
    ASSERT_TRUE(recording.start());
    // Where the recording is now, in samples: the time line that the heard sound is placed on.
    auto mark = [&] { return size_t(QFileInfo(capturePath).size() / 2); };

    AudioPlayerManager player(std::make_shared<DefaultPlaybackEngineFactory>());
    // As the program does once its window is up, well before anything can be played.
    player.prepareOutput();
    // The span between the window showing and a first Play, which the prepared output has alone.
    QTest::qWait(500);

    // Play, as a recording's play button does: the track opens and starts; the position moves
    // at once.
    QElapsedTimer clock;
    const size_t playMark = mark();
    clock.start();
    player.play(track, TrackMetadata{.text = QStringLiteral("tone")}, {}, {}, true);
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > 0; }, 3000));
    const double positionMoved = double(clock.elapsed()) / 1000.0;
    // A second and a bit in, the position reads what has been heard.
    ASSERT_TRUE(quenla::test::awaitCapturedSeconds(capturePath, 1.2));
    const double positionAtPause = player.currentTime();
    const size_t pauseMark = mark();
    player.pause();
    ASSERT_TRUE(quenla::test::awaitCapturedSeconds(capturePath, 0.6));

    // Seek while paused into the second tone, then play from there.
    player.seek(4.0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 4.0);
    const size_t seekMark = mark();
    player.play();
    ASSERT_TRUE(quenla::test::awaitCapturedSeconds(capturePath, 0.7));
    player.pause();
    const std::vector<int16_t> capture = recording.stop();

    const size_t soundStart = firstLoud(capture, playMark);
    ASSERT_LT(soundStart, capture.size()) << "nothing was heard after Play";
    const size_t soundEnd = lastLoud(capture, soundStart, seekMark);
    const size_t resumed = firstLoud(capture, seekMark);
    ASSERT_LT(resumed, capture.size()) << "nothing was heard after Seek and Play";

    std::printf("sound after Play %.3f s, position moved after %.3f s, sound after Pause %.3f s, "
                "position at Pause %.3f s against %.3f s heard, sound after Seek %.3f s\n",
                seconds(soundStart - playMark), positionMoved,
                seconds(soundEnd) - seconds(pauseMark), positionAtPause,
                seconds(soundEnd - soundStart), seconds(resumed - seekMark));
    EXPECT_LE(seconds(soundStart - playMark), kToleranceSeconds) << "the sound started late";
    EXPECT_LE(positionMoved, kToleranceSeconds) << "the position stayed at 0 after Play";
    EXPECT_LE(seconds(soundEnd) - seconds(pauseMark), kToleranceSeconds)
        << "the sound went on after Pause";
    EXPECT_NEAR(positionAtPause, seconds(soundEnd - soundStart), kToleranceSeconds)
        << "the position at Pause is not what was heard";
    EXPECT_LE(seconds(resumed - seekMark), kToleranceSeconds)
        << "the sound after Seek and Play started late";
}
