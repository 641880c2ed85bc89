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
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using quenla::test::kCaptureRate;
using quenla::test::PrivatePulseServer;
using quenla::test::readCapture;

TEST(PulseAudioPlayback, twiceAsFastKeepsThePitch)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    ASSERT_FALSE(device.isNull()) << "the private server's null sink is not visible";

    const int rate = 24000;
    std::vector<float> tone(size_t(2 * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
    const QString wav =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("tone.wav"));
    AudioExportService::writeWAV(tone, rate, wav);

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
