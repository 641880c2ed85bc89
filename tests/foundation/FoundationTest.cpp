#include "foundation/AtomicFile.h"
#include "foundation/AppPaths.h"
#include "foundation/BackgroundPool.h"
#include "foundation/BackgroundTask.h"
#include "foundation/CancellationToken.h"
#include "foundation/Dates.h"
#include "foundation/Logging.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PrivateFolder.h"
#include "foundation/SingleInstance.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Uuid.h"

#include "support/PoolHold.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quenla;

namespace {

TEST(Uuid, canonicalUpperCaseAndEitherCaseParsed)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{8b5cf6aa-1234-4cde-9abc-0123456789ab}"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("8B5CF6AA-1234-4CDE-9ABC-0123456789AB"));
    EXPECT_EQ(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    for (int i = 0; i < 200; ++i) {
        const QUuid random = QUuid::createUuid();
        EXPECT_EQ(uuidText(random), random.toString(QUuid::WithoutBraces).toUpper());
    }
    EXPECT_EQ(parseUuid(u"8b5cf6aa-1234-4cde-9abc-0123456789ab"), uuid);
    EXPECT_EQ(parseUuid(u"8B5CF6AA-1234-4CDE-9ABC-0123456789AB"), uuid);
    EXPECT_EQ(parseUuid(u"{8B5CF6AA-1234-4CDE-9ABC-0123456789AB}"), std::nullopt);
    EXPECT_EQ(parseUuid(u"8B5CF6AA12344CDE9ABC0123456789AB"), std::nullopt);
    EXPECT_EQ(parseUuid(u"8B5CF6AA-1234-4CDE-9ABC-0123456789AZ"), std::nullopt);
    EXPECT_EQ(parseUuid(u"8B5CF6AA-1234-4CDE-9ABC-0123456789A\uFF10"), std::nullopt);
    EXPECT_EQ(parseUuid(u"8B5CF6A-A1234-4CDE-9ABC-0123456789AB"), std::nullopt);
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"), QUuid());
    // The same from UTF-8, where a byte beyond ASCII is no digit.
    EXPECT_EQ(parseUuid(std::string_view("8b5cf6aa-1234-4cde-9abc-0123456789AB")), uuid);
    EXPECT_EQ(parseUuid(std::string_view("8B5CF6AA-1234-4CDE-9ABC-0123456789\xC3\xA9")),
              std::nullopt);
    EXPECT_EQ(parseUuid(std::string_view("8B5CF6AA-1234-4CDE-9ABC-0123456789A")), std::nullopt);
}

TEST(Uuid, freshUuidsAreDistinctRandomVersion4)
{
    EXPECT_TRUE(freshUuids(0).empty());
    const std::vector<QUuid> uuids = freshUuids(2000);
    ASSERT_EQ(uuids.size(), 2000u);
    QSet<QUuid> seen;
    for (const QUuid &uuid : uuids) {
        EXPECT_EQ(uuid.version(), QUuid::Random) << uuidText(uuid).toStdString();
        EXPECT_EQ(uuid.variant(), QUuid::DCE) << uuidText(uuid).toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000) << "no two alike";
    EXPECT_NE(freshUuids(1), freshUuids(1)) << "each call draws anew";
}

TEST(Dates, referenceDateIs2001)
{
    EXPECT_EQ(fromReferenceSeconds(86400),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc()));
    EXPECT_DOUBLE_EQ(
        toReferenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), QTimeZone::utc())),
        1.5);
    const QDateTime date(QDate(2026, 12, 16), QTime(21, 19, 3, 250), QTimeZone::utc());
    EXPECT_EQ(toIso8601(date), QStringLiteral("2026-12-16T21:19:03Z"));
    EXPECT_EQ(toIso8601(date, true), QStringLiteral("2026-12-16T21:19:03.250Z"));
    EXPECT_EQ(parseIso8601(QStringLiteral("2026-12-16T21:19:03.250Z")), date);
    EXPECT_EQ(parseIso8601(QStringLiteral("2026-12-16T22:19:03+01:00")), date.addMSecs(-250));
    EXPECT_EQ(parseIso8601(QStringLiteral("not a date")), std::nullopt);
}

TEST(Cancellation, tokenSharedByCopiesAndCallbacksRunOnce)
{
    CancellationToken token;
    CancellationToken copy = token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    EXPECT_NO_THROW(copy.throwIfCancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

// The warnings of the application's category, from whichever thread logs them.
struct AppWarnings {
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList &kept()
    {
        static QStringList messages;
        return messages;
    }
    QtMessageHandler previous;
    AppWarnings()
    {
        kept().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (type == QtWarningMsg && context.category &&
                    QByteArray(context.category) == lcApp().categoryName()) {
                    QMutexLocker locked(&lock());
                    kept() << message;
                }
            });
    }
    ~AppWarnings() { qInstallMessageHandler(previous); }
    QStringList messages() const
    {
        QMutexLocker locked(&lock());
        return kept();
    }
};

TEST(BackgroundTask, detachedWorkRunsAndWhatItThrowsIsLoggedWithItsReason)
{
    struct Case {
        const char *name;
        std::function<void()> work;
        QStringList logged;
    };
    const std::vector<Case> cases{
        {"finishes", [] {}, {}},
        {"throws a described error",
         [] { throw QuenlaError(QStringLiteral("Test"), 1, QStringLiteral("The disk is full.")); },
         {QStringLiteral("Sweeping failed: The disk is full.")}},
        {"throws something else", [] { throw 42; }, {QStringLiteral("Sweeping failed")}},
    };
    for (const Case &c : cases) {
        AppWarnings warnings;
        std::atomic<bool> ran = false;
        runDetachedInBackground(lcApp(), "Sweeping", [&ran, work = c.work] {
            ran = true;
            work();
        });
        backgroundPool().waitForDone();
        EXPECT_TRUE(ran) << c.name;
        EXPECT_EQ(warnings.messages(), c.logged) << c.name;
    }
}

TEST(AtomicFile, replacesAndLeavesNothingBehindOnFailure)
{
    const QString folder = test::currentEnvironment().tempDir() + QStringLiteral("/out");
    const QString path = folder + QStringLiteral("/data.json");
    writeFileAtomically(path, "one");
    writeJsonAtomically(path, QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"a":2,"b":1})");
    file.close();

    ::chmod(QFile::encodeName(folder).constData(), 0500);
    if (::geteuid() != 0) {
        EXPECT_THROW(writeFileAtomically(path, "two"), AtomicFileError);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), R"({"a":2,"b":1})");
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// More pieces than one call of the system writes, empty ones among them, make the one file.
TEST(AtomicFile, piecesAreWrittenOneAfterAnotherAsOneFile)
{
    const QString path = test::currentEnvironment().tempDir() + QStringLiteral("/pieces.json");
    std::vector<QByteArray> texts;
    QByteArray joined;
    for (int i = 0; i < 3000; ++i) {
        texts.push_back(i % 7 == 0 ? QByteArray() : QByteArray::number(i).repeated(i % 13 + 1));
        joined += texts.back();
    }
    const std::vector<QByteArrayView> pieces(texts.begin(), texts.end());
    writeFileAtomically(path, pieces);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), joined);
}

TEST(AtomicFile, unreadableFileIsKeptAside)
{
    const QString path = test::currentEnvironment().tempDir() + QStringLiteral("/history.json");
    writeFileAtomically(path, "{broken");
    const QString aside = keepUnreadableFileAside(path);
    ASSERT_FALSE(aside.isEmpty());
    QFile file(aside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{broken");
}

TEST(AppPaths, followXdgFolders)
{
    const auto &env = test::currentEnvironment();
    EXPECT_EQ(AppPaths::supportDirectory(), env.dataHome() + QStringLiteral("/Quenla"));
    EXPECT_EQ(AppPaths::configDirectory(), env.configHome() + QStringLiteral("/Quenla"));
    EXPECT_TRUE(AppPaths::resourceDirectory().endsWith(QStringLiteral("/share/quenla")));
    EXPECT_TRUE(AppPaths::helperDirectory().endsWith(QStringLiteral("/libexec/quenla")));
}

TEST(DefaultsStore, persistsSignalsAndHonoursForcedValues)
{
    const QString managed = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    {
        QFile file(managed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nDisableAutomaticUpdates=true\n");
    }
    {
        DefaultsStore store(DefaultsStore::defaultUserFile(), managed);
        QSignalSpy changed(&store, &DefaultsStore::valueChanged);
        EXPECT_FALSE(store.contains(QStringLiteral("com.quenla.setupComplete")));
        store.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        store.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        store.setValue(QStringLiteral("com.quenla.settings"), QStringLiteral(R"({"a":1})"));
        EXPECT_EQ(changed.count(), 2);
        store.setValue(QStringLiteral("DisableAutomaticUpdates"), false);
        EXPECT_TRUE(store.isForced(QStringLiteral("DisableAutomaticUpdates")));
        EXPECT_TRUE(store.boolean(QStringLiteral("DisableAutomaticUpdates")));
    }
    DefaultsStore reopened(DefaultsStore::defaultUserFile(), QString());
    EXPECT_TRUE(reopened.boolean(QStringLiteral("com.quenla.setupComplete")));
    EXPECT_EQ(reopened.string(QStringLiteral("com.quenla.settings")), QStringLiteral(R"({"a":1})"));
    EXPECT_FALSE(reopened.boolean(QStringLiteral("DisableAutomaticUpdates"), false));
    reopened.remove(QStringLiteral("com.quenla.settings"));
    EXPECT_EQ(reopened.string(QStringLiteral("com.quenla.settings")), std::nullopt);
}

// The mode bits of a file or folder, without following a link.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A umask for the length of one test.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

// The settings, the list of export folders and what helper programs write hold the user's words
// and choices: readable by the user alone under the usual umask, also what an earlier version
// left readable by others.
TEST(PrivateFiles, settingsExportListAndHelperOutputAreTheUsersAloneWhateverTheUmask)
{
    const ScopedUmask umask022(022);
    const QString root = test::currentEnvironment().tempDir();

    const QString fresh = root + QStringLiteral("/fresh/Quenla/Quenla.conf");
    {
        DefaultsStore store(fresh, QString());
        ASSERT_TRUE(store.setValue(QStringLiteral("com.quenla.styleInstructions"),
                                   QStringLiteral("Whisper the secret")));
    }
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(fresh).path()), 0700u);

    const QString earlier = root + QStringLiteral("/earlier/Quenla/Quenla.conf");
    QDir().mkpath(QFileInfo(earlier).path());
    ::chmod(QFile::encodeName(QFileInfo(earlier).path()).constData(), 0755);
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\ncom.quenla.voiceDesign=a low voice\n");
    }
    ASSERT_EQ(modeOf(earlier), 0644u);
    {
        DefaultsStore store(earlier, QString());
        EXPECT_EQ(store.string(QStringLiteral("com.quenla.voiceDesign")),
                  QStringLiteral("a low voice"));
    }
    EXPECT_EQ(modeOf(earlier), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(earlier).path()), 0700u);

    rememberExportFolder(root + QStringLiteral("/exports"));
    const QString list =
        QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("export-folders.txt"));
    EXPECT_EQ(modeOf(list), 0600u);
    EXPECT_EQ(modeOf(AppPaths::supportDirectory()), 0700u);

    // The folders a private folder needs are made private too; one that exists keeps its mode.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ASSERT_TRUE(makePrivateFolder(root + QStringLiteral("/engine/root/huggingface")));
    EXPECT_EQ(modeOf(root + QStringLiteral("/engine")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/engine/root")), 0700u);
    EXPECT_EQ(modeOf(root), 0755u);

    QProcess helper;
    helper.setWorkingDirectory(root);
    keepChildFilesPrivate(helper);
    helper.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("mkdir made && echo x > made/file")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(modeOf(root + QStringLiteral("/made")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/made/file")), 0600u);
}

namespace {

// A second launch's claim on `key`, made on another thread as a second launch would make it in its
// own process, while this thread serves the event loop until the first one is asked to raise.
SingleInstance::Claim secondLaunchClaims(const QString &key, QSignalSpy &raised)
{
    SingleInstance::Claim second = SingleInstance::Claim::Primary;
    std::thread client([&] { second = SingleInstance(key).claim(); });
    for (int i = 0; i < 100 && raised.count() == 0; ++i)
        raised.wait(50);
    client.join();
    return second;
}

} // namespace

TEST(SingleInstance, secondClaimAsksTheFirstToRaise)
{
    SingleInstance first(QStringLiteral("test-key"));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Primary);
    QSignalSpy raised(&first, &SingleInstance::activationRequested);

    EXPECT_EQ(secondLaunchClaims(QStringLiteral("test-key"), raised),
              SingleInstance::Claim::HandedOver);
    EXPECT_GE(raised.count(), 1);
}

// The primary process closes a connection that is no launch asking to raise, whether it leaves
// without a word or says too much of something else, raises nothing for it, and still answers the
// next launch.
TEST(SingleInstance, connectionsThatAskNothingAreClosedAndTheNextLaunchIsStillRaised)
{
    SingleInstance first(QStringLiteral("stray-key"));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Primary);
    const QByteArray path = QFile::encodeName(first.socketPath());
    QSignalSpy raised(&first, &SingleInstance::activationRequested);

    // Each stray runs on a thread of its own while this one serves the event loop; it reports
    // whether a read after its words found the connection closed by the primary process (the end
    // of the stream, or a reset when the process closed it with words still unread) rather than
    // waiting out its patience.
    const std::vector<std::pair<const char *, QByteArray>> strays{
        {"leaves without a word", QByteArray()},
        {"says too much", QByteArray(200, 'x')},
    };
    for (const auto &[name, words] : strays) {
        SCOPED_TRACE(name);
        std::atomic<bool> done = false;
        bool closed = false;
        std::thread stray([&, words = words] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                if (!words.isEmpty()) {
                    (void)::write(fd, words.constData(), size_t(words.size()));
                    timeval patience{10, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
                    char byte = 0;
                    const ssize_t count = ::read(fd, &byte, 1);
                    closed = count == 0 || (count < 0 && errno == ECONNRESET);
                } else {
                    closed = true;
                }
            }
            ::close(fd);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        stray.join();
        EXPECT_TRUE(closed);
    }

    EXPECT_EQ(secondLaunchClaims(QStringLiteral("stray-key"), raised),
              SingleInstance::Claim::HandedOver);
    EXPECT_EQ(raised.count(), 1);
}

// Whatever lies at the socket's name when a launch claims it (nothing, the socket of a process
// that ended without removing it, a file that is no socket at all), the launch becomes the
// primary one, listens there on a socket of its user alone, and removes it when it ends.
TEST(SingleInstance, aClaimReplacesWhatLiesAtTheSocketsNameAndRemovesItsSocketAtTheEnd)
{
    const std::vector<std::pair<const char *, std::function<void(const QByteArray &)>>> leftovers{
        {"nothing", [](const QByteArray &) {}},
        {"a socket nobody listens on",
         [](const QByteArray &path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
             ASSERT_EQ(::listen(fd, 1), 0);
             ::close(fd);
         }},
        {"a plain file",
         [](const QByteArray &path) {
             QFile file(QFile::decodeName(path));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto &[name, leave] : leftovers) {
        SCOPED_TRACE(name);
        auto first = std::make_unique<SingleInstance>(QStringLiteral("leftover-key"));
        const QString path = first->socketPath();
        leave(QFile::encodeName(path));
        ASSERT_EQ(first->claim(), SingleInstance::Claim::Primary);
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);

        QSignalSpy raised(first.get(), &SingleInstance::activationRequested);
        EXPECT_EQ(secondLaunchClaims(QStringLiteral("leftover-key"), raised),
                  SingleInstance::Claim::HandedOver);
        EXPECT_GE(raised.count(), 1);

        first.reset();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// The claim's lock goes with the launch that holds it: a lock file left behind by one that ended,
// whatever it holds, does not delay the next launch, while one held by a launch still claiming
// keeps a second one out.
TEST(SingleInstance, theClaimLockIsHeldOnlyByALaunchThatIsStillClaiming)
{
    const QString lockPath = SingleInstance(QStringLiteral("lock-key")).socketPath() + ".lock";
    {
        QFile leftBehind(lockPath);
        ASSERT_TRUE(leftBehind.open(QIODevice::WriteOnly | QIODevice::Truncate));
        leftBehind.write("4194303\nanother-host\nquenla\n");
    }
    {
        SingleInstance first(QStringLiteral("lock-key"));
        EXPECT_EQ(first.claim(), SingleInstance::Claim::Primary);
    }

    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SingleInstance second(QStringLiteral("lock-key"));
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Refused);
    EXPECT_TRUE(second.refusalReason().contains(lockPath)) << second.refusalReason().toStdString();
    ::close(held);
    SingleInstance third(QStringLiteral("lock-key"));
    EXPECT_EQ(third.claim(), SingleInstance::Claim::Primary);
}

// Every item is worked on exactly once, whatever their number and whether the pool has a thread to
// spare (with none, the caller works through them alone); a failing item's exception reaches the
// caller once all the calls have returned.
TEST(BackgroundPool, forEachInParallelWorksOnEveryItemOnceAndPassesOnAFailure)
{
    struct Case {
        const char *name;
        std::size_t count;
        bool poolBusy;
    };
    for (const Case &c : {Case{"none", 0, false}, Case{"one", 1, false}, Case{"many", 5000, false},
                          Case{"many with the pool busy", 5000, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<test::PoolHold> hold;
        if (c.poolBusy)
            hold.emplace();
        std::vector<std::atomic<int>> calls(c.count);
        forEachInParallel(c.count, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(calls[i].load(), 1) << i;
    }

    std::atomic<int> running = 0;
    std::atomic<int> worked = 0;
    bool thrown = false;
    try {
        forEachInParallel(2000, [&](std::size_t i) {
            ++running;
            if (i == 700)
                throw std::runtime_error("item 700");
            ++worked;
            --running;
        });
    } catch (const std::runtime_error &error) {
        thrown = std::string(error.what()) == "item 700";
    }
    EXPECT_TRUE(thrown);
    // Nothing is still running once the call has returned.
    EXPECT_EQ(running.load(), 1);
    EXPECT_LT(worked.load(), 2000);
}

} // namespace
