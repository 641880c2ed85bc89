/*
 * Runs the history service against real files in a folder of the test's own. Most tests prepare or
 * damage that folder, start a HistoryService on it, wait for its launch recovery and then look at
 * both the records and the files. The wait matters, because the constructor shows the index as it
 * stands and recovery adds recordings, sweeps temporary files and repairs modes afterwards. A
 * second service on the same folder shows what was really saved. The last test does the same for
 * the staging files of exports and of the queue.
 */
#include "audio/AudioExportService.h"
#include "domain/AudioExportFormat.h"
#include "audio/HistoryService.h"
#include "engine/EngineTestSupport.h"
#include "foundation/Json.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Uuid.h"
#include "support/TestEnvironment.h"
#include "HistoryTestSupport.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <utime.h>

using namespace quenla;

namespace {

// The path is worked out on each call, since the root belongs to whichever test environment is
// current.
QString folder()
{
    return QDir(test::currentEnvironment().root()).filePath(QStringLiteral("History"));
}

QString inFolder(const QString &name)
{
    return QDir(folder()).filePath(name);
}

using test::contents;
using test::writeFile;

using test::waitForLaunchRecovery;

// A failed save is reported with the service's own error text, and the caller gets an empty record
// instead of reading an optional without a value.
GenerationRecord add(HistoryService &history, const QString &text)
{
    auto record = test::awaitTask(
        history.addRecord(test::spokenRequest(text), test::spokenResult(4800), 1.0));
    EXPECT_TRUE(record.has_value()) << history.lastPersistenceError().value_or("").toStdString();
    return record.value_or(GenerationRecord{});
}

// Sidecar dates keep whole seconds: returns once the clock has left the second that `record`
// was made in, so that the next recording sorts after it.
void awaitTheSecondAfter(const GenerationRecord &record)
{
    const qint64 made = record.createdAt.toSecsSinceEpoch();
    // The limit of five seconds turns a clock that stands still into a failed check instead of an
    // endless loop.
    const QDeadlineTimer deadline(5000);
    while (QDateTime::currentSecsSinceEpoch() <= made && !deadline.hasExpired())
        QThread::msleep(5); // the wall clock's next second has no event to wait for
    // A fatal check leaves only this helper, not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GT(QDateTime::currentSecsSinceEpoch(), made);
}

// The sweep at launch goes by a file's age, so a test sets the times back instead of waiting. Two
// hours is past the age at which the sweep removes a file.
void makeOld(const QString &path)
{
    const time_t twoHoursAgo = time(nullptr) - 2 * 3600;
    const utimbuf times{twoHoursAgo, twoHoursAgo};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

QStringList hiddenTemporaryFiles()
{
    QStringList found;
    // The names begin with a dot, so without QDir::Hidden the listing would leave out the very
    // files that are looked for.
    for (const QString &name : QDir(folder()).entryList(QDir::Files | QDir::Hidden)) {
        if (isHiddenTemporaryName(name))
            found.append(name);
    }
    return found;
}

} // namespace

TEST(HistoryNumbers, anEntryWithAnOverflowingDecimalStaysByteForByteAndCostsNothingElse)
{
    const QByteArray fixture =
        contents(test::fixturePath(QStringLiteral("history/pacing-overflow.json")));
    ASSERT_FALSE(fixture.isEmpty());
    writeFile(inFolder(QStringLiteral("history.json")), fixture);
    // A WAV is written under each of the three names, so that a missing audio file cannot be the
    // reason why the entry is kept out.
    for (const char *name : {"good-newest.wav", "good-older.wav", "overflow.wav"})
        AudioExportService::writeWAV({0.1f, 0.2f}, 24000, inFolder(QString::fromLatin1(name)));
    // The slice runs from the entry's opening brace to its last closing one: the 3 takes in the
    // three braces but not the comma after them. The search for the end starts at the top of the
    // fixture, so the damaged entry must be the first one that ends in this way.
    const QByteArray badEntry =
        fixture.mid(fixture.indexOf("{\"id\": \"0B7C"),
                    fixture.indexOf("}}},\n{") + 3 - fixture.indexOf("{\"id\": \"0B7C"));
    ASSERT_TRUE(badEntry.contains("\"pacing\":1e39"));

    HistoryService history({}, {}, folder());
    waitForLaunchRecovery(history);
    ASSERT_EQ(history.records().size(), 2u);
    EXPECT_EQ(history.records()[0].text, QStringLiteral("The good one, newest"));
    EXPECT_FLOAT_EQ(history.records()[0].request->voiceSettings.pacing, 1.25f);
    EXPECT_EQ(history.records()[1].text, QStringLiteral("The good one, older"));
    ASSERT_TRUE(history.lastPersistenceError());
    EXPECT_TRUE(
        history.lastPersistenceError()->contains(QStringLiteral("1 entry could not be read")));

    // Saving works again: a new recording is stored, and deleting another one is possible.
    const GenerationRecord added = add(history, QStringLiteral("After the overflow"));
    // A save that succeeds clears the message about the unreadable entry, although the entry
    // itself is still in the file.
    EXPECT_FALSE(history.lastPersistenceError());
    // The new recording has gone to the front, so index 2 is now the older of the two good ones.
    EXPECT_TRUE(history.deleteRecords({history.records()[2].id}));
    const QByteArray saved = contents(inFolder(QStringLiteral("history.json")));
    EXPECT_TRUE(saved.contains(badEntry)) << saved.toStdString();
    // The three are the added recording, the newest good one and the damaged entry, which the
    // service keeps in the file but does not list.
    EXPECT_EQ(QJsonDocument::fromJson(saved).array().size(), 3);

    HistoryService reread({}, {}, folder());
    ASSERT_EQ(reread.records().size(), 2u);
    EXPECT_EQ(reread.records()[0].id, added.id);
}

TEST(HistoryRecovery, completeRecordingsTheIndexLacksAreListedAgainInOrder)
{
    GenerationRecord first, second, third;
    {
        // The inner block ends this service before the test rewrites its index, so the two never
        // work on the file at once.
        HistoryService history({}, {}, folder());
        first = add(history, QStringLiteral("first"));
        ASSERT_NO_FATAL_FAILURE(awaitTheSecondAfter(first));
        second = add(history, QStringLiteral("second"));
        ASSERT_NO_FATAL_FAILURE(awaitTheSecondAfter(second));
        third = add(history, QStringLiteral("third"));
    }
    // The index as a kill before its save left it: only the first recording is listed.
    const QJsonArray entries =
        QJsonDocument::fromJson(contents(inFolder(QStringLiteral("history.json")))).array();
    ASSERT_EQ(entries.size(), 3);
    // The index lists the newest recording first, so the last of its three entries is the first
    // recording made.
    writeFile(inFolder(QStringLiteral("history.json")),
              QJsonDocument(QJsonArray{entries[2]}).toJson());
    // The second one lost its text file too; it comes back from its sidecar.
    QFile::remove(GenerationSidecarURLs(folder(), second.audioFilename).text);

    // Not recordings to list: a WAV cut short, a sidecar that is not one, a sidecar naming
    // another file, and a WAV without any sidecar.
    AudioExportService::writeWAV(std::vector<float>(100, 0.5f), 24000,
                                 inFolder(QStringLiteral("cut.wav")));
    QFile cut(inFolder(QStringLiteral("cut.wav")));
    // The header still gives the full length, so the file now holds ten bytes less than it
    // promises.
    ASSERT_TRUE(cut.resize(cut.size() - 10));
    QByteArray sidecar = contents(GenerationSidecarURLs(folder(), third.audioFilename).metadata);
    // This sidecar names cut.wav and has an id of its own, which leaves the shortened audio as the
    // only thing wrong with the pair. With the old id it could also be passed over as a copy of
    // the third recording.
    writeFile(inFolder(QStringLiteral("cut.json")),
              QByteArray(sidecar)
                  .replace(third.audioFilename.toUtf8(), "cut.wav")
                  .replace(uuidText(third.id).toUtf8(), uuidText(QUuid::createUuid()).toUtf8()));
    AudioExportService::writeWAV({0.5f}, 24000, inFolder(QStringLiteral("garbled.wav")));
    writeFile(inFolder(QStringLiteral("garbled.json")), "{\"schemaVersion\": 1");
    AudioExportService::writeWAV({0.5f}, 24000, inFolder(QStringLiteral("elsewhere.wav")));
    // Only the id is new here: the sidecar still names the third recording's audio, not
    // elsewhere.wav.
    writeFile(inFolder(QStringLiteral("elsewhere.json")),
              QByteArray(sidecar).replace(uuidText(third.id).toUtf8(),
                                          uuidText(QUuid::createUuid()).toUtf8()));
    AudioExportService::writeWAV({0.5f}, 24000, inFolder(QStringLiteral("lonely.wav")));

    HistoryService history({}, {}, folder());
    EXPECT_EQ(history.records().size(), 1u); // the index as it stands, at once
    waitForLaunchRecovery(history);
    ASSERT_EQ(history.records().size(), 3u);
    // Recovered recordings are sorted in by date, not appended: the third and second come before
    // the first, which was the only one in the index.
    EXPECT_EQ(history.records()[0].id, third.id);
    EXPECT_EQ(history.records()[1].id, second.id);
    EXPECT_EQ(history.records()[2].id, first.id);
    EXPECT_EQ(history.records()[1].text, QStringLiteral("second"));
    EXPECT_EQ(history.records()[1].request, second.request);
    // Recovery also writes the missing text file again, with the text from the sidecar.
    EXPECT_EQ(contents(GenerationSidecarURLs(folder(), second.audioFilename).text),
              QByteArray("second"));
    // The four rejected leftovers are passed over without a message to the user.
    EXPECT_FALSE(history.lastPersistenceError());

    HistoryService reread({}, {}, folder());
    EXPECT_EQ(reread.records().size(), 3u); // the index was saved with them
}

// An entry missing from a readable index is restored, but an index that cannot be read at all is
// left alone: no records are shown, the error is reported and the file keeps its content, even
// though a complete recording lies beside it.
TEST(HistoryRecovery, anIndexThatCannotBeReadIsNotRebuiltBehindTheUsersBack)
{
    {
        HistoryService history({}, {}, folder());
        add(history, QStringLiteral("kept in the folder"));
    }
    writeFile(inFolder(QStringLiteral("history.json")), "");
    HistoryService history({}, {}, folder());
    waitForLaunchRecovery(history);
    EXPECT_TRUE(history.records().empty());
    EXPECT_TRUE(history.indexUnreadable());
    ASSERT_TRUE(history.lastPersistenceError());
    // The reason is that of the text as it stands, not of a retry in brackets.
    EXPECT_FALSE(history.lastPersistenceError()->contains(QStringLiteral("no error occurred")))
        << history.lastPersistenceError()->toStdString();
    // The file must still be empty, which shows that no new index was saved over it.
    EXPECT_EQ(contents(inFolder(QStringLiteral("history.json"))), QByteArray());
}

TEST(HistoryRecovery, theLaunchSweepsOnlyStaleTemporaryFilesOfOurOwnName)
{
    QDir().mkpath(folder());
    const QString uuid = uuidText(QUuid::createUuid());
    struct Case {
        QString name;
        bool old;
        bool removed;
    };
    // A file goes only if both its name and its age fit. The third case has the right name but is
    // new, as a file still being written would be. The later ones are old but have a UUID in lower
    // case, no leading dot, another ending or an ordinary name.
    const Case cases[] = {
        {QStringLiteral(".history.json.%1.incomplete").arg(uuid), true, true},
        {QStringLiteral(".quenla_20261217_010203_abcdef12.wav.%1.incomplete").arg(uuid), true,
         true},
        {QStringLiteral(".quenla_20261217_010203_abcdef12.json.%1.incomplete").arg(uuid), false,
         false},
        {QStringLiteral(".notes.txt.%1.incomplete").arg(uuid.toLower()), true, false},
        {QStringLiteral("quenla.wav.%1.incomplete").arg(uuid), true, false},
        {QStringLiteral(".history.json.tmp-1234"), true, false},
        {QStringLiteral("recording.wav"), true, false},
    };
    for (const Case &c : cases) {
        writeFile(inFolder(c.name), "partial");
        if (c.old)
            makeOld(inFolder(c.name));
    }
    // A link of our name that points elsewhere is never followed or removed.
    const QString target =
        QDir(test::currentEnvironment().root()).filePath(QStringLiteral("target"));
    writeFile(target, "keep");
    const QString link = inFolder(QStringLiteral(".link.%1.incomplete").arg(uuid));
    ASSERT_TRUE(QFile::link(target, link));

    HistoryService history({}, {}, folder());
    waitForLaunchRecovery(history);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(inFolder(c.name)), !c.removed) << c.name.toStdString();
    // QFileInfo::exists would follow the link and answer for its target, so isSymLink is asked
    // about the link itself.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), QByteArray("keep"));
}

TEST(HistoryPrivacy, theFolderAndItsFilesAreTheUsersAloneWhateverTheUmask)
{
    // A folder and a file an earlier version wrote with an open umask.
    QDir().mkpath(folder());
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    writeFile(inFolder(QStringLiteral("old.txt")), "old");
    ::chmod(QFile::encodeName(inFolder(QStringLiteral("old.txt"))).constData(), 0644);

    // With a umask of 0 the system takes no permission bits away, so any narrow mode seen below
    // was set by the service itself. The umask holds for the whole process and is put back once
    // the recording is stored.
    const mode_t previous = ::umask(0);
    HistoryService history({}, {}, folder());
    waitForLaunchRecovery(history);
    const GenerationRecord record = add(history, QStringLiteral("private words"));
    ::umask(previous);

    auto modeOf = [](const QString &path) {
        // The zeroed struct makes a failed stat come out as mode 0, which fails the comparisons
        // below. The word struct is needed because the function stat hides the type's name.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky.
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(folder()), 0700u);
    const GenerationSidecarURLs urls(folder(), record.audioFilename);
    // Four of these were written under the open umask, while old.txt was there before with mode
    // 0644 and can reach 0600 only through the repair at launch.
    for (const QString &path :
         {urls.audio, urls.text, urls.metadata, inFolder(QStringLiteral("history.json")),
          inFolder(QStringLiteral("old.txt"))})
        EXPECT_EQ(modeOf(path), 0600u) << path.toStdString();
}

TEST(HistoryPrivacy, aFolderCopiedIntoPlaceHasItsFilesMadePrivateAgain)
{
    // The repair of the files' modes is remembered for the folder it was done in; a copy of that
    // folder, marker and all, taking its place is another folder and is repaired again.
    QDir().mkpath(folder());
    {
        // This first launch does the repair and leaves the marker that the copy then takes along.
        HistoryService history({}, {}, folder());
        waitForLaunchRecovery(history);
    }
    const QString copy = folder() + QStringLiteral("-copy");
    QDir().mkpath(copy);
    for (const QString &name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(QDir(folder()).filePath(name), QDir(copy).filePath(name)));
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    // The copy ends up under the very path of the old folder, so the path alone cannot tell the
    // service that this is another one.
    ASSERT_TRUE(QDir().rename(copy, folder()));
    // The file is added after the copying with mode 0644, so only a second repair can make it
    // private.
    writeFile(inFolder(QStringLiteral("copied.txt")), "copied");
    ::chmod(QFile::encodeName(inFolder(QStringLiteral("copied.txt"))).constData(), 0644);

    HistoryService history({}, {}, folder());
    waitForLaunchRecovery(history);
    struct stat info {};
    ::stat(QFile::encodeName(inFolder(QStringLiteral("copied.txt"))).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Each round lets a child process write to the same folder, kills it, launches a service on what
// is left and compares its list with the files on disk. The folder is not emptied between rounds,
// so later kills hit a history that already has entries.
TEST(HistoryKill, noCompleteRecordingIsLostToAKillAtAnyMoment)
{
    const QString child = QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/history_kill_child");
    ASSERT_TRUE(QFileInfo(child).isExecutable()) << child.toStdString();
    // The fixed seed gives the same series of delays on each run, though how far the child gets in
    // that time still varies.
    QRandomGenerator random(20261217);
    int listedAfterKills = 0;
    for (int kill = 0; kill < 30; ++kill) {
        QProcess process;
        // The child's error output goes straight to the test's own, while its standard output
        // stays readable here, which waitForReadyRead depends on.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(child, {folder()});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Wait for a first stored recording now and then, so that the history grows; otherwise
        // kill at any moment from start-up on.
        if (kill % 3 == 0)
            process.waitForReadyRead(10000);
        // The kill comes at a random moment of the child's run.
        QThread::msleep(random.bounded(20, 400));
        ::kill(pid_t(process.processId()), SIGKILL);
        // The child must be gone before the folder is examined, or it could still change files
        // under the checks.
        process.waitForFinished(10000);

        // What the kill left, older than the sweep's age, so that a launch must remove it.
        for (const QString &name : hiddenTemporaryFiles())
            makeOld(inFolder(name));

        HistoryService history({}, {}, folder());
        waitForLaunchRecovery(history);
        QSet<QUuid> listed;
        for (const GenerationRecord &record : history.records()) {
            listed.insert(record.id);
            // This is the opposite direction to the check below: a listed recording must have its
            // audio, so recovery may not list more than is there.
            EXPECT_TRUE(QFileInfo::exists(history.audioURL(record)))
                << record.audioFilename.toStdString();
        }
        // Every recording whose WAV and sidecar made it to disk is listed.
        for (const QString &name :
             QDir(folder()).entryList({QStringLiteral("quenla_*.json")}, QDir::Files)) {
            // The five characters cut off are ".json", so quenla_x.json leads to quenla_x.wav.
            const QString wav = inFolder(name.chopped(5) + QStringLiteral(".wav"));
            // A sidecar without its WAV is a recording that the kill left unfinished, and those
            // need not be listed.
            if (!QFileInfo::exists(wav))
                continue;
            const auto metadata =
                fromJson<GenerationSidecarMetadata>(parseJson(contents(inFolder(name))));
            EXPECT_TRUE(listed.contains(metadata.id))
                << "kill " << kill << ": " << name.toStdString();
        }
        EXPECT_TRUE(hiddenTemporaryFiles().isEmpty())
            << hiddenTemporaryFiles().join(' ').toStdString();
        EXPECT_FALSE(history.indexUnreadable());
        // Each round overwrites the count, so after the loop it is that of the last launch.
        listedAfterKills = int(history.records().size());
    }
    // Without this check the test would pass even if the child had never stored a recording,
    // because the loops above would have nothing to compare.
    EXPECT_GT(listedAfterKills, 0);
}

TEST(TemporaryFiles, whatAnExportOrTheQueueLeftIsSweptAtTheNextLaunch)
{
    const QString root = test::currentEnvironment().root();
    const QString exports = QDir(root).filePath(QStringLiteral("Exports"));
    const QString queue = QDir(root).filePath(QStringLiteral("Queue"));
    QDir().mkpath(exports);
    QDir().mkpath(queue);
    // The export is run for real because it is what puts its folder on the remembered list. The
    // sweep below is given only the queue's folder and has to find this one from that list.
    test::awaitTask(AudioExportService(24000).exportAudio(
        {0.1f, 0.2f}, AudioExportFormat::m4a, QDir(exports).filePath(QStringLiteral("take.m4a"))));
    EXPECT_EQ(rememberedExportFolders(), QStringList{exports});

    // What a kill in the middle of each writer leaves: the staging files, all of one name.
    const QString uuid = uuidText(QUuid::createUuid());
    const QString stale[] = {
        QDir(exports).filePath(QStringLiteral(".take.m4a.%1.incomplete").arg(uuid)),
        QDir(queue).filePath(QStringLiteral(".queue.json.%1.incomplete").arg(uuid)),
    };
    // This name has the same form as the stale ones, so its recent date is all that protects it.
    const QString fresh =
        QDir(exports).filePath(QStringLiteral(".other.wav.%1.incomplete").arg(uuid));
    for (const QString &path : stale) {
        writeFile(path, "partial");
        makeOld(path);
    }
    writeFile(fresh, "being written");

    sweepStudioTemporaryFiles(queue);
    for (const QString &path : stale)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // The finished export lies in a swept folder too, but under its final name, and must stay.
    EXPECT_TRUE(QFileInfo::exists(QDir(exports).filePath(QStringLiteral("take.m4a"))));
    struct stat info {};
    ::stat(QFile::encodeName(queue).constData(), &info);
    // The folder was made with ordinary permissions by mkpath, and the sweep is what closes it to
    // everyone but its owner.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}
