#include "foundation/DefaultsStore.h"
#include "foundation/RelativeTime.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quenla;

namespace {

// Replaces the policy file in one rename, as a package manager or an administrator's tool does.
void writePolicy(const QString &path, const QByteArray &text)
{
    QFile staging(path + QStringLiteral(".new"));
    ASSERT_TRUE(staging.open(QIODevice::WriteOnly | QIODevice::Truncate));
    staging.write(text);
    staging.close();
    ASSERT_EQ(std::rename(QFile::encodeName(staging.fileName()).constData(),
                          QFile::encodeName(path).constData()),
              0);
}

} // namespace

TEST(DefaultsStore, readsOnlyTrueAndFalseAsBooleans)
{
    DefaultsStore store(DefaultsStore::defaultUserFile(), QString());
    struct Case {
        QVariant stored;
        std::optional<bool> expected;
    };
    const Case cases[] = {{true, true},           {false, false},      {"true", true},
                          {"false", false},       {"0", std::nullopt}, {"yes", std::nullopt},
                          {"TRUE", std::nullopt}, {17, std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store.setValue(QStringLiteral("flag"), c.stored);
        DefaultsStore reopened(DefaultsStore::defaultUserFile(), QString());
        EXPECT_EQ(reopened.storedBoolean(QStringLiteral("flag")), c.expected);
    }
    EXPECT_EQ(store.storedBoolean(QStringLiteral("absent")), std::nullopt);
}

TEST(DefaultsStore, aPolicyInstalledOrRemovedWhileRunningCountsAfterARefresh)
{
    const QString policy = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    DefaultsStore store(DefaultsStore::defaultUserFile(), policy);
    const QString key = QStringLiteral("DisableAutomaticUpdates");
    EXPECT_FALSE(store.isForced(key));

    writePolicy(policy, "[General]\nDisableAutomaticUpdates=true\n");
    store.refreshManagedValues();
    EXPECT_TRUE(store.isForced(key));
    EXPECT_EQ(store.storedBoolean(key), true);

    writePolicy(policy, "[General]\nDisableAutomaticUpdates=false\n");
    store.refreshManagedValues();
    EXPECT_EQ(store.storedBoolean(key), false);

    ASSERT_TRUE(QFile::remove(policy));
    store.refreshManagedValues();
    EXPECT_FALSE(store.isForced(key));
}

TEST(RelativeTime, speaksInFullOrAbbreviatedUnits)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        qint64 secondsAgo;
        const char *full;
        const char *abbreviated;
    };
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
