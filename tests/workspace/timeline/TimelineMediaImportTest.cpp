/*
 * Runs real audio imports against a timeline editor and checks the resulting clip, the files in
 * the project's audio folder and the toast. The source files are made by ffmpeg or written by hand
 * into a temporary folder. An import call returns while the copy is still to be done on the
 * background pool, so a test waits for the running count to reach 0 before it looks at results.
 * Rejected drops are the exception and answer at once. Other tests cover an editor destroyed
 * during an import, the sweep of old unfinished copies, and the time and memory a very large file
 * takes.
 */
#include "TimelineEditorFixture.h"

#include "foundation/BackgroundPool.h"
#include "support/ResidentMemory.h"
#include "workspace/timeline/TimelineMediaImport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Creates the folder on each call, so callers can write into it straight away.
QString fixtureFolder()
{
    const QString folder = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("media"));
    QDir().mkpath(folder);
    return folder;
}

// A 2.5 s 440 Hz tone at 48 kHz, made by ffmpeg in the format the name's extension says.
QString tone(const QString &name)
{
    const QString path = QDir(fixtureFolder()).filePath(name);
    // The -y lets ffmpeg overwrite a file of the same name; without it ffmpeg would refuse to
    // replace one.
    QStringList arguments{"-v",  "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2.5",
                          "-ar", "48000"};
    // ffmpeg picks the container from the extension, so a name without a dot needs it spelled out.
    // The option must precede the path, because ffmpeg applies options to the file that follows
    // them.
    if (!name.contains(QLatin1Char('.')))
        arguments << "-f"
                  << "wav";
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. The path is returned even if ffmpeg failed.
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();
    return path;
}

// The duration ffmpeg decodes: every sample of the stream, counted, at 48 kHz.
double decodedDuration(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-ac", "1", "-ar", "48000",
                                            "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    // The output is raw mono with 2 bytes per sample, so 240,000 bytes are 120,000 samples, or 2.5
    // s.
    return double(ffmpeg.readAllStandardOutput().size()) / 2 / 48000;
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds views of the import's outcome to the editor fixture: the files on disk, the clip and the
// message.
class TimelineMediaImportTest : public TimelineEditorTest {
protected:
    QString audioFolder() const { return projects.audioDirectory(project.id); }

    QStringList audioFiles() const
    {
        // Hidden files are listed too, because unfinished copies have names that start with a dot;
        // a check for an empty folder would otherwise miss them.
        return QDir(audioFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Waits until the editor's imports have ended.
    bool importsEnd()
    {
        return waitFor([this] { return editor->imports().runningImports() == 0; });
    }

    // Tests also place clips of the imported kind themselves, so the kind alone is not enough; the
    // "import-" prefix picks out those the importer made. With several, the last in timeline order
    // wins. The result is a copy and stays valid when the timeline changes.
    std::optional<TimelineClip> importedClip() const
    {
        std::optional<TimelineClip> found;
        for (const TimelineClip &clip : timeline().clips) {
            if (clip.kind == Kind::imported &&
                clip.takes.front().audioFilename.startsWith("import-"))
                found = clip;
        }
        return found;
    }

    // No toast gives an empty string, so messages can be compared without a check first.
    QString toastMessage() const
    {
        return toasts.currentToast() ? toasts.currentToast()->message : QString();
    }
};

TEST_F(TimelineMediaImportTest, aChosenFileLandsAfterTheLastMediaClipAsAByteIdenticalCopy)
{
    const QString source = tone(QStringLiteral("tone.wav"));
    // The second clip starts earlier than the first one ends but runs to 2 + 10 = 12, so the
    // import has to go by the latest end, not by the clip count or the first clip.
    open({clipAt(0, 4), clipAt(2, 10, Kind::imported)});
    editor->imports().importFromDialog(source);
    ASSERT_TRUE(importsEnd());

    const std::optional<TimelineClip> clip = importedClip();
    ASSERT_TRUE(clip) << toastMessage().toStdString();
    EXPECT_DOUBLE_EQ(clip->startTime, 12);
    EXPECT_DOUBLE_EQ(clip->takes.front().durationSeconds, 2.5);
    EXPECT_EQ(clip->takes.front().sampleRate, 48000);
    EXPECT_EQ(clip->volume, 1);
    EXPECT_FALSE(clip->speakerID || clip->sourceSegmentID || clip->sourceText || clip->laneID);
    EXPECT_EQ(clip->activeTakeID, clip->takes.front().id);
    // The new clip becomes the whole selection.
    EXPECT_EQ(controller.selectedClipIDs(), std::vector<QUuid>{clip->id});
    EXPECT_EQ(timeline().clips.back().id, clip->id) << "sorted by start";
    const QString name = clip->takes.front().audioFilename;
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^import-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"))
            .match(name)
            .hasMatch())
        << name.toStdString();
    const QString copy = QDir(audioFolder()).filePath(name);
    EXPECT_EQ(contents(copy), contents(source));
    // The list holds hidden files as well, so equality with one name also rules out a leftover
    // partial copy.
    EXPECT_EQ(audioFiles(), QStringList{name}) << "no temporary is left";
    EXPECT_FALSE(toasts.currentToast());

    // One undo step takes the clip away; the file stays for the store to judge.
    writeTimeline(controller.undo(timeline()));
    EXPECT_FALSE(importedClip());
    // Nothing remains to undo after one step, so placing the clip and selecting it were not
    // recorded separately.
    EXPECT_FALSE(controller.canUndo());
    EXPECT_TRUE(QFile::exists(copy));
}

TEST_F(TimelineMediaImportTest, compressedFilesAreMeasuredFrameByFrameAndOddNamesKeepTheirExtension)
{
    struct Case {
        const char *name;
        const char *suffix;
    };
    // A source name without an extension leads to a copy whose name ends in a bare dot.
    for (const Case &c : {Case{"tone.mp3", ".mp3"}, Case{"tone.m4a", ".m4a"},
                          Case{"tone.flac", ".flac"}, Case{"tone", "."}}) {
        SCOPED_TRACE(c.name);
        const QString source = tone(QString::fromLatin1(c.name));
        // Starts each pass with an empty timeline, so importedClip cannot return the clip of the
        // format before.
        open({});
        editor->imports().importClip(source, 1);
        ASSERT_TRUE(importsEnd());
        const std::optional<TimelineClip> clip = importedClip();
        ASSERT_TRUE(clip) << toastMessage().toStdString();
        EXPECT_TRUE(clip->takes.front().audioFilename.endsWith(QLatin1String(c.suffix)));
        // Lossy encoders pad the stream, so the file need not last exactly 2.5 s; the expected
        // value is what ffmpeg decodes from it. The tolerance of 0.03 s is 1,440 samples, a little
        // more than one MP3 frame of 1,152.
        EXPECT_NEAR(clip->takes.front().durationSeconds, decodedDuration(source), 0.03);
        EXPECT_EQ(clip->takes.front().sampleRate, 48000);
        EXPECT_DOUBLE_EQ(clip->startTime, 1);
    }
}

TEST_F(TimelineMediaImportTest, failuresLeaveNothingBehindAndSayWhy)
{
    // A text file in audio's clothing is copied, found unreadable and removed again.
    const QString text = QDir(fixtureFolder()).filePath(QStringLiteral("notes.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("This is no audio.\n");
    // Closing flushes the text to disk before the import opens the file by its path.
    file.close();
    open({clipAt(0, 2)});
    editor->imports().importClip(text, 0);
    ASSERT_TRUE(importsEnd());
    EXPECT_EQ(toastMessage(), QStringLiteral("Could not read audio file."));
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_EQ(toasts.currentToast()->duration, 3);
    EXPECT_TRUE(audioFiles().isEmpty()) << audioFiles().join(' ').toStdString();
    EXPECT_EQ(timeline().clips.size(), 1u);
    // A failed import must not leave an undo step that would do nothing.
    EXPECT_FALSE(controller.canUndo());

    // An audio folder that cannot be made: a file stands in its place.
    toasts.dismiss();
    // The source is a valid file this time, so the failure can come from the destination alone.
    const QString source = tone(QStringLiteral("tone.wav"));
    // The folder has to go first, since a file cannot be created under a name a folder holds.
    QDir(audioFolder()).removeRecursively();
    {
        // Opening for writing creates the empty file, and the end of the block closes it before
        // the import starts.
        QFile blocker(audioFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    editor->imports().importClip(source, 0);
    ASSERT_TRUE(importsEnd());
    EXPECT_TRUE(toastMessage().startsWith(QStringLiteral("Import failed: ")))
        << toastMessage().toStdString();
    EXPECT_EQ(timeline().clips.size(), 1u);
    // Takes the blocking file away and makes the folder again, so the next failure is due to the
    // missing source.
    QFile::remove(audioFolder());
    QDir(fixtureFolder()).mkpath(audioFolder());

    // A source that has gone.
    toasts.dismiss();
    // The path was never written, so the copy has nothing to open.
    editor->imports().importClip(QDir(fixtureFolder()).filePath(QStringLiteral("gone.wav")), 0);
    ASSERT_TRUE(importsEnd());
    EXPECT_TRUE(toastMessage().startsWith(QStringLiteral("Import failed: ")));
    EXPECT_TRUE(audioFiles().isEmpty());
}

TEST_F(TimelineMediaImportTest, aDropImportsItsFirstLocalFileAtThePlayheadAndNeverAWebAddress)
{
    const QString first = tone(QStringLiteral("first.wav"));
    const QString second = tone(QStringLiteral("second.flac"));
    open({clipAt(0, 8)});
    editor->appear();
    // The player learns the timeline's length some time after the editor appears. Seeking waits
    // until it knows the 8 s, and the assertion after the seek makes sure 3.5 was really reached.
    ASSERT_TRUE(waitFor([this] { return player.totalDuration() >= 8; }));
    player.seek(3.5);
    ASSERT_EQ(player.playheadTime(), 3.5);
    // The web address comes first on purpose: it must be passed over, not end the search. The
    // second local file must be ignored, which the .wav ending and the single file on disk show.
    editor->imports().importDropped({QUrl(QStringLiteral("https://example.com/song.mp3")),
                                     QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    ASSERT_TRUE(importsEnd());
    const std::optional<TimelineClip> clip = importedClip();
    ASSERT_TRUE(clip) << toastMessage().toStdString();
    EXPECT_DOUBLE_EQ(clip->startTime, 3.5);
    EXPECT_TRUE(clip->takes.front().audioFilename.endsWith(QLatin1String(".wav")));
    EXPECT_EQ(audioFiles().size(), 1);

    struct Case {
        QList<QUrl> urls;
        QString text;
        QString message;
    };
    const QString unsupported =
        QStringLiteral("Import failed: The dropped item wasn't a supported audio file.");
    const QString notAFile =
        QStringLiteral("Import failed: The dropped item could not be opened as a file URL.");
    // Dropped URLs with no local file among them get one message; a drop that carries just text
    // which names no file gets the other.
    for (const Case &c : {Case{{QUrl(QStringLiteral("http://example.com/a.wav"))}, {}, unsupported},
                          Case{{}, QStringLiteral("http://example.com/a.wav"), notAFile},
                          Case{{}, QStringLiteral("just words"), notAFile}}) {
        SCOPED_TRACE(c.message.toStdString());
        toasts.dismiss();
        editor->imports().importDropped(c.urls, c.text);
        // No wait comes before this check: a rejected drop starts no import and shows its toast
        // before the call returns.
        EXPECT_EQ(editor->imports().runningImports(), 0);
        EXPECT_EQ(toastMessage(), c.message);
    }
    EXPECT_EQ(audioFiles().size(), 1);

    // A file manager's plain-text path or file URL counts as the file.
    for (const QString &text : {second, QUrl::fromLocalFile(second).toString()}) {
        // The added newline must be stripped, or the path would name a file that does not exist.
        editor->imports().importDropped({}, text + QStringLiteral("\n"));
        ASSERT_TRUE(importsEnd());
    }
    // One copy from the first drop and one from each of the two texts; importing the same source
    // twice makes two files.
    EXPECT_EQ(audioFiles().size(), 3);
}

TEST_F(TimelineMediaImportTest, anImportFinishingAfterItsEditorWentLeavesNoFile)
{
    const QString source = tone(QStringLiteral("tone.wav"));
    open({});
    // Every pool thread waits at a gate, so the copy cannot begin, let alone end, before the
    // editor has gone, however the threads are scheduled.
    QThreadPool &pool = quenla::backgroundPool();
    // Lets earlier work finish, so that each thread is free to take one of the gate tasks.
    pool.waitForDone();
    const int threads = pool.maxThreadCount();
    QSemaphore gate;
    QSemaphore held;
    for (int i = 0; i < threads; ++i)
        pool.start([&gate, &held] {
            held.release();
            gate.acquire();
        });
    // Each gate task releases once when it starts, so this returns when all threads are occupied.
    // Without it the import could still find a free thread.
    held.acquire(threads);
    editor->imports().importFromDialog(source);
    ASSERT_EQ(editor->imports().runningImports(), 1);
    // Destroys the editor while its import is queued behind the gate.
    editor.reset();
    // Frees one waiting task per thread. The tasks hold references to the two semaphores, so the
    // pool must be drained before this function returns.
    gate.release(threads);
    // Once the worker is done the copy is whole; the editor's ended task then removes it.
    pool.waitForDone();
    EXPECT_TRUE(waitFor([&] { return audioFiles().isEmpty(); }))
        << audioFiles().join(' ').toStdString();
}

TEST_F(TimelineMediaImportTest, openingTheProjectRemovesUnfinishedCopiesOlderThanAnHour)
{
    open({});
    QDir().mkpath(audioFolder());
    // Writes a small file and sets its times back by the given age; the file is closed first,
    // since a later write would set the modification time to now again.
    const auto make = [this](const QString &name, qint64 ageSeconds) {
        const QString path = QDir(audioFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        utimbuf times{time_t(when), time_t(when)};
        ::utime(QFile::encodeName(path).constData(), &times);
    };
    const QString uuid = QStringLiteral("0F8C6A1E-3C3B-4B8E-9E5B-4D2F0A7C9B11");
    // arg replaces both places marked %1, so the id appears twice in the name. At 7,200 s this
    // copy is past the hour, and the next one, at 60 s, is not.
    make(QStringLiteral(".import-%1.wav.%1.incomplete").arg(uuid), 7200);
    make(QStringLiteral(".import-a.wav.%1.incomplete").arg(uuid), 60);
    // As old as the removed file but a finished import: the name, not the age alone, decides what
    // is swept.
    make(QStringLiteral("import-%1.wav").arg(uuid), 7200);
    // Constructing an editor on the project starts the sweep, which runs on the background pool;
    // hence the wait before the folder is listed.
    editor = std::make_unique<TimelineEditor>(*binding, project.id, projects, player, controller,
                                              toasts);
    quenla::backgroundPool().waitForDone();
    EXPECT_EQ(audioFiles(), (QStringList{QStringLiteral(".import-a.wav.%1.incomplete").arg(uuid),
                                         QStringLiteral("import-%1.wav").arg(uuid)}));
}

// A sparse hour of 48 kHz stereo: the copy streams it, so the window keeps answering and the
// process does not grow by the file's size.
// How long the calling thread has stood ready to run while the system ran others, in ms; 0 where
// the system does not say.
qint64 runQueueMilliseconds()
{
    // The second field is the time spent waiting on a run queue, in nanoseconds, so dividing by
    // 1,000,000 gives ms. thread-self makes it the calling thread's figure, so it must be read on
    // the thread being measured.
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

TEST_F(TimelineMediaImportTest, anHourLongFileIsCopiedWithoutStallingTheWindowOrFillingMemory)
{
    const QString source = QDir(fixtureFolder()).filePath(QStringLiteral("hour.wav"));
    const qint64 frames = 48000LL * 3600;
    // Two channels of 2 bytes each: 172,800,000 frames make 691,200,000 bytes, which still fits
    // the 32-bit size fields of the header.
    const qint64 dataBytes = frames * 2 * 2;
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray header;
        // WAV numbers are little-endian; shifting out the low byte first gives that order on any
        // host.
        auto u32 = [&header](quint32 v) {
            for (int i = 0; i < 4; ++i)
                header.append(char((v >> (8 * i)) & 0xFF));
        };
        auto u16 = [&header](quint16 v) {
            header.append(char(v & 0xFF));
            header.append(char(v >> 8));
        };
        header.append("RIFF");
        // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
        // data.
        u32(quint32(36 + dataBytes));
        header.append("WAVEfmt ");
        u32(16);
        // The fields are, in order, PCM format, channels, sample rate, bytes per second, bytes per
        // frame and bits per sample. They must agree with each other and with dataBytes for the
        // duration to come out as 3,600 s.
        u16(1);
        u16(2);
        u32(48000);
        u32(48000 * 4);
        u16(4);
        u16(16);
        header.append("data");
        u32(quint32(dataBytes));
        file.write(header);
        // Extending the file writes no samples: the added range reads as zeros, which is silence,
        // and takes little disk space where the file system supports holes.
        ASSERT_TRUE(file.resize(header.size() + dataBytes));
    }
    open({});
    // Handles events left over from opening, so they are not counted as a stall of the import.
    drainEvents();
    const qint64 before = statusKilobytes("VmRSS:");
    // Brings the peak down to the present level; otherwise an earlier high point of the process
    // would count as growth.
    resetPeakResidentMemory();
    // The longest the GUI thread was kept from its loop, less the time it stood ready while the
    // system ran other programs: a loaded machine delays every thread, which says nothing of ours.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastWaited = runQueueMilliseconds();
    qint64 longest = 0;
    QTimer probe;
    // With an idle loop the gaps are about 5 ms; a longer one means that something held the
    // thread.
    probe.setInterval(5);
    const auto tick = [&] {
        const qint64 now = clock.elapsed();
        const qint64 waited = runQueueMilliseconds();
        // If 40 ms passed since the last tick and the thread stood ready for 25 of them, 15 count.
        // Both baselines are then moved on together, so each stretch is charged once.
        longest = std::max(longest, now - last - (waited - lastWaited));
        last = now;
        lastWaited = waited;
    };
    QObject::connect(&probe, &QTimer::timeout, tick);
    clock.start();
    probe.start();
    editor->imports().importClip(source, 0);
    // The wait must let the event loop run, as the probe's timer fires from it. The limit is
    // raised to two minutes for the size of the copy.
    ASSERT_TRUE(waitFor([this] { return editor->imports().runningImports() == 0; }, 120000));
    // The stretch up to the import's end counts too.
    tick();
    probe.stop();
    const std::optional<TimelineClip> clip = importedClip();
    ASSERT_TRUE(clip) << toastMessage().toStdString();
    EXPECT_DOUBLE_EQ(clip->takes.front().durationSeconds, 3600);
    EXPECT_LT(longest, 50) << "the GUI thread waited " << longest << " ms";
    const qint64 peak = statusKilobytes("VmHWM:");
    // Where either figure cannot be read as a positive number, the memory check is skipped. The
    // limit of 65,536 KiB is about a tenth of the 675,000 KiB file, so reading it whole would
    // fail.
    if (before > 0 && peak > 0) {
        EXPECT_LT(peak - before, 64 * 1024) << "grew by " << (peak - before) << " KiB";
    }
    // Deletes the large copy at once, so it does not take up disk space after the test.
    QFile::remove(QDir(audioFolder()).filePath(clip->takes.front().audioFilename));
}

} // namespace
