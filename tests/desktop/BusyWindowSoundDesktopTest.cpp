// Sound that plays on while the window is busy, heard on the test desktop's sink: a recording in
// the player bar through the open of a large project, the timeline of that project through
// resizes of its window, and the program ending cleanly, by Ctrl+Q and by SIGTERM, while its
// timeline plays.
//
// Whether the window was busy is read as a screen reader meets it: how long the program's window
// thread kept a question on the accessibility bus waiting (WindowThreadWatch). The device holds
// 80 ms; a window busy for longer than that starved a device fed from the window's thread.
#include "audio/FloatWAVWriter.h"
#include "foundation/Uuid.h"
#include "projects/Project.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptSegmenter.h"
#include "desktop/RecordedSound.h"
#include "support/DesktopTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using quenla::test::AccessibleObject;
using quenla::test::kSilence;
using quenla::test::msFor;
using quenla::test::TestDesktop;
using quenla::test::WindowThreadWatch;

namespace {

constexpr int kRate = TestDesktop::recordingRate;
// The project's script: long enough that opening it and laying it out at a new width keep the
// window's thread busy for longer than the device holds.
constexpr int kLines = 40000;
// The first lines have their clips on the timeline: one second of tone each, back to back.
constexpr int kClips = 60;
// The line after them is a monologue pasted as one paragraph, this many sentences long. The
// script lays each paragraph out whole, so every open and every new width of the window spends
// one long turn on it: without it the script's layout of 40,000 short lines costs the window
// less than the device holds.
constexpr int kMonologueSentences = 12000;
// Longer than the device's buffer: a device fed from a window busy this long ran dry.
constexpr double kBusyMs = 80;
// The longest silence allowed: a device fed from the busy window falls silent for about as long
// as the window is busy (75-95 ms here for resizes of 110-130 ms). A machine loaded far beyond its
// cores costs any output a short gap of its own now and then (35 ms at a load of 55 on 15 cores).
constexpr double kLongestGapMs = 50;
constexpr int kRecordingSeconds = 120;

// The longest silence in samples[from, end), in samples.
qsizetype longestSilence(const std::vector<float> &samples, qsizetype from)
{
    return quenla::test::longestSilence(
        quenla::test::silentWindows(samples, from, qsizetype(samples.size())));
}

// A steady tone: it has no silence of its own, so any silence heard is the program's.
std::vector<float> tone(double seconds, int rate = 24000)
{
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * 330.0 * double(i) / rate));
    return samples;
}

// One recording of a steady tone in the history, the way the studio keeps it.
void writeHistory(TestDesktop &desktop)
{
    const QString folder =
        desktop.profileFolder(QStringLiteral("data")) + QStringLiteral("/Quenla/History");
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../bench/peers/audio_make_history.py"),
                 folder, QStringLiteral("1"), QString::number(kRecordingSeconds)});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0);
    // The maker's recording is silent: its samples become the tone, in the same 16-bit WAV.
    const QStringList wavs = QDir(folder).entryList({QStringLiteral("*.wav")});
    ASSERT_EQ(wavs.size(), 1);
    QFile wav(QDir(folder).filePath(wavs.first()));
    ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
    const std::vector<float> steady = tone(kRecordingSeconds);
    std::vector<int16_t> pcm(steady.size());
    std::transform(steady.begin(), steady.end(), pcm.begin(),
                   [](float sample) { return int16_t(sample * 32767); });
    ASSERT_TRUE(wav.seek(44));
    ASSERT_EQ(wav.write(reinterpret_cast<const char *>(pcm.data()), qint64(pcm.size() * 2)),
              qint64(pcm.size() * 2));
}

// A stored project "Radio play" of one script of kLines lines by four speakers, the first
// kClips voiced by one second of tone each, the next one a long monologue.
void writeLargeProject(TestDesktop &desktop)
{
    using namespace quenla;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Radio play");
    project.createdAt = now;
    project.updatedAt = now;
    project.modelID = QStringLiteral("kokoro");
    for (int s = 0; s < 4; ++s) {
        Speaker speaker;
        speaker.id = QUuid::createUuid();
        speaker.name = QStringLiteral("Speaker %1").arg(s + 1);
        speaker.colorHex = QStringLiteral("3B82F6");
        speaker.voiceID = QStringLiteral("af_heart");
        project.speakers.push_back(speaker);
    }
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Episode");
    script.modelID = project.modelID;
    script.speakers = project.speakers;
    script.createdAt = now;
    script.updatedAt = now;
    ProjectsService store(desktop.profileFolder(QStringLiteral("data")) +
                          QStringLiteral("/Quenla/Projects"));
    const QString audio = store.audioDirectory(project.id);
    ASSERT_TRUE(QDir().mkpath(audio));
    FloatWAVWriter writer(QDir(audio).filePath(QStringLiteral("tone.wav")), 24000);
    writer.write(tone(1.0));
    writer.close();
    for (int n = 0; n < kLines; ++n) {
        const Speaker &speaker = project.speakers[size_t(n % 4)];
        QString text =
            QStringLiteral("Line %1 of the play goes on like this until it has said all of its "
                           "words.")
                .arg(n);
        if (n == kClips)
            text = (text + u' ').repeated(kMonologueSentences).trimmed();
        script.bodyMarkup += QStringLiteral("<<speaker:") + uuidText(speaker.id) +
                             QStringLiteral(">>") + text + u'\n';
        if (n >= kClips)
            continue;
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.sourceSegmentID = ScriptSegmenter::stableSegmentID(script.id, n);
        clip.speakerID = speaker.id;
        clip.sourceText = text;
        TimelineClip::Take take;
        take.id = QUuid::createUuid();
        take.audioFilename = QStringLiteral("tone.wav");
        take.durationSeconds = 1.0;
        take.sampleRate = 24000;
        take.createdAt = now;
        clip.takes.push_back(take);
        clip.activeTakeID = take.id;
        clip.startTime = n;
        script.timeline.clips.push_back(clip);
    }
    project.scripts.push_back(std::move(script));
    store.save(project);
}

class BusyWindowSoundDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override
    {
        desktop().stopRecording();
        if (HasFailure()) {
            saveScreenshotOfFailure(QStringLiteral("busy-sound"));
            desktop().stopProgram();
        }
    }

    // The studio at its default size over the tone in the history and the large project, the
    // focus in the composer's text.
    static void start()
    {
        TestDesktop::Launch launch;
        launch.prepareProfile = [](TestDesktop &next) {
            writeHistory(next);
            writeLargeProject(next);
        };
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
        ASSERT_TRUE(desktop().resizeWindow(QSize(1220, 760)));
        const AccessibleObject text =
            desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Text to speak"));
        ASSERT_TRUE(desktop().awaitFocusOn(text));
    }

    // Projects, then the project's card opened by Return: the open is watched by `watch`.
    static void openTheProject(std::unique_ptr<WindowThreadWatch> &watch)
    {
        AccessibleObject at = tabTo(QStringLiteral("Projects"), 40, true);
        ASSERT_EQ(at.name, QStringLiteral("Projects"));
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"))
                        .isValid());
        // The grid of the projects, after the templates' row.
        for (int step = 0; step < 40 && (at.role != QLatin1String("list") ||
                                         at.name != QLatin1String("Projects"));
             ++step)
            at = desktop().tab(at);
        ASSERT_EQ(at.role, QStringLiteral("list")) << at.describe().toStdString();
        watch = desktop().watchWindowThread();
        ASSERT_TRUE(watch);
        desktop().key(QStringLiteral("Return"));
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 60000)
                        .isValid())
            << "the project did not open";
    }

    // The project open, the focus in the timeline's lanes and nothing playing; from a new start
    // when an earlier case did not leave it so.
    static void openProjectInTheLanes()
    {
        if (!desktop().programRunning()) {
            start();
            ASSERT_FALSE(HasFatalFailure());
            std::unique_ptr<WindowThreadWatch> watch;
            openTheProject(watch);
            ASSERT_FALSE(HasFatalFailure());
        }
        const AccessibleObject lanes = tabTo(QStringLiteral("Timeline lanes"));
        ASSERT_EQ(lanes.name, QStringLiteral("Timeline lanes"));
    }

    // Space in the lanes plays the timeline: the sink is recorded from before the key, and the
    // sample where the sound began is given.
    static qsizetype playTheTimeline()
    {
        if (!desktop().startRecording())
            return -1;
        const qsizetype before = desktop().recordedSamples();
        desktop().key(QStringLiteral("space"));
        if (!desktop().awaitSound(before, 30000, kSilence, 200))
            return -1;
        return desktop().recordedUpToNow();
    }

    // Waits until `seconds` more of the sink than `from` have been recorded.
    static bool awaitRecorded(qsizetype from, double seconds)
    {
        return QTest::qWaitFor(
            [&] { return desktop().recordedSamples() >= from + qsizetype(seconds * kRate); },
            30000);
    }
};

// The tone in the player bar, played from the history by Space, while the large project opens
// from the projects home: the open keeps the window's thread busy for many times what the device
// holds, and the sink never falls silent.
TEST_F(BusyWindowSoundDesktopTest, aRecordingInThePlayerBarPlaysOnWhileALargeProjectOpens)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const AccessibleObject list = tabTo(QStringLiteral("Recent history"));
    ASSERT_EQ(list.name, QStringLiteral("Recent history")) << list.describe().toStdString();
    ASSERT_TRUE(desktop().startRecording());
    const qsizetype before = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop().awaitSound(before, 30000, kSilence, 200)) << "the recording did not play";
    const qsizetype sounding = desktop().recordedUpToNow();

    std::unique_ptr<WindowThreadWatch> watch;
    openTheProject(watch);
    ASSERT_FALSE(HasFatalFailure());
    // What the sink played until a second after the open.
    ASSERT_TRUE(awaitRecorded(desktop().recordedUpToNow(), 1.0));
    const std::vector<float> heard = desktop().recording();
    const double silence = msFor(longestSilence(heard, sounding));
    std::printf("Opening the project kept the window's thread from the bus for %.0f ms; the "
                "player bar's longest silence meanwhile: %.0f ms of %.1f s\n",
                watch->longestWaitMs(), silence, msFor(qsizetype(heard.size()) - sounding) / 1000);
    ASSERT_GE(watch->longestWaitMs(), kBusyMs)
        << "the open no longer keeps the window busy: this case shows nothing until its project "
           "is made larger";
    EXPECT_LE(silence, kLongestGapMs) << "the player bar fell silent while the window was busy";
    // Speech ▸ Stop ends the recording's playback.
    desktop().key(QStringLiteral("Ctrl+."));
}

// The project's timeline, played by Space in its lanes, while the window is resized through the
// window manager: each new width lays the long script out again on the window's thread, and the
// sink never falls silent.
TEST_F(BusyWindowSoundDesktopTest, theTimelinePlaysOnWhileTheWindowIsResized)
{
    openProjectInTheLanes();
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype sounding = playTheTimeline();
    ASSERT_GE(sounding, 0) << "Space in the lanes played nothing";
    const std::unique_ptr<WindowThreadWatch> watch = desktop().watchWindowThread();
    ASSERT_TRUE(watch);
    const QSize smallest = desktop().windowMinimumSize();
    for (const QSize size : {QSize(1600, 1000), smallest, QSize(1400, 900), QSize(1220, 760)}) {
        ASSERT_TRUE(desktop().resizeWindow(size)) << size.width() << "x" << size.height();
        ASSERT_TRUE(awaitRecorded(desktop().recordedUpToNow(), 0.5));
    }
    const std::vector<float> heard = desktop().recording();
    const double silence = msFor(longestSilence(heard, sounding));
    std::printf("Resizing kept the window's thread from the bus for up to %.0f ms; the "
                "timeline's longest silence meanwhile: %.0f ms of %.1f s\n",
                watch->longestWaitMs(), silence, msFor(qsizetype(heard.size()) - sounding) / 1000);
    ASSERT_GE(watch->longestWaitMs(), kBusyMs)
        << "the resizes no longer keep the window busy: this case shows nothing until its "
           "script is made longer";
    EXPECT_LE(silence, kLongestGapMs) << "the timeline fell silent while the window was busy";
    desktop().key(QStringLiteral("space"));
    EXPECT_TRUE(desktop()
                    .awaitObject(QStringLiteral("push button"), QStringLiteral("Play timeline"))
                    .isValid());
}

// Ctrl+Q, and then SIGTERM, while the timeline plays: the program ends at once and cleanly, and
// the sink goes silent.
TEST_F(BusyWindowSoundDesktopTest, theProgramEndsCleanlyWhileTheTimelinePlays)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "SIGTERM");
        openProjectInTheLanes();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GE(playTheTimeline(), 0) << "Space in the lanes played nothing";
        QElapsedTimer ending;
        ending.start();
        if (byKey) {
            desktop().key(QStringLiteral("Ctrl+Q"));
            ASSERT_TRUE(QTest::qWaitFor([] { return !desktop().programRunning(); }, 10000))
                << "Ctrl+Q did not end the program";
        }
        EXPECT_EQ(desktop().stopProgram(10000), 0) << desktop().log().right(3000).constData();
        std::printf("%s ended the playing program after %lld ms\n", byKey ? "Ctrl+Q" : "SIGTERM",
                    ending.elapsed());
        // Saving the large project is part of the end; a hang on the sound would take the 10 s.
        EXPECT_LT(ending.elapsed(), 5000);
        const qsizetype ended = desktop().recordedUpToNow();
        ASSERT_TRUE(awaitRecorded(ended, 1.0));
        const std::vector<float> heard = desktop().recording();
        EXPECT_GE(msFor(longestSilence(heard, ended + kRate / 4)), 740.0)
            << "the sink sounded after the program ended";
    }
}

} // namespace
