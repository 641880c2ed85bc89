/*
 * Checks how a settings store reads, writes and overrides values, and how a past moment is put
 * into words. The store is built from two paths, the user's file and a policy file; an empty
 * policy path is passed where a test concerns the user's file alone. Several tests open a second
 * store on the same user file to stand for a restart, so what they check has gone through the file
 * and not just through memory. Policy changes made on disk are followed by refreshManagedValues()
 * before the tests look for them. Most checks are tables of cases, with SCOPED_TRACE naming the
 * failing row.
 */
#include "foundation/DefaultsStore.h"
#include "foundation/RelativeTime.h"

#include "support/PolicyFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenla;

TEST(DefaultsStore, readsOnlyTrueAndFalseAsBooleans)
{
    // This store stays open through the loop while a new one reads each value back, so setValue()
    // must have put the value in the file by the time it returns.
    DefaultsStore store(DefaultsStore::defaultUserFile(), QString());
    struct Case {
        QVariant stored;
        std::optional<bool> expected;
    };
    // Spelling counts: "true" is read as a flag but "TRUE" is not, and neither are "0", "yes" or
    // 17, although QVariant would convert each of them to a bool.
    const Case cases[] = {{true, true},           {false, false},      {"true", true},
                          {"false", false},       {"0", std::nullopt}, {"yes", std::nullopt},
                          {"TRUE", std::nullopt}, {17, std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store.setValue(QStringLiteral("flag"), c.stored);
        DefaultsStore reopened(DefaultsStore::defaultUserFile(), QString());
        EXPECT_EQ(reopened.storedBoolean(QStringLiteral("flag")), c.expected);
    }
    // A key that was never stored gives no value, which callers can tell apart from a stored
    // false.
    EXPECT_EQ(store.storedBoolean(QStringLiteral("absent")), std::nullopt);
}

TEST(DefaultsStore, storingWhatTheFileAlreadyHoldsWritesNothing)
{
    // Read back from the file, a flag or a count is text; storing the same value again after a
    // restart must neither rewrite the file nor announce a change, and a different one must,
    // however loosely the text would convert to it.
    struct Case {
        const char *name;
        QVariant stored;
        QVariant again;
        // Whether storing `again` over `stored` must rewrite the file and emit valueChanged.
        bool changes;
    };
    // The long count is 2^40 = 1099511627776, too large for a 32-bit comparison. The last rows
    // hold pairs that a loose conversion would call equal: true and 1, 3600 and true, "yes" and
    // true.
    const Case cases[] = {
        {"flag", true, true, false},
        {"flag off", false, false, false},
        {"count", 86400, 86400, false},
        {"long count", qlonglong(1) << 40, qlonglong(1) << 40, false},
        {"text", QStringLiteral("kokoro"), QStringLiteral("kokoro"), false},
        {"flag turned", true, false, true},
        {"count changed", 86400, 3600, true},
        {"flag as a count", true, 1, true},
        {"flag over a count", 3600, true, true},
        {"flag over other text", QStringLiteral("yes"), true, true},
    };
    const QString file = DefaultsStore::defaultUserFile();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary store is gone at the end of this statement, so `restarted` below knows the
        // value only from the file.
        DefaultsStore(file, QString()).setValue(QStringLiteral("key"), c.stored);
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        DefaultsStore restarted(file, QString());
        int changes = 0;
        QObject::connect(&restarted, &DefaultsStore::valueChanged, [&] { ++changes; });
        // A rewrite replaces the file, so a marker left at its end shows whether it was rewritten.
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("\n");
        }
        // Storing an unchanged value still reports success, although nothing is written.
        ASSERT_TRUE(restarted.setValue(QStringLiteral("key"), c.again));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        EXPECT_EQ(changes, c.changes ? 1 : 0);
        // An untouched file is the earlier bytes plus the marker; a rewritten one differs from
        // that.
        EXPECT_EQ(after == before + "\n", !c.changes);
    }
}

TEST(DefaultsStore, aPolicyInstalledOrRemovedWhileRunningCountsAfterARefresh)
{
    const QString policy = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    // The store gets the policy's path before the test has written a file there, so at first
    // nothing is forced.
    DefaultsStore store(DefaultsStore::defaultUserFile(), policy);
    const QString key = QStringLiteral("DisableAutomaticUpdates");
    EXPECT_FALSE(store.isForced(key));

    test::replacePolicyFile(policy, "[General]\nDisableAutomaticUpdates=true\n");
    store.refreshManagedValues();
    EXPECT_TRUE(store.isForced(key));
    EXPECT_EQ(store.storedBoolean(key), true);

    test::replacePolicyFile(policy, "[General]\nDisableAutomaticUpdates=false\n");
    store.refreshManagedValues();
    // A policy of false is still a value: the result is false, not the empty optional of an absent
    // key.
    EXPECT_EQ(store.storedBoolean(key), false);

    ASSERT_TRUE(QFile::remove(policy));
    store.refreshManagedValues();
    EXPECT_FALSE(store.isForced(key));
}

// Only regular files are read: QSettings opens its file blocking, so a FIFO in the place of the
// user's file or the policy would hold up the thread that makes the store for good. What is in
// their place is left as it is, and nothing is read from it.
TEST(DefaultsStore, readsOnlyRegularFiles)
{
    const QString folder = test::currentEnvironment().tempDir() + QStringLiteral("/irregular");
    struct Case {
        const char *name;
        // Selects which of the two paths gets the FIFO or folder; the other stays usable.
        bool userIsIrregular;
        bool fifo;
    };
    const Case cases[] = {{"a FIFO as the user's file", true, true},
                          {"a folder as the user's file", true, false},
                          {"a FIFO as the policy", false, true},
                          {"a folder as the policy", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's leftovers, since mkfifo and mkdir fail on a name that already
        // exists.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString user = folder + QStringLiteral("/Quenla.conf");
        const QString policy = folder + QStringLiteral("/policy.conf");
        const QString irregular = c.userIsIrregular ? user : policy;
        const QByteArray path = QFile::encodeName(irregular);
        ASSERT_EQ(c.fifo ? ::mkfifo(path.constData(), 0600) : ::mkdir(path.constData(), 0700), 0);
        // With an irregular policy, the user's file is first given a value, to show below that it
        // still counts.
        if (!c.userIsIrregular)
            DefaultsStore(user, QString()).setValue(QStringLiteral("key"), QStringLiteral("own"));

        // The store is made on another thread so that a blocked open can be timed out.
        // std::launch::async is needed: a deferred task would not start, and wait_for would never
        // report it ready.
        auto opening = std::async(std::launch::async,
                                  [&] { return std::make_unique<DefaultsStore>(user, policy); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go with an empty file, so that the test ends.
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
            opening.wait();
            ADD_FAILURE() << "making the store waited on the FIFO";
            continue;
        }
        const std::unique_ptr<DefaultsStore> store = opening.get();
        EXPECT_FALSE(store->isForced(QStringLiteral("key")));
        // An irregular user's file acts as an empty one: the caller's fallback 7 comes back, and
        // setValue() reports failure.
        if (c.userIsIrregular) {
            EXPECT_FALSE(store->contains(QStringLiteral("key")));
            EXPECT_EQ(store->value(QStringLiteral("key"), 7), QVariant(7));
            EXPECT_FALSE(store->setValue(QStringLiteral("key"), QStringLiteral("new")));
        } else {
            EXPECT_EQ(store->value(QStringLiteral("key")).toString(), QStringLiteral("own"));
            EXPECT_TRUE(store->setValue(QStringLiteral("key"), QStringLiteral("new")));
            // Refreshing with the irregular policy still in place must also force nothing.
            store->refreshManagedValues();
            EXPECT_FALSE(store->isForced(QStringLiteral("key")));
        }
        // lstat looks at the entry itself without opening it, so checking a FIFO cannot block.
        struct stat status = {};
        ASSERT_EQ(::lstat(path.constData(), &status), 0);
        EXPECT_TRUE(c.fifo ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode));
    }
}

TEST(RelativeTime, speaksInFullOrAbbreviatedUnits)
{
    // One fixed `now` serves every row, so the differences are exact and don't depend on how long
    // the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        qint64 secondsAgo;
        const char *full;
        const char *abbreviated;
    };
    // Part units are dropped: 2 * 3600 + 50 = 7250 seconds is still "2 hours ago". One minute
    // takes the singular, and days read the same in both styles.
    const Case cases[] = {{300, "5 minutes ago", "5 min. ago"},
                          {60, "1 minute ago", "1 min. ago"},
                          {2 * 3600 + 50, "2 hours ago", "2 hr. ago"},
                          {3 * 86400, "3 days ago", "3 days ago"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full);
        const QDateTime then = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(relativeTimePhrase(then, now, RelativeTimeStyle::full, "en_US"),
                  QLatin1String(c.full));
        EXPECT_EQ(relativeTimePhrase(then, now, RelativeTimeStyle::abbreviated, "en_US"),
                  QLatin1String(c.abbreviated));
    }
}
