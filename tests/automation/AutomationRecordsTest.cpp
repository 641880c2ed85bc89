/*
 * Checks the JSON records that the service and its clients exchange, and the folders and files
 * that carry them. Fixture files are decoded into requests and snapshots, and encoded snapshots
 * are compared with fixtures byte for byte, so a change in the format shows up here. The protocol
 * tests then work on the real spool folders: they check the modes, replace a file atomically and
 * put a file or a link where a folder belongs. No service runs in these tests.
 */
#include "AutomationTestSupport.h"

#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

QByteArray fixture(const char *name)
{
    return readBytes(fixturePath(QStringLiteral("automation/") + QLatin1String(name)));
}

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission, set-ID and sticky bits, so a plain comparison with 0700 also rules out the extra
// bits. A path that cannot be examined gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

TEST(QuenlaAutomationRecords, requestsThatBreakTheFormatFailAsAWhole)
{
    for (const char *name :
         {"request-without-force.json", "request-force-null.json", "request-force-text.json",
          "request-command-capital.json", "request-command-underscore.json",
          "request-command-queued.json", "request-client-upper.json",
          "request-created-fraction.json", "request-created-no-zone.json", "request-id-braces.json",
          "request-id-short.json", "request-batch-item-without-output.json"}) {
        SCOPED_TRACE(name);
        const QByteArray data = fixture(name);
        // A missing or misnamed fixture would give empty data, which is no valid JSON either, and
        // the case would pass without testing its rule.
        ASSERT_FALSE(data.isEmpty());
        EXPECT_THROW(decodeJsonData<QuenlaAutomationRequest>(data), JsonDecodeError);
    }
}

TEST(QuenlaAutomationRecords, aRequestDecodesWhateverItsVersionAndUnknownMembers)
{
    const auto request = decodeJsonData<QuenlaAutomationRequest>(fixture("request-status.json"));
    EXPECT_EQ(request.schemaVersion, 2);
    EXPECT_EQ(uuidText(request.id), QStringLiteral("6F1C2A4E-9B3D-4E5F-8A7B-0C1D2E3F4A5B"));
    EXPECT_EQ(request.command, QuenlaAutomationCommand::status);
    EXPECT_EQ(request.client, QuenlaAutomationClient::cli);
    EXPECT_EQ(request.clientRootPath, QStringLiteral("/home/a/work"));
    EXPECT_FALSE(request.modelID.has_value());
    EXPECT_FALSE(request.force);
    EXPECT_EQ(toIso8601(request.createdAt), QStringLiteral("2025-03-01T09:30:00Z"));
    // The snapshot of a request spelled in lower case is named in upper case.
    EXPECT_TRUE(QuenlaAutomationProtocol::jobSnapshotPath(request.id)
                    .endsWith(QStringLiteral("/jobs/6F1C2A4E-9B3D-4E5F-8A7B-0C1D2E3F4A5B.json")));

    // The same instant as in the first fixture, but written with an offset; it must come out in
    // UTC.
    const auto offset =
        decodeJsonData<QuenlaAutomationRequest>(fixture("request-created-offset.json"));
    EXPECT_EQ(toIso8601(offset.createdAt), QStringLiteral("2025-03-01T09:30:00Z"));
    EXPECT_EQ(offset.client, QuenlaAutomationClient::mcp);
    EXPECT_TRUE(offset.force);

    const auto batch = decodeJsonData<QuenlaAutomationRequest>(fixture("request-batch.json"));
    ASSERT_TRUE(batch.batchItems.has_value());
    ASSERT_EQ(batch.batchItems->size(), 2u);
    EXPECT_EQ(batch.batchItems->at(0).id, QStringLiteral("a"));
    // An item's force may be absent, which is kept apart from false. The request's own force has
    // to be present, as request-without-force.json above is refused.
    EXPECT_FALSE(batch.batchItems->at(0).force.has_value());
    EXPECT_EQ(batch.batchItems->at(1).force, true);
    EXPECT_EQ(batch.batchItems->at(1).outputPath, QStringLiteral("out/b.m4a"));
    EXPECT_EQ(uuidText(*batch.batchItems->at(1).referenceProfileID),
              QStringLiteral("9E8D7C6B-5A49-4382-9170-6F5E4D3C2B1A"));
    EXPECT_EQ(batch.speed, 1.25);
}

TEST(QuenlaAutomationRecords, snapshotsAreWrittenExactlyAsClientsReadThem)
{
    QuenlaAutomationJobSnapshot running;
    // The ID is parsed from lower case here, and both fields hold the same value.
    running.id = running.requestID = *parseUuid(u"6f1c2a4e-9b3d-4e5f-8a7b-0c1d2e3f4a5b");
    running.command = QuenlaAutomationCommand::installModel;
    running.message = QStringLiteral("Quenla is processing the request.");
    running.createdAt = *parseIso8601(QStringLiteral("2025-03-01T09:30:00Z"));
    // A fraction of a second is dropped, and the zone is written as "Z".
    running.updatedAt = *parseIso8601(QStringLiteral("2025-03-01T10:30:01.700+01:00"));
    // Whole files are compared, so the order of the members, the spacing and the line ends all
    // count. Fields not set above are written with their defaults.
    EXPECT_EQ(quenlaAutomation(running), fixture("snapshot-running.json"));

    // A whole snapshot goes through decode and encode unchanged, paths with plain slashes.
    const QByteArray full = fixture("snapshot-final.json");
    const auto decoded = decodeJsonData<QuenlaAutomationJobSnapshot>(full);
    EXPECT_EQ(decoded.artifacts.at(0).path, QStringLiteral("/a/b.wav"));
    EXPECT_EQ(quenlaAutomation(decoded), full);
    EXPECT_FALSE(full.contains("\\/"));

    // With no item ID the member is left out altogether and not written as null.
    QuenlaAutomationArtifact generated;
    generated.path = QStringLiteral("/a/b.wav");
    EXPECT_FALSE(quenlaAutomation(generated).contains("itemID"));
}

TEST(QuenlaAutomationRecords, strictDatesRefuseFractionsAndKeepOffsets)
{
    // A null utc marks a text that must be refused. Otherwise it is the same instant in UTC: 09:30
    // at -02:30 is 12:00Z.
    struct Case {
        const char *text;
        const char *utc;
    };
    for (const Case &c :
         {Case{"2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z"},
          Case{"2025-03-01T10:30:00+01:00", "2025-03-01T09:30:00Z"},
          Case{"2025-03-01T09:30:00-02:30", "2025-03-01T12:00:00Z"},
          Case{"2025-03-01T09:30:00.5Z", nullptr}, Case{"2025-03-01T09:30:00", nullptr},
          Case{"2025-03-01 09:30:00Z", nullptr}, Case{"2025-13-01T09:30:00Z", nullptr},
          Case{"", nullptr}}) {
        SCOPED_TRACE(c.text);
        // This parser is stricter than parseIso8601, which accepts the fraction ".700" in the test
        // above.
        const std::optional<QDateTime> date = parseIso8601WholeSeconds(QString::fromLatin1(c.text));
        // A date refused by mistake is turned into an empty string, so the check fails with a
        // readable message instead of reading an empty optional.
        if (c.utc)
            EXPECT_EQ(date ? toIso8601(*date) : QString(), QString::fromLatin1(c.utc));
        else
            EXPECT_FALSE(date.has_value());
    }
}

TEST(QuenlaAutomationProtocol, aSnapshotThatCannotBeEncodedLeavesTheFileAsItWas)
{
    QuenlaAutomationProtocol::createDirectories();
    QuenlaAutomationJobSnapshot snapshot;
    snapshot.id = snapshot.requestID = QUuid::createUuid();
    snapshot.createdAt = snapshot.updatedAt = QDateTime::currentDateTimeUtc();
    const QString path = QuenlaAutomationProtocol::jobSnapshotPath(snapshot.id);
    // The first write creates the file and the second replaces it, so the checks on mode and
    // leftovers below apply to a file that was replaced.
    QuenlaAutomationProtocol::writeAtomically(snapshot, path);
    snapshot.progress = 0.5;
    QuenlaAutomationProtocol::writeAtomically(snapshot, path);
    const QByteArray before = readBytes(path);
    EXPECT_TRUE(before.contains("\"progress\": 0.5"));

    // JSON has no way to write NaN or infinity, so the encoder throws. The old bytes must survive,
    // which means that encoding has to succeed before the file is touched.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        snapshot.progress = bad;
        EXPECT_THROW(QuenlaAutomationProtocol::writeAtomically(snapshot, path), JsonEncodeError);
        EXPECT_EQ(readBytes(path), before);
    }
    // Neither the rewrite nor the refused writes leave a hidden file behind.
    EXPECT_EQ(QDir(QuenlaAutomationProtocol::jobsDirectory())
                  .entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QFileInfo(path).fileName()});
    // Only the owner may read or write a snapshot, even after it has been replaced.
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(outsideReaderProblems({path}).toStdString(), "");
}

TEST(QuenlaAutomationProtocol, theSpoolFoldersArePrivateFoldersOfThisUser)
{
    const QString quenla = QFileInfo(QuenlaAutomationProtocol::root()).absolutePath();
    // Nothing may exist yet, or the modes checked below could come from folders made earlier by
    // other means.
    ASSERT_FALSE(QFileInfo::exists(quenla));
    QuenlaAutomationProtocol::createDirectories();
    // The position matters further down, where folders[1], the requests folder, is opened to
    // everyone.
    const QStringList folders = {
        QuenlaAutomationProtocol::root(), QuenlaAutomationProtocol::requestsDirectory(),
        QuenlaAutomationProtocol::processingDirectory(), QuenlaAutomationProtocol::jobsDirectory(),
        QuenlaAutomationProtocol::cancellationsDirectory()};
    for (const QString &folder : folders)
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();

    // A folder others may write into is closed again; a second call changes nothing else.
    ASSERT_EQ(::chmod(QFile::encodeName(folders[1]).constData(), 0777), 0);
    QuenlaAutomationProtocol::createDirectories();
    EXPECT_EQ(modeOf(folders[1]), 0700);
}

TEST(QuenlaAutomationProtocol, aFileWhereAFolderBelongsStopsTheFoldersAfterIt)
{
    // Only the root is made beforehand, so that a plain file can take the place of the requests
    // folder.
    ASSERT_TRUE(QDir().mkpath(QuenlaAutomationProtocol::root()));
    writeBytes(QuenlaAutomationProtocol::requestsDirectory(), "not a folder");
    // The call throws at the first folder it cannot use. That the other three are absent
    // afterwards shows that the requests folder is handled before them.
    EXPECT_THROW(QuenlaAutomationProtocol::createDirectories(), QuenlaAutomationFileError);
    EXPECT_FALSE(QFileInfo::exists(QuenlaAutomationProtocol::processingDirectory()));
    EXPECT_FALSE(QFileInfo::exists(QuenlaAutomationProtocol::jobsDirectory()));
    EXPECT_FALSE(QFileInfo::exists(QuenlaAutomationProtocol::cancellationsDirectory()));

    // A link in a folder's place is refused too: the spool is never served through one.
    QFile::remove(QuenlaAutomationProtocol::requestsDirectory());
    // The link points to a real folder, so the only ground for refusing it is that it is a link. A
    // check that follows links would accept it.
    const QString elsewhere = currentEnvironment().root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, QuenlaAutomationProtocol::requestsDirectory()));
    EXPECT_THROW(QuenlaAutomationProtocol::createDirectories(), QuenlaAutomationFileError);
    EXPECT_FALSE(QFileInfo::exists(QuenlaAutomationProtocol::processingDirectory()));
}
