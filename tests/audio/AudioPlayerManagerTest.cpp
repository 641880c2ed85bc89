/*
 * Drives AudioPlayerManager with a fake playback engine, so a test moves playback time by hand
 * instead of waiting for sound. A fixture joins the engine factory, a save panel with a scripted
 * answer and a list that collects usage events; a test loads a track, acts on the player and
 * compares its state with that of the engine made last. Tracks come from short WAV files in the
 * temporary folder or from samples in memory, and both routes are exported. An export needs a
 * loaded track first and an answer set on the panel, or it returns false and writes nothing.
 */
#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/AudioExportFormat.h"
#include "engine/EngineTestSupport.h"
#include "foundation/AudioFocus.h"
#include "foundation/QuenlaError.h"
#include "foundation/WorkProgress.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace quenla;

namespace {

QString tempPath(const QString &name)
{
    return QDir(test::currentEnvironment().tempDir()).filePath(name);
}

// The sample count is seconds times rate, so 2.0 s at 8000 gives 16000 samples and a track length
// of exactly 2.0, which the exact time comparisons below rely on. The phase moves 0.1 radian per
// sample whatever the rate, and peaks stay at 0.3, so nothing is clipped.
QString writeTone(const QString &name, double seconds, int rate = 8000)
{
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.3 * std::sin(double(i) * 0.1));
    const QString path = tempPath(name);
    AudioExportService::writeWAV(samples, rate, path);
    return path;
}

// A file that cannot be opened marks the test as failed but does not stop it; the empty bytes
// returned then go into the caller's comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Answers the save dialog at once with a value set beforehand and keeps the arguments it was
// given. The answer stays in force for later exports until a test replaces it.
class AnsweringPanel : public ExportSavePanel {
public:
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> directory,
                                                          QString proposedName) override
    {
        asked = true;
        lastFormat = format;
        lastDirectory = directory;
        lastProposedName = proposedName;
        co_return answer;
    }
    // Empty stands for a dialog the user cancelled, which is the state a new fixture starts in.
    std::optional<QString> answer;
    // Lets a test prove that the player gave up before it consulted the panel at all.
    bool asked = false;
    AudioExportFormat lastFormat = AudioExportFormat::wav;
    std::optional<QString> lastDirectory;
    QString lastProposedName;
};

struct PlayerFixture {
    std::shared_ptr<FakePlaybackEngineFactory> engines =
        std::make_shared<FakePlaybackEngineFactory>();
    std::shared_ptr<AnsweringPanel> panel = std::make_shared<AnsweringPanel>();
    // Members are initialised in the order they are declared, so the factory has to stand above
    // the player that receives it.
    AudioPlayerManager player{engines};
    std::vector<std::pair<QString, std::map<QString, QString>>> events;

    PlayerFixture()
    {
        player.setSavePanel(panel);
        // The sink captures this, so a fixture has to stay where it was built and must not be
        // copied or moved.
        player.setUsageEventSink([this](const QString &name, const std::map<QString, QString> &p) {
            events.emplace_back(name, p);
        });
    }
    // Uses the overload that takes a path and is called without awaiting, so a failed open throws
    // straight out of this function. Autoplay is off by default: the track is loaded and ready but
    // stays paused unless a test asks otherwise.
    void load(const QString &path, const QString &text = QStringLiteral("Hello there"),
              bool autoplay = false, std::optional<QUuid> recordId = std::nullopt)
    {
        player.play(path,
                    TrackMetadata{text, QStringLiteral("Bella"), QStringLiteral("Kokoro"), 1.5, {}},
                    recordId, std::nullopt, autoplay);
    }
};

} // namespace

TEST(AudioPlayerManager, clampsSpeedVolumeAndSeeks)
{
    PlayerFixture f;
    f.load(writeTone(QStringLiteral("a.wav"), 2.0));
    struct Case {
        float set;
        float speed;
        float volume;
    };
    // One number goes to both setters, whose ranges differ: speed is held within 0.5 to 2 and
    // volume within 0 to 1. So 0.1 becomes speed 0.5 but stays volume 0.1, while 1.25 stays as
    // speed and becomes volume 1.
    for (const Case c : {Case{3.0f, 2.0f, 1.0f}, Case{0.1f, 0.5f, 0.1f}, Case{1.25f, 1.25f, 1.0f},
                         Case{-1.0f, 0.5f, 0.0f}, Case{5.0f, 2.0f, 1.0f}}) {
        f.player.setSpeed(c.set);
        f.player.setVolume(c.set);
        EXPECT_FLOAT_EQ(f.player.speed(), c.speed) << c.set;
        EXPECT_FLOAT_EQ(f.player.volume(), c.volume) << c.set;
        // The engine must receive the clamped value too, not the raw one, or what is heard would
        // differ from what the player reports.
        EXPECT_FLOAT_EQ(f.engines->lastEngine()->rate(), c.speed);
        EXPECT_FLOAT_EQ(f.engines->lastEngine()->volume(), c.volume);
    }
    // NaN compares false with both bounds, so a plain clamp would let it through; silence is the
    // expected result.
    f.player.setVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(f.player.volume(), 0.0f);

    // The track is 2.0 s long, so a seek to 9 lands on 2.0, while -3 and NaN land on 0.
    for (const auto &[target, expected] : std::vector<std::pair<double, double>>{
             {-3, 0}, {9, 2.0}, {std::nan(""), 0}, {1.25, 1.25}}) {
        f.player.seek(target);
        EXPECT_DOUBLE_EQ(f.player.currentTime(), expected) << target;
        EXPECT_DOUBLE_EQ(f.engines->lastEngine()->currentTime(), expected);
    }
    // The track was loaded without autoplay, and neither a change of speed nor a seek, even one to
    // the very end, may start it.
    EXPECT_FALSE(f.player.isPlaying());
}

TEST(AudioPlayerManager, endOfTrackRestsAtTheEndAndThenPlaysFromTheStart)
{
    PlayerFixture f;
    f.load(writeTone(QStringLiteral("a.wav"), 1.0), QStringLiteral("Hello"), true);
    ASSERT_TRUE(f.player.isPlaying());
    f.player.setSpeed(2.0f);
    // Engine time is scaled by the speed: 0.25 s at speed 2 moves the track by 0.5 s. The player's
    // position is polled while the event loop runs, not read at once.
    f.engines->advance(0.25);
    QTRY_COMPARE_WITH_TIMEOUT(f.player.currentTime(), 0.5, 1000);
    // Another 0.3 s at speed 2 asks for 0.6 s more, which would reach 1.1 in a track of 1.0, so
    // playback ends and the position stops at the duration.
    f.engines->advance(0.3);
    QTRY_VERIFY_WITH_TIMEOUT(!f.player.isPlaying(), 1000);
    EXPECT_DOUBLE_EQ(f.player.currentTime(), f.player.duration());
    EXPECT_TRUE(f.player.hasTrack());

    // Play at the very end means start again: the player and the engine both have to go back to 0,
    // otherwise the engine would sit at its end with nothing left to play.
    f.player.play();
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(f.engines->lastEngine()->currentTime(), 0.0);
}

TEST(AudioPlayerManager, newTrackReplacesTheOldAndIgnoresTheOldEnginesEnd)
{
    PlayerFixture f;
    const QUuid first = QUuid::createUuid();
    f.load(writeTone(QStringLiteral("a.wav"), 0.5), QStringLiteral("One"), true, first);
    f.player.setSpeed(1.5f);
    f.player.setVolume(0.4f);
    FakePlaybackEngine *old = f.engines->lastEngine();
    ASSERT_TRUE(old);
    // A QPointer turns null when its object is destroyed, so it can show later that the old engine
    // is gone without touching freed memory.
    QPointer<FakePlaybackEngine> oldGuard(old);
    // The old track ends just before the new one is loaded; its end arrives afterwards.
    f.engines->advance(0.5);
    // The engine has stopped, yet no event loop has run since, so the player has not handled that
    // end when the next load begins.
    ASSERT_FALSE(old->isPlaying());

    f.load(writeTone(QStringLiteral("b.wav"), 3.0), QStringLiteral("Two"), true);
    EXPECT_FALSE(oldGuard); // released
    // Delivers whatever is still queued from the first track. If its end were taken for the new
    // track's, the player would stop here or leave position 0.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 0.0);
    // Speed and volume belong to the player and are handed on to each new engine, whereas the
    // record id belongs to the track: the second load passed none, so the first id must not
    // linger.
    EXPECT_FLOAT_EQ(f.player.speed(), 1.5f);
    EXPECT_FLOAT_EQ(f.engines->lastEngine()->volume(), 0.4f);
    EXPECT_FALSE(f.player.playingRecordId().has_value());
    EXPECT_EQ(f.player.trackText(), QStringLiteral("Two"));

    // The current engine's end counts.
    f.engines->advance(2.5);
    // At speed 1.5, advancing 2.5 s covers 3.75 s of track, more than the 3.0 it lasts, so the
    // position comes to rest at 3.0.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.player.isPlaying());
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 3.0);
}

TEST(AudioPlayerManager, failedOpenLeavesTheCurrentTrack)
{
    PlayerFixture f;
    f.load(writeTone(QStringLiteral("a.wav"), 1.0), QStringLiteral("Kept"));
    // Taken after the first successful load, so that the two failures below can be shown to leave
    // the count unchanged.
    const int opens = f.engines->openCount();
    EXPECT_ANY_THROW(f.load(tempPath(QStringLiteral("missing.wav")), QStringLiteral("Other")));
    // The samples themselves are valid, so it is the engine's refusal that makes this play fail.
    // This overload returns a task, and its error comes out when the task is awaited.
    f.engines->failNextOpen();
    EXPECT_ANY_THROW(
        test::awaitTask(f.player.play(std::vector<float>(800, 0.1f), 8000,
                                      TrackMetadata{.text = QStringLiteral("Mem")}, {}, {}, true)));
    EXPECT_EQ(f.engines->openCount(), opens);
    // A new track may replace the old one only once its engine has opened; the text, the ready
    // state and the length must all still be those of the first file.
    EXPECT_EQ(f.player.trackText(), QStringLiteral("Kept"));
    EXPECT_TRUE(f.player.isReady());
    EXPECT_DOUBLE_EQ(f.player.duration(), 1.0);
}

TEST(AudioPlayerManager, playsSamplesFromAnInMemoryWAV)
{
    PlayerFixture f;
    // Four samples at a rate of 4 make a track of exactly one second. The first and last lie
    // outside -1 to 1 to show how they are limited.
    test::awaitTask(f.player.play({1.5f, 0.5f, -0.5f, -2.0f}, 4,
                                  TrackMetadata{.text = QStringLiteral("x")}, {}, {}, false));
    const QByteArray wav = f.engines->lastData();
    // The header takes 44 bytes and each of the four samples two more.
    ASSERT_EQ(wav.size(), 44 + 8);
    EXPECT_EQ(wav.left(4), "RIFF");
    // 1.5 is cut to 1 and -2.0 to -1 before scaling by 32767, so the lowest value is -32767 and
    // not -32768. Without the limit the conversion to 16 bits would overflow. The last sample
    // starts at byte 44 + 3 * 2 = 50.
    EXPECT_EQ(qFromLittleEndian<int16_t>(wav.constData() + 44), 32767);
    EXPECT_EQ(qFromLittleEndian<int16_t>(wav.constData() + 50), -32767);
    EXPECT_DOUBLE_EQ(f.player.duration(), 1.0);
}

TEST(AudioPlayerManager, trackTextsDecideTheBarAndTheProposedNames)
{
    PlayerFixture f;
    const QString path = writeTone(QStringLiteral("a.wav"), 0.2);
    // A track with empty text can be played but does not count as one to show: isReady is true
    // while hasTrack stays false.
    f.load(path, QString());
    EXPECT_TRUE(f.player.isReady());
    EXPECT_FALSE(f.player.hasTrack());

    struct Case {
        QString text;
        std::optional<QString> suggested;
        QString wav;
        QString m4a;
    };
    // Without a suggestion the name comes from the text: bracketed tags, punctuation and non-ASCII
    // letters go, the rest is lower-cased and joined by underscores, and quenla_audio steps in
    // when nothing is left. A suggestion wins over the text. "take.wav.wav" gives "take.wav" and
    // "take.wav.m4a", as if one extension were dropped and the wanted one added only where it is
    // not there already.
    const Case cases[] = {
        {QStringLiteral("Hello, World! [laughs]"), {}, "hello_world.wav", "hello_world.m4a"},
        {QStringLiteral("[sigh] ... !!"), {}, "quenla_audio.wav", "quenla_audio.m4a"},
        {QStringLiteral("Caf\u00e9 \u65e5\u672c"), {}, "caf.wav", "caf.m4a"},
        {QStringLiteral("x"), QStringLiteral("take.wav.wav"), "take.wav", "take.wav.m4a"},
    };
    for (const Case &c : cases) {
        f.player.play(path, TrackMetadata{c.text, {}, {}, {}, c.suggested}, {}, {}, false);
        EXPECT_EQ(f.player.exportFilename(AudioExportFormat::wav), c.wav) << c.text.toStdString();
        EXPECT_EQ(f.player.exportFilename(AudioExportFormat::m4a), c.m4a) << c.text.toStdString();
    }
    // Line breaks, tabs and runs of spaces become one space and the ends are trimmed. The tag must
    // not leave a double space where it stood.
    EXPECT_EQ(AudioPlayerManager::sanitizedPreview(QStringLiteral("  a\n\n[tag]  b\t ")),
              QStringLiteral("a b"));

    // Each part is trimmed before it is judged, so one of only spaces or a line break counts as
    // absent. The dot appears only between two parts that remain.
    const std::tuple<QString, QString, QString> subtitles[] = {
        {QStringLiteral("Bella"), QString(), QStringLiteral("Bella")},
        {QStringLiteral(" Bella "), QStringLiteral("Kokoro"),
         QStringLiteral("Bella \u00b7 Kokoro")},
        {QStringLiteral("  "), QStringLiteral("\n"), QString()},
    };
    for (const auto &[voice, model, expected] : subtitles) {
        f.player.play(
            path,
            TrackMetadata{.text = QStringLiteral("t"), .voiceName = voice, .modelName = model}, {},
            {}, false);
        EXPECT_EQ(f.player.subtitleText(), expected);
    }

    // Attached after the loads above, so the single signal counted is the change from true to
    // false caused by dismiss.
    QSignalSpy hasTrack(&f.player, &AudioPlayerManager::hasTrackChanged);
    f.player.dismiss();
    EXPECT_FALSE(f.player.isReady());
    EXPECT_EQ(f.player.suggestedExportFilename(), QStringLiteral("quenla_audio.wav"));
    EXPECT_EQ(hasTrack.count(), 1);
    // With no track loaded, play has nothing to start and must simply do nothing.
    f.player.play();
    EXPECT_FALSE(f.player.isPlaying());
}

TEST(AudioPlayerManager, takesPartInOneAudioSourceAtATime)
{
    PlayerFixture f;
    // AudioFocus is one object shared by the whole process; the spy counts only what it emits from
    // here on.
    QSignalSpy previews(&AudioFocus::instance(), &AudioFocus::stopAllAudioPreview);
    f.load(writeTone(QStringLiteral("a.wav"), 2.0), QStringLiteral("x"), true);
    EXPECT_EQ(previews.count(), 1);
    // Each start asks previews to stop, a resume as much as the first autoplay, while pausing does
    // not: that makes two in all.
    f.player.pause();
    f.player.play();
    EXPECT_EQ(previews.count(), 2);

    f.engines->advance(0.5);
    // Unlike pause, a stop request sent through AudioFocus also rewinds. The position goes back to
    // 0 in the player and the engine, and the track stays loaded so it can be played again.
    AudioFocus::instance().postStopAllAudioPlayback(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!f.player.isPlaying(), 1000);
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(f.engines->lastEngine()->currentTime(), 0.0);
    EXPECT_TRUE(f.player.isReady());
}

TEST(AudioPlayerManager, exportsTheCurrentTrack)
{
    PlayerFixture f;
    // With nothing loaded the export returns false before the user is bothered with a dialog.
    EXPECT_FALSE(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::wav, {})));
    EXPECT_FALSE(f.panel->asked);

    // The upper-case extension must still count as WAV when the export looks for a source it can
    // copy as it is.
    const QString source = writeTone(QStringLiteral("x.WAV"), 0.5);
    f.load(source, QStringLiteral("Hello, World!"));
    // Cancelled.
    EXPECT_FALSE(test::awaitTask(
        f.player.exportCurrentTrack(AudioExportFormat::wav, QStringLiteral("/tmp"))));
    // The panel was asked although the user then cancelled: it got the name made from the text and
    // the folder passed in, and no usage event followed.
    EXPECT_EQ(f.panel->lastProposedName, QStringLiteral("hello_world.wav"));
    EXPECT_EQ(f.panel->lastDirectory, QStringLiteral("/tmp"));
    EXPECT_TRUE(f.events.empty());

    // Same extension: a byte-for-byte copy over an existing file.
    const QString copy = tempPath(QStringLiteral("copy.wav"));
    QFile(copy).open(QIODevice::WriteOnly);
    f.panel->answer = copy;
    EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::wav, {})));
    EXPECT_EQ(contents(copy), contents(source));
    // Exactly one event in total, which also shows that the cancelled attempt added none.
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].first, QStringLiteral("Audio.exported"));
    EXPECT_EQ(f.events[0].second.at(QStringLiteral("format")), QStringLiteral("wav"));

    // Other extension: decoded and encoded again.
    const QString m4a = tempPath(QStringLiteral("out.m4a"));
    f.panel->answer = m4a;
    EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::m4a, {})));
    // An MP4-family file begins with a four-byte box size followed by the type "ftyp", so the type
    // is found at offset 4.
    EXPECT_EQ(contents(m4a).mid(4, 4), "ftyp");
    EXPECT_EQ(f.events.back().second.at(QStringLiteral("format")), QStringLiteral("m4a"));

    // An M4A track exported as WAV is 16-bit WAV at the file's own rate.
    f.load(m4a, QStringLiteral("again"));
    const QString back = tempPath(QStringLiteral("back.wav"));
    f.panel->answer = back;
    EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::wav, {})));
    const QByteArray wav = contents(back);
    // A WAV header holds the sample rate at byte 24; the tone was written at 8000, and that rate
    // has to survive the trip through M4A.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(wav.constData() + 24), 8000u);

    // Samples in memory.
    test::awaitTask(f.player.play(std::vector<float>(100, 0.5f), 16000,
                                  TrackMetadata{.text = QStringLiteral("m")}, {}, {}, false));
    const QString fromMemory = tempPath(QStringLiteral("memory.wav"));
    f.panel->answer = fromMemory;
    EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::wav, {})));
    // 100 samples of two bytes each follow the 44-byte header.
    EXPECT_EQ(contents(fromMemory).size(), 44 + 200);

    // A failing write throws and sends no event.
    const size_t before = f.events.size();
    f.panel->answer = tempPath(QStringLiteral("no/such/folder/x.wav"));
    EXPECT_ANY_THROW(test::awaitTask(f.player.exportCurrentTrack(AudioExportFormat::wav, {})));
    EXPECT_EQ(f.events.size(), before);
    // Names that start with a dot are left out of QDir listings unless Hidden is given, so without
    // that flag this check would pass whatever was left behind.
    EXPECT_TRUE(QDir(test::currentEnvironment().tempDir())
                    .entryList({QStringLiteral(".*.incomplete")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST(AudioPlayerManager, anExportReportsItsProgressAndACancelledOneLeavesNothing)
{
    // Every way a track is written: copied, decoded and encoded, or written from memory.
    struct Case {
        const char *name;
        bool fromMemory;
        AudioExportFormat format;
    };
    const Case cases[] = {
        {"file copied", false, AudioExportFormat::wav},
        {"file encoded", false, AudioExportFormat::m4a},
        {"memory as WAV", true, AudioExportFormat::wav},
        {"memory as M4A", true, AudioExportFormat::m4a},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlayerFixture f;
        // The case name doubles as a folder name, so each case starts with an empty folder of its
        // own and the listing at the end shows only what that case left.
        const QString folder = tempPath(QString::fromLatin1(c.name).replace(u' ', u'_'));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.fromMemory)
            test::awaitTask(f.player.play(std::vector<float>(3 * 16000, 0.25f), 16000,
                                          TrackMetadata{.text = QStringLiteral("m")}, {}, {},
                                          false));
        else
            f.load(writeTone(QStringLiteral("long.wav"), 60, 24000));
        const QString extension = c.format == AudioExportFormat::m4a ? ".m4a" : ".wav";
        const QString path = folder + QStringLiteral("/out") + extension;
        f.panel->answer = path;

        // Finished: the whole way done, the file in place.
        WorkProgress done;
        QStringList heard;
        // The callback is given the destination as writing starts, after the panel has answered.
        // It must run once, with the path that was chosen.
        EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(
            c.format, {}, done, [&](const QString &destination) { heard << destination; })));
        EXPECT_EQ(heard, QStringList{path});
        EXPECT_DOUBLE_EQ(done.fraction(), 1.0);
        ASSERT_TRUE(QFileInfo::exists(path));
        // The finished file has to go first, or the check for an empty folder below would find it
        // and blame the cancelled export.
        QFile::remove(path);

        // Cancelled as the writing starts: CancellationError, and the folder as it was.
        f.panel->answer = path;
        // A separate progress object, since the first one already stands at 1.0.
        WorkProgress cancelled;
        bool threwCancellation = false;
        try {
            // Cancelling from inside the callback fixes the moment: the destination is known and
            // the export is under way, so the result does not depend on timing.
            test::awaitTask(f.player.exportCurrentTrack(
                c.format, {}, cancelled, [&](const QString &) { cancelled.cancel(); }));
        } catch (const CancellationError &) {
            threwCancellation = true;
        } catch (const std::exception &error) {
            // Any other exception is reported with its text instead of ending the test, so the
            // checks on the folder and the events still run.
            ADD_FAILURE() << "threw " << error.what();
        }
        EXPECT_TRUE(threwCancellation);
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
        // The one event comes from the export that finished; a cancelled export must not be
        // counted as exported.
        EXPECT_EQ(f.events.size(), 1u);
    }
}

TEST(AudioPlayerManager, exportsAPrivateRecordingAsAnOrdinaryFile)
{
    PlayerFixture f;
    const QDir temp(test::currentEnvironment().tempDir());
    // A recording of the private history store: its folder 0700, its file 0600.
    ASSERT_TRUE(temp.mkpath(QStringLiteral("History")));
    const QString history = temp.filePath(QStringLiteral("History"));
    ASSERT_TRUE(QFile::setPermissions(history, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
    const QString recording = QDir(history).filePath(QStringLiteral("take.wav"));
    // The tone is written in the temporary folder and then moved, because writeTone can only write
    // there.
    ASSERT_TRUE(QFile::rename(writeTone(QStringLiteral("take.wav"), 0.3), recording));
    ASSERT_TRUE(QFile::setPermissions(recording, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("Exports")));
    ASSERT_TRUE(QFile::setPermissions(temp.filePath(QStringLiteral("Exports")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
    // The umask applies to the whole process, so the old value is kept and put back after the
    // loop. With 022 a new file asked for as 0666 ends up as 0666 & ~022 = 0644.
    const mode_t previous = ::umask(022);
    f.load(recording);
    // The WAV is a copy of the recording, the M4A an encoding: both take the umask's mode.
    for (const auto &[format, name] :
         {std::pair{AudioExportFormat::wav, QStringLiteral("Exports/take.wav")},
          std::pair{AudioExportFormat::m4a, QStringLiteral("Exports/take.m4a")}}) {
        f.panel->answer = temp.filePath(name);
        EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(format, {})));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(temp.filePath(name)).constData(), &info), 0);
        // The mask 0777 drops the file-type bits that st_mode also carries. A copy that kept the
        // recording's own 0600 would fail here, and nobody but the owner could read the exported
        // file.
        EXPECT_EQ(info.st_mode & 0777, 0644u) << name.toStdString();
    }
    ::umask(previous);
    EXPECT_EQ(contents(temp.filePath(QStringLiteral("Exports/take.wav"))), contents(recording));
}

namespace {

// What ffprobe calls the container of the file: "wav" or "mov,mp4,m4a,3gp,3g2,mj2".
QString probedFormat(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=format_name"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    EXPECT_TRUE(process.waitForFinished(20000));
    QString format = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // In CSV output ffprobe puts quotes around a value that contains commas, as the MP4 family's
    // list does, so they are removed before the comparison.
    return format.remove(u'"');
}

} // namespace

TEST(AudioPlayerManager, theNameTheUserTypedDecidesTheFormatWritten)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    const QString wav = QStringLiteral("wav");
    const QString m4a = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    struct Case {
        AudioExportFormat offered;
        const char *name;
        QString expected;
    };
    // The first four rows offer one format and type the other's extension, in various letter
    // cases, and the extension wins. The last two are the plain cases where both agree.
    const Case cases[] = {
        {AudioExportFormat::wav, "talk.m4a", m4a}, {AudioExportFormat::wav, "talk.M4A", m4a},
        {AudioExportFormat::m4a, "talk.wav", wav}, {AudioExportFormat::m4a, "talk.WaV", wav},
        {AudioExportFormat::wav, "talk.wav", wav}, {AudioExportFormat::m4a, "talk.m4a", m4a},
    };
    for (bool fromMemory : {false, true}) {
        PlayerFixture f;
        if (fromMemory)
            test::awaitTask(f.player.play(std::vector<float>(8000, 0.25f), 8000,
                                          TrackMetadata{.text = QStringLiteral("m")}, {}, {},
                                          false));
        else
            f.load(writeTone(QStringLiteral("source.wav"), 0.5), QStringLiteral("Hello"));
        for (const Case &c : cases) {
            // The folder name is made from the source kind and the case's index in the array, for
            // example typed-1-3, so a result can never be a file left by an earlier export.
            const QString folder =
                tempPath(QStringLiteral("typed-%1-%2").arg(fromMemory).arg(&c - cases));
            QDir().mkpath(folder);
            const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
            f.panel->answer = path;
            EXPECT_TRUE(test::awaitTask(f.player.exportCurrentTrack(c.offered, {})));
            EXPECT_EQ(probedFormat(path), c.expected) << c.name << " from memory " << fromMemory;
            // The event must name the format that was written, not the one offered: "talk.m4a"
            // offered as WAV is reported as m4a.
            EXPECT_EQ(f.events.back().second.at(QStringLiteral("format")),
                      c.expected == wav ? QStringLiteral("wav") : QStringLiteral("m4a"));
        }
    }
}
