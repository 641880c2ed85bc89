#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/playback/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using quenla::test::kCaptureRate;
using quenla::test::PrivatePulseServer;
using quenla::test::readCapture;

namespace {

// `frames` of a 440 Hz tone at half the full scale.
std::vector<float> tone(int frames, int rate)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
    return samples;
}

// Starts `server` and makes its null sink this process's output; why not, when that cannot be done.
QString playThroughNullSink(PrivatePulseServer &server)
{
    if (!server.start())
        return QStringLiteral("no PulseAudio server could be started: ") + server.log();
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    return {};
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

TEST(PulseAudioPlayback, twiceAsFastKeepsThePitch)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    PrivatePulseServer server;
    if (const QString refused = playThroughNullSink(server); !refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    ASSERT_FALSE(device.isNull()) << "the private server's null sink is not visible";

    const int rate = 24000;
    const QString wav =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("tone.wav"));
    AudioExportService::writeWAV(tone(2 * rate, rate), rate, wav);

    const QString capturePath =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("capture.raw"));
    QProcess recorder;
    QProcess keeper;
    ASSERT_TRUE(server.startCapture(recorder, keeper, capturePath));

    AudioPlayerManager player(std::make_shared<DefaultPlaybackEngineFactory>());
    player.setSpeed(2.0f);
    QElapsedTimer clock;
    clock.start();
    player.play(wav, TrackMetadata{.text = QStringLiteral("tone")}, {}, {}, true);
    ASSERT_TRUE(player.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 6000);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    EXPECT_DOUBLE_EQ(player.currentTime(), player.duration());
    // What the server still holds plays out, and the recorder gets the last blocks: the tone is
    // heard and a fifth of a second of quiet has followed it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<int16_t> heard = readCapture(capturePath);
            size_t lastLoud = heard.size();
            for (size_t i = heard.size(); i-- > 0;) {
                if (std::abs(int(heard[i])) > 2000) {
                    lastLoud = i;
                    break;
                }
            }
            return lastLoud < heard.size() && heard.size() - lastLoud > size_t(kCaptureRate / 5);
        },
        3000));
    recorder.terminate();
    recorder.waitForFinished(3000);
    keeper.terminate();
    keeper.waitForFinished(3000);

    // About one second of wall time for two seconds of audio (sink start-up and drain included);
    // a busy machine adds start-up time, but playing at the normal speed would take two seconds.
    EXPECT_GT(elapsed, 0.85);
    EXPECT_LT(elapsed, 1.9);

    const std::vector<int16_t> capture = readCapture(capturePath);
    size_t first = capture.size(), last = 0;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (std::abs(int(capture[i])) > 2000) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "nothing was heard on the null sink";
    const double heard = double(last - first) / kCaptureRate;
    EXPECT_NEAR(heard, 1.0, 0.06);

    // Dominant frequency from the zero crossings of the audible part.
    size_t crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) {
        if ((capture[i - 1] < 0) != (capture[i] < 0))
            ++crossings;
    }
    const double frequency = double(crossings) / 2.0 / heard;
    EXPECT_NEAR(frequency, 440.0, 20.0);
}

// Play, Seek and a speed change each build the conversion afresh. Building it must start no
// threads: a worker for every core, started and joined at each of them, is what delayed the sound
// after Play on a busy machine.
TEST(PulseAudioPlayback, playSeekAndSpeedStartNoThreadsOfTheirOwn)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: no worker threads would be started in any case";
    PrivatePulseServer server;
    if (const QString refused = playThroughNullSink(server); !refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    ASSERT_FALSE(device.isNull()) << "the private server's null sink is not visible";

    const int rate = 24000;
    // A first track brings up what every later one shares: the playback thread and the sound
    // server's connection.
    {
        FFmpegPlaybackEngine first(tone(4 * rate, rate), rate, device);
        first.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.currentTime() > 0; }, 5000));
        first.stop();
    }
    const int before = threadCount();

    FFmpegPlaybackEngine engine(tone(4 * rate, rate), rate, device);
    EXPECT_EQ(threadCount(), before) << "opening the track";
    engine.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.currentTime() > 0; }, 5000));
    EXPECT_EQ(threadCount(), before) << "playing";
    engine.setCurrentTime(2.0);
    EXPECT_EQ(threadCount(), before) << "after a seek while playing";
    engine.setRate(1.5f);
    EXPECT_EQ(threadCount(), before) << "after a speed change while playing";
    engine.stop();
}
