/*
 * Checks the loudness, peak and clipping that a render to WAV measures, and how
 * AudioMeteringService publishes them. The first two tests write takes into the audio folder,
 * render them through measure() and read the optional fields of the result; the first also has the
 * ffmpeg program read the written mix as an independent reference. The last test needs no audio:
 * it hands made-up results to the service and counts its signals.
 */
#include "timeline/AudioMeteringService.h"
#include "timeline/TimelineRenderer.h"

#include "audio/AudioFixtures.h"
#include "TimelineTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quenla;
using namespace quenla::test;
using quenla::TimelineRenderer::FileRenderResult;

namespace {

// Takes must be written to the audio folder before the call. The mix has the same path every time,
// so a test that wants to read the file does so before it measures again.
FileRenderResult measure(const std::vector<TimelineClip> &clips,
                         const std::vector<MediaLane> &lanes = {})
{
    return TimelineRenderer::renderToWAV(
        {.clips = clips,
         .audioDirectory = audioFolder(),
         .destination = QDir(audioFolder()).filePath(QStringLiteral("mix.wav")),
         .mediaLanes = lanes,
         .measureLevels = true});
}

// What ffmpeg's own EBU R128 filter reads in a file: integrated loudness and sample peak.
std::pair<double, double> ffmpegLevels(const QString &path)
{
    QProcess process;
    // The null output discards the audio; only the filter's report on standard error is wanted.
    // "peak=sample" asks for the highest sample, not the interpolated true peak.
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"),
                   path, QStringLiteral("-af"), QStringLiteral("ebur128=peak=sample"),
                   QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // The summary at the end, after the running values of every 100 ms.
    const QString summary = log.mid(log.lastIndexOf(QStringLiteral("Summary:")));
    // The pattern accepts plain numbers only, so a reading of "-inf" does not match and fails the
    // expectation below, with the whole log as its message.
    const auto loudness =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).match(summary);
    const auto peak =
        QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS")).match(summary);
    EXPECT_TRUE(loudness.hasMatch() && peak.hasMatch()) << log.toStdString();
    return {loudness.captured(1).toDouble(), peak.captured(1).toDouble()};
}

} // namespace

TEST(AudioMeteringService, measuresTheMixAsFFmpegReadsTheFile)
{
    // A minute of speech-like bursts over a ducked music bed, at two rates.
    const int64_t voiceFrames = 24000 * 60;
    std::vector<float> voice(static_cast<size_t>(voiceFrames));
    for (int64_t i = 0; i < voiceFrames; ++i) {
        const double t = double(i) / 24000;
        // Only the positive half of a 0.7 Hz sine is kept, so each cycle of about 1.43 s has a
        // burst of about 0.71 s and an equally long pause.
        const double envelope = std::max(0.0, std::sin(2 * std::numbers::pi * 0.7 * t));
        // The 3 Hz factor reaches 1.3 at most, so the voice stays within 0.5 * 1.3 = 0.65.
        voice[size_t(i)] = float(0.5 * envelope * std::sin(2 * std::numbers::pi * 180 * t) *
                                 (1 + 0.3 * std::sin(2 * std::numbers::pi * 3 * t)));
    }
    writeTake(QStringLiteral("voice.wav"), 24000, voice);
    writeTake(QStringLiteral("music.wav"), 48000, sineSamples(48000 * 60, 48000, 110, 1, 0.3));
    MediaLane music = makeLane();
    music.duckingEnabled = true;
    music.duckingAmountDB = -12;
    music.duckingAttack = 0.1;
    music.duckingRelease = 0.5;

    const FileRenderResult result =
        measure({speech(QStringLiteral("voice.wav"), 24000, 60),
                 media(QStringLiteral("music.wav"), 48000, 60, 0, music.id)},
                {music});
    // Asks only whether the three optionals hold a value, as they are dereferenced below; the
    // value of isClipping is checked at the end.
    ASSERT_TRUE(result.integratedLUFS && result.peakDB && result.isClipping);
    const auto [lufs, peak] = ffmpegLevels(QDir(audioFolder()).filePath(QStringLiteral("mix.wav")));
    // ffmpeg prints these figures with one decimal, so a closer tolerance would test its rounding.
    EXPECT_NEAR(*result.integratedLUFS, lufs, 0.1);
    EXPECT_NEAR(*result.peakDB, peak, 0.1);
    EXPECT_FALSE(*result.isClipping);
}

// Clipping is judged on the sum before the soft clip and the peak after it, so one render can
// report clipping together with a peak below 0 dB.
TEST(AudioMeteringService, reportsClippingOfTheSumAndNothingForSilence)
{
    writeTake(QStringLiteral("dc.wav"), 24000, std::vector<float>(24000, 0.6f));
    writeTake(QStringLiteral("zero.wav"), 24000, std::vector<float>(24000, 0.0f));

    const FileRenderResult alone = measure({speech(QStringLiteral("dc.wav"), 24000, 1)});
    // Comparing the optional itself also fails when it is empty, which EXPECT_FALSE on it would
    // let pass.
    EXPECT_EQ(alone.isClipping, false);
    // The soft clip is a tanh: 0.6 comes out as about 0.537, which is about -5.4 dB. The plain 0.6
    // would read about -4.4 dB.
    EXPECT_NEAR(*alone.peakDB, 20 * std::log10(std::tanh(0.6)), 1e-4);

    // 1.2 before the soft clip: clipping, though the written file stays below full scale.
    const FileRenderResult stacked = measure({speech(QStringLiteral("dc.wav"), 24000, 1),
                                              speech(QStringLiteral("dc.wav"), 24000, 1, 0.5)});
    EXPECT_EQ(stacked.isClipping, true);
    // The second clip starts at 0.5 s, so both sound together for half a second. Their 1.2 comes
    // out as tanh(1.2), about 0.83 or -1.6 dB.
    EXPECT_LT(*stacked.peakDB, 0);

    // Silence has no finite level in decibels, so loudness and peak stay empty, while clipping
    // still has a definite answer.
    const FileRenderResult silent = measure({speech(QStringLiteral("zero.wav"), 24000, 1)});
    EXPECT_FALSE(silent.integratedLUFS);
    EXPECT_FALSE(silent.peakDB);
    EXPECT_EQ(silent.isClipping, false);
}

TEST(AudioMeteringService, publishesLevelsOnlyWhenTheyChange)
{
    AudioMeteringService service;
    EXPECT_FALSE(service.integratedLUFS());
    EXPECT_FALSE(service.peakDB());
    EXPECT_FALSE(service.isClipping());
    QSignalSpy lufs(&service, &AudioMeteringService::integratedLUFSChanged);
    QSignalSpy peak(&service, &AudioMeteringService::peakDBChanged);
    QSignalSpy clipping(&service, &AudioMeteringService::isClippingChanged);

    FileRenderResult measured;
    measured.integratedLUFS = -16.5;
    measured.peakDB = -1.2;
    measured.isClipping = true;
    service.applyMeasurement(measured);
    // The same result a second time must not signal again, hence the counts of 1 below.
    service.applyMeasurement(measured);
    EXPECT_EQ(service.integratedLUFS(), -16.5);
    EXPECT_EQ(service.peakDB(), -1.2);
    EXPECT_TRUE(service.isClipping());
    EXPECT_EQ(lufs.count(), 1);
    EXPECT_EQ(peak.count(), 1);
    EXPECT_EQ(clipping.count(), 1);

    // Only the peak differs now, so its signal alone goes out: each value is compared by itself.
    measured.peakDB = -3;
    service.applyMeasurement(measured);
    EXPECT_EQ(lufs.count(), 1);
    EXPECT_EQ(peak.count(), 2);

    // A result without measurements clears the old ones. The missing clipping value reads as
    // false, which is a change from true and signals once more.
    service.applyMeasurement(FileRenderResult{});
    EXPECT_FALSE(service.integratedLUFS());
    EXPECT_FALSE(service.peakDB());
    EXPECT_FALSE(service.isClipping());
    EXPECT_EQ(lufs.count(), 2);
    EXPECT_EQ(clipping.count(), 2);
}
