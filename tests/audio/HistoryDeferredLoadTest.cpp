// A store that reads its folder after the window has shown: what is added, deleted or reported
// before or during that read must come out as if the folder had been read first.
#include "audio/AudioExportService.h"
#include "audio/HistoryService.h"
#include "engine/EngineTestSupport.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "support/TestEnvironment.h"
#include "HistoryTestSupport.h"
#include "TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quenla;

namespace {

// Long enough that its entries are decoded in several slices on the pool.
constexpr int kSeeded = 1200;

QString folder()
{
    return QDir(test::currentEnvironment().root()).filePath(QStringLiteral("History"));
}

QString inFolder(const QString &name)
{
    return folder() + QLatin1Char('/') + name;
}

// Reads the index from disk each time, not from the service. A missing or broken file gives an
// empty array, so a wrong state shows up as a wrong count.
QJsonArray index()
{
    return QJsonDocument::fromJson(test::contents(inFolder(QStringLiteral("history.json"))))
        .array();
}

// An index of `count` complete recordings (WAV, text and sidecar files), oldest last.
std::vector<QUuid> seedHistory(int count)
{
    QDir().mkpath(folder());
    std::vector<QUuid> ids;
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        GenerationRecord record;
        record.id = QUuid::createUuid();
        record.text = QStringLiteral("Recording %1").arg(i);
        record.modelID = QStringLiteral("kokoro");
        // Each record is one second older than the one before and the newest is already 60 s old.
        // So ids.front() is the newest, ids.back() the oldest, and whatever a test adds now sorts
        // ahead of them all.
        record.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 - i);
        record.audioFilename = QStringLiteral("seeded_%1.wav").arg(i);
        record.durationSeconds = 0.1;
        record.sampleRate = 24000;
        AudioExportService::writeWAV({0.1f, 0.2f}, 24000, inFolder(record.audioFilename));
        const GenerationSidecarURLs urls(folder(), record.audioFilename);
        test::writeFile(urls.text, record.text.toUtf8());
        test::writeFile(urls.metadata, serializeJson(toJson(GenerationSidecarMetadata(
                                           record, QFileInfo(urls.text).fileName()))));
        entries.append(toJson(record));
        ids.push_back(record.id);
    }
    // The index is written last, in the same newest-first order as the returned ids.
    test::writeFile(inFolder(QStringLiteral("history.json")), QJsonDocument(entries).toJson());
    return ids;
}

// Hands the task back without awaiting it. An empty result means the recording was not stored, and
// the caller then prints the last persistence error.
QCoro::Task<std::optional<GenerationRecord>> addOne(HistoryService &history)
{
    return history.addRecord(test::spokenRequest(QStringLiteral("Made while the history was read")),
                             test::spokenResult(2400), 1.0);
}

using test::waitForLaunchRecovery;

// Counts matches instead of looking for one, so a recording listed twice is caught as well as one
// that is lost.
int timesListed(const std::vector<GenerationRecord> &records, const QUuid &id)
{
    return int(std::count_if(records.begin(), records.end(),
                             [&](const GenerationRecord &record) { return record.id == id; }));
}

// The same count for the index on disk, where the id is stored as text and has to be compared in
// the form uuidText gives.
int timesIndexed(const QUuid &id)
{
    int found = 0;
    for (const QJsonValue &entry : index())
        found += entry.toObject().value(QStringLiteral("id")).toString() == uuidText(id);
    return found;
}

} // namespace

TEST(HistoryDeferredLoad, aRecordingMadeBeforeOrWhileTheHistoryIsReadIsKeptOnceWithAllTheOthers)
{
    enum class Moment { beforeTheReadStarts, whileItIsRead, afterItWasRead };
    for (const Moment moment :
         {Moment::beforeTheReadStarts, Moment::whileItIsRead, Moment::afterItWasRead}) {
        SCOPED_TRACE(int(moment));
        // Clears what the previous round left, so the expected counts hold for each moment.
        QDir(folder()).removeRecursively();
        const std::vector<QUuid> seeded = seedHistory(kSeeded);

        HistoryService history(HistoryService::DeferredLoad{}, folder());
        EXPECT_FALSE(history.isLoaded());
        EXPECT_TRUE(history.records().empty()) << "the folder was read before load()";
        if (moment != Moment::beforeTheReadStarts)
            history.load();
        if (moment == Moment::afterItWasRead) {
            // qWaitFor keeps the event loop running while it waits, so the service can take in the
            // result of its background read.
            ASSERT_TRUE(QTest::qWaitFor([&] { return history.isLoaded(); }, 20000));
        }

        // Not awaited before the add starts: the add must itself wait for (or start) the read.
        const std::optional<GenerationRecord> added = test::awaitTask(addOne(history));
        ASSERT_TRUE(added) << history.lastPersistenceError().value_or("").toStdString();
        EXPECT_TRUE(history.isLoaded());
        waitForLaunchRecovery(history);

        // 1200 seeded recordings plus the new one make 1201. A merge that dropped either side, or
        // took the new one twice, would change this number.
        ASSERT_EQ(history.records().size(), size_t(kSeeded + 1));
        EXPECT_EQ(history.records().front().id, added->id) << "the newest is listed first";
        EXPECT_EQ(timesListed(history.records(), added->id), 1);
        EXPECT_EQ(timesListed(history.records(), seeded.back()), 1);
        // An index saved from a list that did not yet hold the old recordings would contain just
        // the new one, and they would be gone at the next start.
        ASSERT_EQ(index().size(), kSeeded + 1) << "the index lost recordings";
        EXPECT_EQ(timesIndexed(added->id), 1);
        EXPECT_EQ(timesIndexed(seeded.front()), 1);
        EXPECT_FALSE(history.lastPersistenceError());

        // A second service without the deferred tag reads the same folder afresh, which shows that
        // the disk and not just the first service's memory is complete.
        HistoryService reread({}, {}, folder());
        waitForLaunchRecovery(reread);
        EXPECT_EQ(reread.records().size(), size_t(kSeeded + 1));
    }
}

TEST(HistoryDeferredLoad, deletionsBeforeTheReadApplyToTheWholeHistory)
{
    struct Case {
        const char *name;
        bool startRead;
        // Makes the change and returns whether it succeeded. The ids are passed newest first, so
        // ids[3] belongs to seeded_3.wav.
        std::function<bool(HistoryService &, const std::vector<QUuid> &)> change;
        int left;
    };
    const Case cases[] = {
        {"one recording, read not started", false,
         [](HistoryService &h, const std::vector<QUuid> &ids) { return h.deleteRecords({ids[3]}); },
         kSeeded - 1},
        {"one recording, while it is read", true,
         [](HistoryService &h, const std::vector<QUuid> &ids) { return h.deleteRecords({ids[3]}); },
         kSeeded - 1},
        {"clear all", true,
         [](HistoryService &h, const std::vector<QUuid> &) { return h.clearSpeechHistory(); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        const std::vector<QUuid> seeded = seedHistory(kSeeded);
        HistoryService history(HistoryService::DeferredLoad{}, folder());
        QSignalSpy changes(&history, &HistoryService::recordsChanged);
        if (c.startRead)
            history.load();
        // The results are checked right after this call, with no event loop run in between. So the
        // change must itself see to it that the whole history is known: deleting one of 1200 has
        // to leave 1199, not an empty list.
        ASSERT_TRUE(c.change(history, seeded));
        EXPECT_EQ(history.records().size(), size_t(c.left));
        // The index on disk must already agree with the list in memory when the call returns.
        EXPECT_EQ(index().size(), c.left);
        EXPECT_EQ(timesListed(history.records(), seeded[3]), 0);
        EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("seeded_3.wav"))));
        // The read that finishes later does not bring the old list back.
        ASSERT_TRUE(test::finishBackgroundWork());
        waitForLaunchRecovery(history);
        // Checked a second time because a late read holds the list from before the change and
        // could put the deleted recordings back.
        EXPECT_EQ(history.records().size(), size_t(c.left));
        EXPECT_GE(changes.size(), 1);
    }
}

TEST(HistoryDeferredLoad, anUnreadableIndexIsReportedBeforeTheListIsAnnounced)
{
    QDir().mkpath(folder());
    // The text breaks off in the middle of an entry, so it cannot be parsed as JSON.
    test::writeFile(inFolder(QStringLiteral("history.json")), "[{\"id\": ");
    HistoryService history(HistoryService::DeferredLoad{}, folder());
    EXPECT_FALSE(history.lastPersistenceError()) << "reported before the folder was read";

    // Three states are told apart: empty if the list was never announced, false if it was
    // announced before the problem was flagged, and true if the flag came first.
    std::optional<bool> unreadableWhenAnnounced;
    // The flag is read inside the signal handler, because a look at it after loading could not
    // show which of the two came first.
    QObject::connect(&history, &HistoryService::recordsChanged, &history,
                     [&] { unreadableWhenAnnounced = history.indexUnreadable(); });
    history.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.isLoaded(); }, 20000));
    // The first check is that the signal came at all; only then may the value be read.
    ASSERT_TRUE(unreadableWhenAnnounced);
    EXPECT_TRUE(*unreadableWhenAnnounced);
    ASSERT_TRUE(history.lastPersistenceError());
    EXPECT_TRUE(
        history.lastPersistenceError()->startsWith(QStringLiteral("History could not be loaded")));
}
