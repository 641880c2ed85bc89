/*
 * Runs the updater from feed to stored package against a local HTTP recorder, and checks which
 * messages, files and requests result. A Fixture holds the key pair, the served files and the
 * prompts: publish writes a feed, make builds an updater on it, and checkAndWait drives one check
 * and the download it may lead to. AnsweringPrompts stands in for the user and keeps what was
 * shown, which most expectations read. A test publishes before it checks, and the fixture has to
 * outlive the updater, which calls its prompts. The last test covers signature verification by
 * itself.
 */
#include "foundation/DefaultsStore.h"
#include "reporting/FeedUpdater.h"
#include "reporting/PackageSignature.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdateService.h"

#include "support/HttpRecorderStandIn.h"
#include "support/SignedFeed.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Answers the updater's windows as a user would, and notes them.
class AnsweringPrompts : public UpdatePrompts {
public:
    // Answers before returning, so the updater gets its decision while still inside its own call
    // to the prompt.
    void showUpdateFound(const UpdateItem &update, const Running &running,
                         std::function<void(bool)> answer) override
    {
        shown << QStringLiteral("found ") + foundMessage(update, running);
        // Stored before the answer is given, so the offer is on record whatever the answer sets
        // off.
        offered = update;
        answer(download);
    }
    void showUpdateDownloaded(const UpdateItem &update, const QString &path) override
    {
        shown << QStringLiteral("downloaded ") + downloadedTitle(update);
        packagePath = path;
    }
    void showUpToDate(const Running &running) override
    {
        shown << QStringLiteral("up to date ") + upToDateMessage(running);
    }
    void showCheckFailed(const QString &description) override
    {
        shown << QStringLiteral("check failed ") + description;
    }
    void showDownloadFailed(const QString &description) override
    {
        shown << QStringLiteral("download failed ") + description;
    }

    // Set to false to decline the offer; checkAndWait then waits for the check alone.
    bool download = true;
    QStringList shown;
    // Stays empty when the check found nothing to offer, which tells a refusal of the feed item
    // from a refusal of the downloaded package.
    std::optional<UpdateItem> offered;
    QString packagePath;
};

// The member order matters: the recorder's initialiser reads the three paths, so they are declared
// before it. The files are written in the constructor body, after the recorder already has their
// paths.
struct Fixture {
    Fixture()
        : recorder({.served = {"/feed.xml=" + feedPath, "/quenla_0.2.0_amd64.deb=" + packagePath,
                               "/other.deb=" + otherPath}})
    {
        writeFile("package.deb", package);
        writeFile("other.deb", randomBytes(1000));
    }

    // Fills in what a case leaves open, so each case states just the field it is about. An empty
    // signature or a zero length counts as left open and cannot be published this way; an unsigned
    // item needs signed_ = false.
    void publish(std::vector<FeedItem> items)
    {
        for (FeedItem &item : items) {
            if (item.url.isEmpty())
                item.url = recorder.url("/quenla_0.2.0_amd64.deb");
            if (item.length == 0)
                item.length = package.size();
            // Signs the package as it is on disk at this moment. A test that changes the file
            // afterwards, or wants the old signature, has to supply its own.
            if (item.signature.isEmpty())
                item.signature = signer.sign(packagePath);
        }
        writeFile("feed.xml", feedDocument(items));
    }

    // The default delay of an hour is far beyond the 15 second waits, so the automatic check
    // cannot mix with one started by hand. Tests of the schedule pass zero.
    std::unique_ptr<FeedUpdater> make(std::chrono::milliseconds firstCheck = std::chrono::hours(1))
    {
        return std::make_unique<FeedUpdater>(
            FeedUpdater::Dependencies{.defaults = defaults,
                                      .session = ServiceRequest::sharedSession,
                                      .feed = QUrl(recorder.url("/feed.xml")),
                                      .publicKey = signer.publicKey,
                                      .downloadFolder = folder,
                                      .shortVersion = "0.1.0",
                                      .build = "5",
                                      .prompts = prompts,
                                      .firstCheckDelay = firstCheck});
    }

    // A user check, and the download it may lead to, to their end.
    void checkAndWait(FeedUpdater &updater)
    {
        bool checked = false;
        // Connected before the check starts, so a signal sent at once is not missed.
        QObject::connect(&updater, &FeedUpdater::checkFinished, [&] { checked = true; });
        std::optional<bool> downloaded;
        QObject::connect(&updater, &FeedUpdater::downloadFinished,
                         [&](bool ok) { downloaded = ok; });
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // expectations.
        ASSERT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 15000));
        if (prompts.offered && prompts.download) {
            // Waits for an outcome of either kind, since a refused download also has to end the
            // wait.
            ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.has_value(); }, 15000));
        }
    }

    QStringList folderEntries() const
    {
        // Hidden files are listed because unfinished downloads have names that start with a dot,
        // such as .ABC.partial. A folder that does not exist gives an empty list.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString feedPath = test::currentEnvironment().tempDir() + QStringLiteral("/feed.xml");
    QString packagePath = test::currentEnvironment().tempDir() + QStringLiteral("/package.deb");
    QString otherPath = test::currentEnvironment().tempDir() + QStringLiteral("/other.deb");
    QString folder = test::currentEnvironment().root() + QStringLiteral("/cache/Quenla/Updates");
    // 300 KiB is 307200 bytes, so the cases with a wrong length declare 307199 and 307201.
    QByteArray package = randomBytes(300 * 1024);
    Signer signer;
    test::HttpRecorderStandIn recorder;
    DefaultsStore defaults{DefaultsStore::defaultUserFile(), QString()};
    AnsweringPrompts prompts;
};

} // namespace

TEST(FeedUpdater, offersANewerSignedReleaseAndKeepsItVerifiedInAPrivateFolder)
{
    Fixture f;
    // The newest item, build 7 from the defaults, sits between builds 6 and 4, so taking the first
    // or the last item of the feed would fail.
    f.publish({{.build = "6", .shortVersion = "0.1.5"}, {}, {.build = "4"}});
    auto updater = f.make();
    updater->start();
    f.checkAndWait(*updater);
    ASSERT_TRUE(f.prompts.offered);
    EXPECT_EQ(f.prompts.offered->version, QStringLiteral("7"));
    EXPECT_EQ(f.prompts.offered->releaseNotes, QUrl("https://quenla.example.org/releases/7"));
    EXPECT_EQ(f.prompts.shown,
              (QStringList{"found Quenla 0.2.0 (build 7) is available. You have 0.1.0 (build 5).",
                           "downloaded Quenla 0.2.0 has been downloaded and verified."}));
    EXPECT_EQ(f.prompts.packagePath, f.folder + QStringLiteral("/quenla-0.2.0-7.deb"));
    QFile kept(f.prompts.packagePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), f.package);
    // The finished package must be alone here, with no partial file left beside it.
    EXPECT_EQ(f.folderEntries(), QStringList{"quenla-0.2.0-7.deb"});
    struct stat folder {};
    // lstat looks at the entry itself, so a symbolic link in the folder's place would not pass for
    // it. The mask 07777 keeps the special bits in the comparison as well as the permissions.
    ASSERT_EQ(::lstat(QFile::encodeName(f.folder).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(updater->lastUpdateCheckDate().has_value());
    const auto feedRequest = f.recorder.requestsTo("/feed.xml").front();
    EXPECT_FALSE(feedRequest.headers.count("cookie"));
}

// Refusals come at two stages. A bad feed or an item that does not qualify ends the check with one
// message; a bad package is noticed after the offer, so two are shown. In both the folder must end
// up empty.
TEST(FeedUpdater, refusesEveryPackageItCannotVouchFor)
{
    struct Case {
        const char *name;
        std::function<void(Fixture &)> publish;
        const char *shown;
    };
    const Case cases[] = {
        {"a tampered package",
         [](Fixture &f) {
             // Signed before the change, so the feed carries a good signature for other bytes. One
             // flipped bit leaves the length as declared, and the signature check alone can catch
             // it.
             const QByteArray signature = f.signer.sign(f.packagePath);
             QByteArray tampered = f.package;
             tampered[1000] = char(tampered[1000] ^ 1);
             writeFile("package.deb", tampered);
             f.publish({{.signature = signature}});
         },
         "download failed The update's signature is not valid."},
        {"a wrong signature", [](Fixture &f) { f.publish({{.signature = randomBytes(64)}}); },
         "download failed The update's signature is not valid."},
        {"an unsigned item", [](Fixture &f) { f.publish({{.signed_ = false}}); },
         "up to date You have the newest version, 0.1.0 (build 5)."},
        {"a body longer than declared",
         [](Fixture &f) { f.publish({{.length = f.package.size() - 1}}); },
         "download failed The download is larger than the update it should be."},
        {"a body shorter than declared",
         [](Fixture &f) { f.publish({{.length = f.package.size() + 1}}); },
         "download failed The download is incomplete."},
        {"an older build", [](Fixture &f) { f.publish({{.build = "4.9"}}); },
         "up to date You have the newest version, 0.1.0 (build 5)."},
        {"the same build", [](Fixture &f) { f.publish({{.build = "5.0"}}); },
         "up to date You have the newest version, 0.1.0 (build 5)."},
        {"a plain http package elsewhere",
         [](Fixture &f) { f.publish({{.url = "http://example.org/quenla.deb"}}); },
         "up to date You have the newest version, 0.1.0 (build 5)."},
        {"a feed of 2 MiB",
         [](Fixture &f) {
             // The feed is valid before the padding, and trailing spaces are legal XML, so its
             // size is the one reason to refuse it.
             f.publish({{}});
             QFile feed(f.feedPath);
             ASSERT_TRUE(feed.open(QIODevice::Append));
             feed.write(QByteArray(2 * 1024 * 1024, ' '));
         },
         "check failed The update feed is larger than 1 MiB."},
        {"a feed with a document type",
         [](Fixture &) {
             // Well-formed XML whose title uses an entity declared in the document type; the
             // reader has to reject it instead of expanding it.
             writeFile("feed.xml", R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY a "aaaa">]>
<rss version="2.0"><channel><title>&a;</title></channel></rss>)");
         },
         "check failed The update feed could not be read."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps a tampered package or an oversized feed out of the
        // next one.
        Fixture f;
        c.publish(f);
        auto updater = f.make();
        updater->start();
        f.checkAndWait(*updater);
        // Two messages when an update was offered, the offer and then the failed download;
        // otherwise the check's result alone.
        ASSERT_EQ(f.prompts.shown.size(), f.prompts.offered ? 2 : 1)
            << f.prompts.shown.join("|").toStdString();
        EXPECT_EQ(f.prompts.shown.last(), QLatin1String(c.shown));
        EXPECT_TRUE(f.folderEntries().isEmpty()) << f.folderEntries().join(",").toStdString();
    }
}

TEST(FeedUpdater, checksOnItsOwnOnlyWhileAutomaticChecksAreOn)
{
    {
        Fixture f;
        f.publish({{}});
        // Declining keeps the test to the check itself, with no download running when the updater
        // is destroyed.
        f.prompts.download = false;
        auto updater = f.make(std::chrono::milliseconds(0));
        updater->start();
        ASSERT_TRUE(updater->nextScheduledCheck());
        ASSERT_TRUE(f.recorder.awaitRequests("/feed.xml", 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.prompts.shown.isEmpty(); }, 10000));
        // The next one an interval after this one.
        ASSERT_TRUE(updater->nextScheduledCheck());
        // 86400 seconds is one day. The 5 second tolerance covers the time between the check and
        // this line.
        EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*updater->nextScheduledCheck())),
                    86400.0, 5.0);
    }
    Fixture f;
    f.publish({{}});
    // Written before start, which is when the updater decides whether to schedule a check.
    f.defaults.setValue(FeedUpdater::kAutomaticChecksKey, false);
    auto updater = f.make(std::chrono::milliseconds(0));
    updater->start();
    EXPECT_FALSE(updater->nextScheduledCheck());
    // With a delay of zero, a check scheduled by mistake would come due while the events settle
    // and show up as a request.
    test::settleEvents();
    EXPECT_TRUE(f.recorder.requests().empty());
}

// The updater's own store has no policy and its delay is zero, so the refusal must come from
// UpdateService, whose store reads the policy file. The test itself does not call start.
TEST(FeedUpdater, aManagedInstallationNeverStartsTheUpdater)
{
    Fixture f;
    f.publish({{}});
    const QString policy = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    writeFile("policy.conf", "[General]\nDisableAutomaticUpdates=true\n");
    DefaultsStore managed(DefaultsStore::defaultUserFile(), policy);
    auto updater = f.make(std::chrono::milliseconds(0));
    UpdateService service(
        {.defaults = managed, .updater = *updater, .shortVersion = "0.1.0", .build = "5"});
    EXPECT_FALSE(updater->nextScheduledCheck());
    EXPECT_FALSE(service.canCheckForUpdates());
    // Asking outright must be ignored too, not just reported as unavailable by canCheckForUpdates.
    service.checkForUpdates();
    test::settleEvents();
    EXPECT_TRUE(f.recorder.requests().empty());
}

TEST(FeedUpdater, clearsWhatACrashLeftAndWithoutAKeyChecksNothing)
{
    Fixture f;
    QDir().mkpath(f.folder);
    writeFile("x", {});
    // Plants a hidden partial file like one from an interrupted download; start must remove it
    // before any check is made.
    QFile::copy(test::currentEnvironment().tempDir() + "/x", f.folder + "/.ABC.partial");
    auto updater = f.make();
    updater->start();
    EXPECT_TRUE(f.folderEntries().isEmpty());

    // Differs from a working updater in its empty public key. Without a key no package could be
    // verified, so neither a manual nor a scheduled check is allowed, even with a delay of zero.
    auto keyless = std::make_unique<FeedUpdater>(
        FeedUpdater::Dependencies{.defaults = f.defaults,
                                  .session = ServiceRequest::sharedSession,
                                  .feed = QUrl(f.recorder.url("/feed.xml")),
                                  .publicKey = {},
                                  .downloadFolder = f.folder,
                                  .shortVersion = "0.1.0",
                                  .build = "5",
                                  .prompts = f.prompts,
                                  .firstCheckDelay = std::chrono::milliseconds(0)});
    keyless->start();
    EXPECT_FALSE(keyless->canCheckForUpdates());
    EXPECT_FALSE(keyless->nextScheduledCheck());
}

TEST(PackageSignature, acceptsOnlyTheSignatureOfTheseBytesUnderThisKey)
{
    Signer signer;
    const QByteArray bytes = randomBytes(5000);
    const QString path = writeFile("signed.bin", bytes);
    const QByteArray signature = signer.sign(path);
    // The sizes are fixed at 64 bytes for a signature and 32 for a public key, so the index 10
    // used below is in range.
    ASSERT_EQ(signature.size(), 64);
    ASSERT_EQ(signer.publicKey.size(), 32);
    EXPECT_TRUE(PackageSignature::verifyFile(path, signer.publicKey, signature));
    QByteArray other = signature;
    // Flipping a single bit keeps the size right, so the refusal has to come from the verification
    // and not from a length check.
    other[10] = char(other[10] ^ 1);
    EXPECT_FALSE(PackageSignature::verifyFile(path, signer.publicKey, other));
    // A new Signer brings its own key, under which an otherwise good signature must fail.
    EXPECT_FALSE(PackageSignature::verifyFile(path, Signer().publicKey, signature));
}
