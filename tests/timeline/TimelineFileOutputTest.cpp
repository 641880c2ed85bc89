#include "timeline/TimelineFileOutput.h"
#include "timeline/TimelinePlayer.h"

#include "audio/playback/PrivatePulseServer.h"
#include "projects/ProjectsService.h"
#include "TimelineTestSupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace quenla;
using namespace quenla::test;

namespace {

// The frequency of a steady tone from its zero crossings, and its loudest sample.
std::pair<double, int> toneOf(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    int crossings = 0;
    int loudest = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
        loudest = std::max(loudest, std::abs(int(samples[i])));
    }
    return {crossings / 2.0 / (double(to - from) / kCaptureRate), loudest};
}

Script toneScript(ProjectsService &projects, const QUuid &projectID)
{
    const QString folder = projects.audioDirectory(projectID);
    QDir().mkpath(folder);
    std::vector<float> tone(size_t(24000 * 3));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 24000));
    FloatWAVWriter writer(QDir(folder).filePath(QStringLiteral("tone.wav")), 24000);
    writer.write(tone);
    writer.close();
    Script script;
    script.id = QUuid::createUuid();
    script.timeline.clips = {speech(QStringLiteral("tone.wav"), 24000, 3.0)};
    return script;
}

} // namespace

TEST(TimelineFileOutput, soundsTheRenderedMixOnTheDevice)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());

    const QString capturePath =
        QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("capture.raw"));
    QProcess recorder;
    QProcess keeper;
    ASSERT_TRUE(server.startCapture(recorder, keeper, capturePath));

    // The real renderer and the real output behind the player's defaults.
    ProjectsService projects(
        QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects")));
    const QUuid projectID = QUuid::createUuid();
    const Script script = toneScript(projects, projectID);
    TimelinePlayer player(projects);
    QElapsedTimer clock;
    clock.start();
    player.play(script, projectID);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 5000);
    const qint64 startedAt = clock.elapsed();
    ASSERT_TRUE(awaitCapturedSeconds(capturePath, 1.0));
    EXPECT_GT(player.playheadTime(), 0.6);
    player.pause();
    const double pausedAt = player.playheadTime();
    const qint64 pausedClock = clock.elapsed();
    ASSERT_TRUE(awaitCapturedSeconds(capturePath, 0.8));
    EXPECT_EQ(player.playheadTime(), pausedAt);
    recorder.terminate();
    recorder.waitForFinished(3000);
    keeper.terminate();
    keeper.waitForFinished(3000);

    const std::vector<int16_t> capture = readCapture(capturePath);
    // Find the tone's start, then listen to its middle and to the time after the pause.
    size_t onset = 0;
    while (onset < capture.size() && std::abs(int(capture[onset])) < 3000)
        ++onset;
    ASSERT_LT(onset, capture.size()) << "nothing was heard";
    // Three overlapping stretches of the first second: a loaded machine can let the stream run
    // dry for a moment, which breaks one stretch's count, while a wrong rate moves them all.
    std::vector<std::pair<double, int>> stretches;
    for (const size_t start : {kCaptureRate / 10, kCaptureRate * 3 / 10, kCaptureRate / 2})
        stretches.push_back(toneOf(capture, onset + start, onset + start + kCaptureRate * 2 / 5));
    std::sort(stretches.begin(), stretches.end());
    const auto playing = stretches[1];
    EXPECT_NEAR(playing.first, 440, 2);
    EXPECT_GT(playing.second, 12000);
    const size_t pauseFrame = onset + size_t(double(pausedClock - startedAt) / 1000 * kCaptureRate);
    const auto after =
        toneOf(capture, pauseFrame + kCaptureRate / 5, pauseFrame + kCaptureRate / 2);
    EXPECT_LT(after.second, 200) << "silence after the pause";
}

TEST(TimelineFileOutput, reportsThatPlaybackCannotStartWithoutADevice)
{
    // A server address that leads nowhere: no output device at all.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quenla-no-sound");
    ProjectsService projects(
        QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects")));
    const QUuid projectID = QUuid::createUuid();
    const Script script = toneScript(projects, projectID);
    TimelinePlayer player(projects);
    player.play(script, projectID);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isRendering(), 5000);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.errorMessage(),
              QStringLiteral(
                  "Playback couldn't start. Check your audio output and press Play to retry."));
}
