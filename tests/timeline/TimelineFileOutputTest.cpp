#include "timeline/TimelineFileOutput.h"
#include "timeline/TimelineMixProgress.h"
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
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>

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

// The longest run of quiet 10 ms windows in a capture, from the first loud one to the last.
double longestSilence(const std::vector<int16_t> &capture)
{
    const size_t window = size_t(kCaptureRate) / 100;
    int run = 0;
    int longest = 0;
    bool started = false;
    for (size_t start = 0; start + window <= capture.size(); start += window) {
        int peak = 0;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max(peak, std::abs(int(capture[i])));
        if (peak >= 3000) {
            if (started)
                longest = std::max(longest, run);
            started = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return longest / 100.0;
}

Script toneScript(ProjectsService &projects, const QUuid &projectID, int seconds = 3)
{
    const QString folder = projects.audioDirectory(projectID);
    QDir().mkpath(folder);
    std::vector<float> tone(size_t(24000 * seconds));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 24000));
    FloatWAVWriter writer(QDir(folder).filePath(QStringLiteral("tone.wav")), 24000);
    writer.write(tone);
    writer.close();
    Script script;
    script.id = QUuid::createUuid();
    script.timeline.clips = {speech(QStringLiteral("tone.wav"), 24000, double(seconds))};
    return script;
}

// A mix file of `samples` at 24 kHz in the test's temporary folder; its path.
QString writeMix(const QString &name, const std::vector<float> &samples)
{
    const QString path = QDir(currentEnvironment().tempDir()).filePath(name);
    FloatWAVWriter writer(path, 24000);
    writer.write(samples);
    writer.close();
    return path;
}

// The program's sound output on the null sink of a private PulseAudio server, and a recording of
// what the sink plays.
struct RecordedSink {
    PrivatePulseServer server;
    QProcess recorder;
    QProcess keeper;
    QString path;

    // Why sound cannot be tested on this machine, or nothing once the server runs.
    std::optional<std::string> unavailable()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            return "parec is not installed";
        if (!server.start())
            return "no PulseAudio server could be started: " + server.log().toStdString();
        qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
        return std::nullopt;
    }

    // `awake`: a quiet stream keeps the sink rendering in short blocks, as a real device does;
    // without it the sink idles as the test desktop's does, and a new stream waits.
    bool record(const QString &name, bool awake = true)
    {
        path = QDir(currentEnvironment().tempDir()).filePath(name);
        if (QMediaDevices::defaultAudioOutput().isNull())
            return false;
        return awake ? server.startCapture(recorder, keeper, path)
                     : server.startIdleCapture(recorder, path);
    }

    std::vector<int16_t> finish()
    {
        recorder.terminate();
        recorder.waitForFinished(3000);
        keeper.terminate();
        keeper.waitForFinished(3000);
        return readCapture(path);
    }
};

} // namespace

TEST(TimelineFileOutput, soundsTheRenderedMixOnTheDevice)
{
    RecordedSink sink;
    if (const auto reason = sink.unavailable())
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(sink.record(QStringLiteral("capture.raw")));
    const QString &capturePath = sink.path;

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

    const std::vector<int16_t> capture = sink.finish();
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

TEST(TimelineFileOutput, aLoopWrapsWithoutASilence)
{
    RecordedSink sink;
    if (const auto reason = sink.unavailable())
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(sink.record(QStringLiteral("loop.raw"), false));

    // A steady tone with a three-second loop inside it, heard across two wraps.
    ProjectsService projects(
        QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Projects")));
    const QUuid projectID = QUuid::createUuid();
    const Script script = toneScript(projects, projectID, 5);
    TimelinePlayer player(projects);
    player.play(script, projectID);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 5000);
    player.setLoopRegion(1.0, 4.0);
    int wraps = 0;
    double last = player.playheadTime();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const double now = player.playheadTime();
            if (now + 1.0 < last)
                ++wraps;
            last = now;
            return wraps >= 2;
        }(),
        15000);
    ASSERT_TRUE(awaitCapturedSeconds(sink.path, 0.3));
    player.pause();
    const std::vector<int16_t> capture = sink.finish();
    EXPECT_GT(heard(capture).seconds(), 6.0);
    // The tone has no silence of its own: a wrap may cost no more than a scheduling hiccup.
    EXPECT_LE(longestSilence(capture), 0.05);
}

TEST(TimelineFileOutput, aSeekWhilePlayingSoundsTheNewPlaceAtOnce)
{
    RecordedSink sink;
    if (const auto reason = sink.unavailable())
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(sink.record(QStringLiteral("seek.raw"), false));

    // Two seconds of tone, then two of silence: playing in the silence, a seek into the tone.
    constexpr int rate = 24000;
    std::vector<float> mix(size_t(rate * 4), 0.0f);
    for (size_t i = 0; i < size_t(rate * 2); ++i)
        mix[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    const QString path = writeMix(QStringLiteral("seek.wav"), mix);

    TimelineFileOutput output(path);
    output.setCurrentTime(2.2);
    ASSERT_TRUE(output.play());
    // Once the device plays, and the recording with it.
    QTRY_VERIFY_WITH_TIMEOUT(output.currentTime() > 2.5, 10000);
    ASSERT_TRUE(awaitCapturedSeconds(sink.path, 0.1));
    const qint64 seekAt = QFileInfo(sink.path).size() / 2;
    output.setCurrentTime(0.5);
    EXPECT_NEAR(output.currentTime(), 0.5, 0.01) << "the position moves at once";
    ASSERT_TRUE(awaitCapturedSeconds(sink.path, 0.5));
    EXPECT_GT(output.currentTime(), 0.6);
    output.pause();

    const std::vector<int16_t> capture = sink.finish();
    ASSERT_LT(size_t(seekAt), capture.size());
    size_t onset = size_t(seekAt);
    while (onset < capture.size() && std::abs(int(capture[onset])) < 3000)
        ++onset;
    ASSERT_LT(onset, capture.size()) << "the new place was not heard";
    const double latency = double(onset - size_t(seekAt)) / kCaptureRate;
    std::cout << "sound after the seek: " << std::lround(latency * 1000) << " ms\n";
    EXPECT_LT(latency, 0.1);
}

// The window's thread busy for longer than the device holds (a large project opening, a long
// layout): the device is fed from the playback thread, so the sound goes on without a gap and the
// position follows it meanwhile.
TEST(TimelineFileOutput, playsOnWhileTheWindowThreadIsBusy)
{
    RecordedSink sink;
    if (const auto reason = sink.unavailable())
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(sink.record(QStringLiteral("busy.raw")));

    std::vector<float> tone(size_t(24000 * 3));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 24000));
    TimelineFileOutput output(writeMix(QStringLiteral("busy.wav"), tone));
    ASSERT_TRUE(output.play());
    QTRY_VERIFY_WITH_TIMEOUT(output.currentTime() > 0.3, 10000);
    const double before = output.currentTime();
    // This thread handles nothing for 600 ms: no timer of its own fires meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GT(output.currentTime(), before + 0.4) << "the position stood still";
    ASSERT_TRUE(awaitCapturedSeconds(sink.path, 0.5));
    output.pause();

    const std::vector<int16_t> capture = sink.finish();
    EXPECT_GT(heard(capture).seconds(), 1.2);
    // The tone has no silence of its own: a busy window may cost none (a loaded machine may cost
    // any output a short gap now and then; the window's thread feeding it cost all 600 ms).
    EXPECT_LE(longestSilence(capture), 0.05);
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

TEST(TimelineFileOutput, followsAMixWhileItIsWrittenAndWaitsAtTheWriter)
{
    RecordedSink sink;
    if (const auto reason = sink.unavailable())
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(sink.record(QStringLiteral("growing.raw")));
    const QString &capturePath = sink.path;

    // A render's file as it grows: half a second of a three-second tone written, so far.
    constexpr int rate = 24000;
    std::vector<float> tone(size_t(rate * 3));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    const QString path = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("mix.wav"));
    FloatWAVWriter writer(path, rate);
    TimelineMixProgress progress;
    writer.write(std::span(tone.data(), size_t(rate / 2)));
    writer.flush();
    progress.publish(rate, rate / 2, rate * 3);

    TimelineFileOutput output(path);
    output.followRender(progress);
    EXPECT_EQ(output.duration(), 3.0) << "the length of the finished mix";
    ASSERT_TRUE(output.play());
    // It sounds what is written, then waits at the writer without ending.
    QTRY_VERIFY_WITH_TIMEOUT(output.currentTime() >= 0.5, 10000);
    ASSERT_TRUE(awaitCapturedSeconds(capturePath, 0.4));
    EXPECT_TRUE(output.isPlaying());
    EXPECT_EQ(output.currentTime(), 0.5);

    // A seek past the written frames waits there too.
    output.setCurrentTime(2.0);
    ASSERT_TRUE(awaitCapturedSeconds(capturePath, 0.4));
    EXPECT_TRUE(output.isPlaying());
    EXPECT_EQ(output.currentTime(), 2.0);

    // The rest arrives: it plays on from the seek, and ends at the end of the mix.
    writer.write(std::span(tone.data() + rate / 2, size_t(rate * 5 / 2)));
    writer.close();
    progress.publish(rate, rate * 3, rate * 3);
    QTRY_VERIFY_WITH_TIMEOUT(!output.isPlaying(), 10000);
    EXPECT_EQ(output.currentTime(), 3.0);
    ASSERT_TRUE(awaitCapturedSeconds(capturePath, 0.3));

    // Half a second before the wait and the last second after it, in 10 ms windows.
    const std::vector<int16_t> capture = sink.finish();
    const size_t window = size_t(kCaptureRate) / 100;
    int loud = 0;
    for (size_t start = 0; start + window <= capture.size(); start += window) {
        int peak = 0;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max(peak, std::abs(int(capture[i])));
        if (peak >= 3000)
            ++loud;
    }
    EXPECT_NEAR(loud / 100.0, 1.5, 0.1);
}
