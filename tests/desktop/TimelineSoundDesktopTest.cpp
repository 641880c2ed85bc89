// The timeline's sound as a user hears it on the test desktop's sink: a seek while playing sounds
// the new place at once, a loop made with I and O plays round without a silence of its own,
// Speech ▸ Stop (Ctrl+.) silences the timeline, and without a sound server Space and Play say why.
//
// What the sink gives is compared with the mix the player sounds: the temporary mix file it keeps
// in the profile's temporary folder while the mix is loaded.
#include "audio/AudioFileReader.h"
#include "desktop/ProjectSteps.h"
#include "support/DesktopTest.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using quenla::AudioFileReader;
using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

constexpr int kRate = TestDesktop::recordingRate;
// A 5 ms window is silent when it peaks below this, in the recording and in the mix alike.
constexpr float kSilence = 0.01f;
constexpr qsizetype kWindow = kRate / 200;

qsizetype samplesFor(double seconds)
{
    return qsizetype(std::llround(seconds * kRate));
}

double msFor(qsizetype samples)
{
    return double(samples) * 1000.0 / kRate;
}

// For each 5 ms window of samples[from, to): whether it is silent.
std::vector<bool> silentWindows(const std::vector<float> &samples, qsizetype from, qsizetype to)
{
    std::vector<bool> silent;
    to = std::min<qsizetype>(to, qsizetype(samples.size()));
    for (qsizetype at = std::max<qsizetype>(from, 0); at + kWindow <= to; at += kWindow) {
        float peak = 0;
        for (qsizetype i = at; i < at + kWindow; ++i)
            peak = std::max(peak, std::abs(samples[size_t(i)]));
        silent.push_back(peak < kSilence);
    }
    return silent;
}

float peakOf(const std::vector<float> &samples, qsizetype from, qsizetype count)
{
    float peak = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0);
         i < std::min<qsizetype>(from + count, qsizetype(samples.size())); ++i)
        peak = std::max(peak, std::abs(samples[size_t(i)]));
    return peak;
}

// The silence a move of the playhead cost, in samples: the recording follows the mix from
// `oldStart` (where the mix's first sample sounded) until it no longer does, and sounds the mix
// from its start again at `newStart`. The old place ends at the first 20 ms where one of the two
// sounds and the other is silent; 0 when the new place came at once.
qsizetype silenceOfAMove(const std::vector<float> &recording, const std::vector<float> &mix,
                         qsizetype oldStart, qsizetype newStart, qsizetype from)
{
    const qsizetype block = kRate / 50;
    for (qsizetype at = from; at + block <= newStart; at += block) {
        const float heard = peakOf(recording, at, block);
        const float expected = peakOf(mix, at - oldStart, block);
        if ((expected > 0.05f && heard < kSilence) || (expected < kSilence / 2 && heard > 0.05f))
            return newStart - at;
    }
    return 0;
}

// The longest run of silent windows, in samples; `cyclic` joins the end to the start, as a loop
// plays its end into its start.
qsizetype longestSilence(const std::vector<bool> &silent, bool cyclic = false)
{
    const size_t count = silent.size();
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < (cyclic ? 2 * count : count); ++i) {
        run = silent[i % count] ? run + 1 : 0;
        longest = std::max(longest, std::min(run, count));
    }
    return qsizetype(longest) * kWindow;
}

// The first sample at or after `from` where a 5 ms window sounds; -1 when none does.
qsizetype firstSound(const std::vector<float> &samples, qsizetype from)
{
    const std::vector<bool> silent = silentWindows(samples, from, qsizetype(samples.size()));
    const auto sounding = std::find(silent.begin(), silent.end(), false);
    return sounding == silent.end() ? -1 : from + qsizetype(sounding - silent.begin()) * kWindow;
}

// Where in recording[from, to) `probe` is first heard: the start of the first stretch that is
// like it (normalised correlation, sample by sample), at its likest; -1 when none is.
qsizetype locateFirst(const std::vector<float> &recording, qsizetype from, qsizetype to,
                      const std::vector<float> &probe)
{
    const auto length = qsizetype(probe.size());
    to = std::min<qsizetype>(to, qsizetype(recording.size()) - length);
    double probeEnergy = 0;
    for (float sample : probe)
        probeEnergy += double(sample) * sample;
    constexpr double alike = 0.8;
    double best = alike;
    qsizetype found = -1;
    for (qsizetype at = std::max<qsizetype>(from, 0); at < to; ++at) {
        // Once alike, the likest within the next 10 ms.
        if (found >= 0 && at > found + kRate / 100)
            break;
        double dot = 0, energy = 0;
        for (qsizetype i = 0; i < length; ++i) {
            const double sample = recording[size_t(at + i)];
            dot += sample * probe[size_t(i)];
            energy += sample * sample;
        }
        const double likeness = energy > 0 ? dot / std::sqrt(energy * probeEnergy) : 0;
        if (likeness > best) {
            best = likeness;
            found = at;
        }
    }
    return found;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

class TimelineSoundDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override
    {
        desktop().stopRecording();
        if (HasFailure()) {
            saveScreenshotOfFailure(QStringLiteral("timeline-sound"));
            desktop().stopProgram();
        }
    }

    // The Podcast template, generated by the director bar's Generate pressed by Space, and the
    // focus in the timeline's lanes. The timeline plays once generated: with `sound`, that is
    // waited for and paused by Space.
    static void openGeneratedPodcast(bool sound, const TestDesktop::Launch &launch = {})
    {
        ASSERT_TRUE(quenla::test::openPodcastTemplate(desktop(), launch));
        const AccessibleObject generate = tabTo(QStringLiteral("Generate Script"));
        ASSERT_EQ(generate.name, QStringLiteral("Generate Script"));
        const qsizetype from = desktop().logSize();
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop().log().mid(from).count("Generated total") >= 2; }, 180000))
            << desktop().log().right(2000).constData();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop().refresh(generate).has(AccessibleState::sensitive); }, 20000));
        const AccessibleObject lanes = tabTo(QStringLiteral("Timeline lanes"));
        ASSERT_EQ(lanes.name, QStringLiteral("Timeline lanes"));
        if (!sound)
            return;
        ASSERT_TRUE(playButtonSays(QStringLiteral("Pause timeline"), 30000))
            << "the generated timeline did not play";
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(playButtonSays(QStringLiteral("Play timeline")));
    }

    static AccessibleObject readout()
    {
        return desktop().awaitObject(QStringLiteral("push button"),
                                     QStringLiteral("Timeline position"));
    }

    // Whether the read-out comes to say `time` ("0:01 ").
    static bool playheadAt(const char *time)
    {
        const AccessibleObject position = readout();
        return QTest::qWaitFor(
            [&] { return desktop().refresh(position).description.startsWith(QLatin1String(time)); },
            5000);
    }

    // The transport's play button names what it does next: "Play timeline" or "Pause timeline".
    static bool playButtonSays(const QString &name, int timeoutMs = 10000)
    {
        return desktop().awaitObject(QStringLiteral("push button"), name, timeoutMs).isValid();
    }

    // The mix the player sounds, at the recording's rate: the one temporary mix of the profile.
    static std::vector<float> loadedMix()
    {
        const QDir folder(desktop().profileFolder(QStringLiteral("tmp")));
        const QStringList mixes =
            folder.entryList({QStringLiteral("quenla-timeline-*.wav")}, QDir::Files);
        EXPECT_EQ(mixes.size(), 1) << mixes.join(u' ').toStdString();
        if (mixes.isEmpty())
            return {};
        AudioFileReader reader(folder.filePath(mixes.first()));
        std::vector<float> read(size_t(reader.frameCount()));
        read.resize(size_t(reader.readMono(int64_t(read.size()), read.data())));
        if (reader.sampleRate() == kRate)
            return read;
        // Linear interpolation is close enough for finding silences and stretches.
        std::vector<float> mix(size_t(double(read.size()) * kRate / reader.sampleRate()));
        for (size_t i = 0; i < mix.size(); ++i) {
            const double at = double(i) * reader.sampleRate() / kRate;
            const auto before = size_t(at);
            const size_t after = std::min(before + 1, read.size() - 1);
            mix[i] = float(read[before] + (at - double(before)) * (read[after] - read[before]));
        }
        return mix;
    }

    // Waits until the sink has given `samples` more samples than `from`.
    static bool awaitRecorded(qsizetype from, qsizetype samples, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return desktop().recordedSamples() >= from + samples; },
                               timeoutMs);
    }

    // The generated project of an earlier case, or a new one when that case failed and ended the
    // program; the focus in the lanes, nothing playing.
    static void reuseGeneratedPodcast()
    {
        if (!desktop().programRunning())
            openGeneratedPodcast(true);
    }
};

// Home pressed in the lanes while playing, a few times over. The sink is heard two ways: with
// a recorder that holds it to a short latency, so that the key's moment is known and the time
// from the key to the mix's start can be read; and with one that leaves it to its own latency,
// as a desktop's sink is while nothing else plays, where a stream made afresh for a seek is heard
// only after the sink's buffer. Each way the silence a seek costs is read from the sound itself.
TEST_F(TimelineSoundDesktopTest, aSeekWhilePlayingSoundsTheNewPlaceAtOnce)
{
    openGeneratedPodcast(true);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> mix = loadedMix();
    ASSERT_GT(mix.size(), size_t(samplesFor(8))) << "the Cold open is shorter than 8 s";
    // The stretch the start of the mix is known by: its first 300 ms of sound.
    const qsizetype voice = firstSound(mix, 0);
    ASSERT_GE(voice, 0);
    const std::vector<float> probe(mix.begin() + voice, mix.begin() + voice + samplesFor(0.3));
    // Where in the recording, from `from` on, the mix's first sample first sounded; -1 if not.
    const auto startHeard = [&](const std::vector<float> &heard, qsizetype from) {
        const qsizetype found = locateFirst(heard, from, from + samplesFor(6), probe);
        return found < 0 ? found : found - voice;
    };

    const auto seeks = [&](int latencyMs, std::vector<double> &keyToSound,
                           std::vector<double> &silences) {
        desktop().key(QStringLiteral("Home"));
        ASSERT_TRUE(playheadAt("0:00 "));
        ASSERT_TRUE(desktop().startRecording(latencyMs));
        const qsizetype space = desktop().recordedSamples();
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(desktop().awaitSound(space, 30000, kSilence, 50)) << "Space played nothing";
        // Nothing is worked out while the sink is heard, so that the samples are read as they
        // come and the place of each key in the recording is what has come by then.
        std::vector<qsizetype> keys;
        qsizetype last = desktop().recordedSamples();
        for (int seek = 0; seek < 5; ++seek) {
            // Well into the mix, so that the old place is unlike the start.
            ASSERT_TRUE(awaitRecorded(last, samplesFor(2.5)));
            // The key's moment: all the recorder has written until now taken in first, since
            // what the test has read so far may lag behind it.
            last = desktop().recordedUpToNow();
            keys.push_back(last);
            desktop().key(QStringLiteral("Home"));
        }
        // The recorder may hold back up to its latency.
        ASSERT_TRUE(awaitRecorded(last, samplesFor(3) + samplesFor(latencyMs / 1000.0)));
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(playButtonSays(QStringLiteral("Play timeline")));
        const std::vector<float> heard = desktop().recording();
        qsizetype start = startHeard(heard, space);
        ASSERT_GE(start, 0) << "Space did not play the mix from its start";
        for (qsizetype key : keys) {
            const qsizetype next = startHeard(heard, start + samplesFor(1));
            ASSERT_GE(next, 0) << "a seek's start was not heard";
            silences.push_back(
                msFor(silenceOfAMove(heard, mix, start, next, start + samplesFor(1))));
            keyToSound.push_back(msFor(next - key));
            start = next;
        }
    };
    const auto shown = [](const std::vector<double> &values) {
        std::string all;
        for (double value : values)
            all += std::to_string(int(std::lround(value))) + " ";
        return all + "ms (median " + std::to_string(int(std::lround(median(values)))) + ")";
    };

    std::vector<double> keyToSound, silences, unheld, unheldSilences;
    seeks(20, keyToSound, silences);
    ASSERT_FALSE(HasFatalFailure());
    seeks(2000, unheld, unheldSilences);
    ASSERT_FALSE(HasFatalFailure());
    std::printf("Home while playing, the mix's start heard after the key: %s\n"
                "the silence each seek cost: %s; on a sink at its own latency: %s\n",
                shown(keyToSound).c_str(), shown(silences).c_str(), shown(unheldSilences).c_str());
    // How soon the key is handled is the machine's as much as the program's: it is measured, not
    // held to a figure. A seek that cost a silence of its own is a fault.
    for (const std::vector<double> *cost : {&silences, &unheldSilences})
        EXPECT_LE(median(*cost), 100.0) << shown(*cost);
}

// A 3 s loop made with I and O, played with Space across two wraps: the sink is never silent
// for longer than the looped stretch of the mix is silent on its own.
TEST_F(TimelineSoundDesktopTest, aLoopMadeWithIAndOPlaysRoundWithoutASilence)
{
    reuseGeneratedPodcast();
    ASSERT_FALSE(HasFatalFailure());
    desktop().key(QStringLiteral("Home"));
    ASSERT_TRUE(playheadAt("0:00 "));
    desktop().key(QStringLiteral("Right"));
    ASSERT_TRUE(playheadAt("0:01 "));
    desktop().key(QStringLiteral("i"));
    for (const char *time : {"0:02 ", "0:03 ", "0:04 "}) {
        desktop().key(QStringLiteral("Right"));
        ASSERT_TRUE(playheadAt(time));
    }
    desktop().key(QStringLiteral("o"));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("check box"),
                                 QStringLiteral("Turn off timeline loop"), 5000)
                    .isValid())
        << "I and O made no loop";
    ASSERT_TRUE(desktop().startRecording(2000));
    const qsizetype before = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop().awaitSound(before, 30000, kSilence, 20)) << "Space played nothing";
    const std::vector<float> mix = loadedMix();
    ASSERT_GE(mix.size(), size_t(samplesFor(4)));
    // Playing from the loop's start (the playhead stood at its end): two wraps within 7 s.
    const qsizetype start = firstSound(desktop().recording(), before);
    ASSERT_TRUE(awaitRecorded(start, samplesFor(7)));
    const std::vector<float> heard = desktop().recording();
    desktop().key(QStringLiteral("space"));
    const qsizetype mixOwn = longestSilence(silentWindows(mix, samplesFor(1), samplesFor(4)), true);
    const qsizetype recorded = longestSilence(silentWindows(heard, start, start + samplesFor(7)));
    std::printf("A 3 s loop across two wraps: longest silence %.0f ms heard, %.0f ms in the "
                "looped mix\n",
                msFor(recorded), msFor(mixOwn));
    // The device's buffer plays up to a tick and a buffer past the loop's end before the start.
    EXPECT_LE(msFor(recorded), msFor(mixOwn) + 100.0);
    ASSERT_TRUE(playButtonSays(QStringLiteral("Play timeline")));
}

// Speech ▸ Stop pressed as Ctrl+. in the project editor stops the timeline: the sink goes silent
// and stays silent.
TEST_F(TimelineSoundDesktopTest, speechStopSilencesTheTimeline)
{
    reuseGeneratedPodcast();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(desktop().startRecording());
    const qsizetype before = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop().awaitSound(before, 30000, kSilence, 100))
        << "Space played nothing: " << desktop().log().right(3000).constData();
    ASSERT_TRUE(playButtonSays(QStringLiteral("Pause timeline")));
    desktop().key(QStringLiteral("Ctrl+."));
    ASSERT_TRUE(playButtonSays(QStringLiteral("Play timeline"), 3000)) << "Ctrl+. did not stop";
    // The sound server itself says whether the program still plays: by the time the transport
    // says it stopped, the program has let go of its stream.
    EXPECT_EQ(desktop().sinkInputs(), QStringList()) << "the timeline's stream outlived the stop";
    // The sound is read from the moment the transport says it stopped, with all the sink played
    // until then taken in: on a busy machine the program handles the key a while after it was
    // sent, and the recorder's samples wait unread while the test reads the bus.
    const qsizetype stopped = desktop().recordedUpToNow();
    EXPECT_TRUE(playheadAt("0:00 ")) << "a stop puts the playhead back at the start";
    // On a machine loaded far beyond its cores the recorder itself hands over what the sink played
    // a second or more late, so the mark can fall before sound the sink played before the stop.
    // The recording is read on well past the mark: from a moment within 1.75 s of it, the sink is
    // silent to the end, for longer than any pause of the speech.
    ASSERT_TRUE(awaitRecorded(stopped, samplesFor(4.0)));
    const std::vector<float> heard = desktop().recording();
    const std::vector<bool> after = silentWindows(heard, stopped, stopped + samplesFor(4.0));
    const auto lastSound = std::find(after.rbegin(), after.rend(), false);
    const qsizetype silence = qsizetype(lastSound - after.rbegin()) * kWindow;
    EXPECT_GE(msFor(silence), msFor(samplesFor(2.25)) - 5)
        << "the sink sounded after the transport said it stopped (silent for the last "
        << msFor(silence) << " ms of 4 s)";
    if (desktop()
            .find(QStringLiteral("push button"), QStringLiteral("Pause timeline"), 500)
            .isValid())
        desktop().key(QStringLiteral("space"));
}

// Without a sound server, Space in the lanes says why nothing sounds: a toast the screen reader
// reads (the transport's status keeps it too, as far as the bar has room). Space again and the
// transport's Play, with nothing changed, do not tell it again.
TEST_F(TimelineSoundDesktopTest, withoutASoundServerPlaySaysWhyOnce)
{
    reuseGeneratedPodcast();
    ASSERT_FALSE(HasFatalFailure());
    // The studio saves the project as it ends; the same profile's projects open next time.
    ASSERT_EQ(desktop().stopProgram(), 0);
    QTemporaryDir kept;
    const QString data = desktop().profileFolder(QStringLiteral("data"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                {QStringLiteral("-a"), data + QStringLiteral("/."), kept.path()}),
              0);
    TestDesktop::Launch launch;
    launch.environment.insert(QStringLiteral("PULSE_SERVER"),
                              QStringLiteral("unix:/nonexistent/pulse/native"));
    launch.prepareProfile = [&](TestDesktop &next) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                    {QStringLiteral("-a"), kept.path() + QStringLiteral("/."),
                                     next.profileFolder(QStringLiteral("data"))}),
                  0);
    };
    ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
    ASSERT_TRUE(desktop().resizeWindow(QSize(1220, 760)));
    // Projects, the project's card, Return.
    AccessibleObject at = tabTo(QStringLiteral("Projects"), 40, true);
    ASSERT_EQ(at.name, QStringLiteral("Projects"));
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"))
                    .isValid());
    // The grid of the projects, after the templates' row.
    for (int step = 0;
         step < 40 && (at.role != QLatin1String("list") || at.name != QLatin1String("Projects"));
         ++step)
        at = desktop().tab(at);
    ASSERT_EQ(at.role, QStringLiteral("list")) << at.describe().toStdString();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(
        desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 20000).isValid());
    at = tabTo(QStringLiteral("Timeline lanes"));
    ASSERT_EQ(at.name, QStringLiteral("Timeline lanes"));

    const QString why =
        QStringLiteral("Playback couldn't start. Check your audio output and press Play to retry.");
    const auto toast = [&](int timeoutMs) {
        return desktop().awaitObject(
            [&](const AccessibleObject &object) {
                return object.name == why && object.role != QLatin1String("label");
            },
            timeoutMs);
    };
    desktop().key(QStringLiteral("space"));
    const AccessibleObject told = toast(20000);
    ASSERT_TRUE(told.isValid()) << "Space said nothing: " << described();
    desktop().saveScreenshot(QStringLiteral("timeline-sound-no-server"));
    EXPECT_TRUE(desktop()
                    .awaitObject(QStringLiteral("label"),
                                 QStringLiteral("Timeline playback error: ") + why, 3000)
                    .isValid())
        << "the transport's status does not keep it: " << described();
    EXPECT_TRUE(playButtonSays(QStringLiteral("Play timeline"), 3000));
    // The toast goes by itself; Space again and Play by a click tell nothing more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast(100).isValid(); }, 15000));
    desktop().key(QStringLiteral("space"));
    const AccessibleObject play =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Play timeline"));
    ASSERT_TRUE(play.isValid());
    desktop().click(play.extents.center());
    EXPECT_FALSE(toast(2000).isValid()) << "the same failure was told again";
    EXPECT_TRUE(playButtonSays(QStringLiteral("Play timeline"), 3000));
}

} // namespace
