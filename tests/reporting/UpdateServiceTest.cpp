#include "foundation/DefaultsStore.h"
#include "reporting/UpdateService.h"

#include "support/PolicyFile.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// An updater that does what it is told and notes what it was asked.
class ScriptedUpdater : public SoftwareUpdater {
public:
    void setDelegate(SoftwareUpdaterDelegate *d) override { delegate = d; }
    void start() override { ++starts; }
    void checkForUpdates() override { ++userChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }
    qint64 updateCheckInterval() const override { return interval; }
    void setUpdateCheckInterval(qint64 seconds) override { interval = seconds; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }

    SoftwareUpdaterDelegate *delegate = nullptr;
    int starts = 0;
    int userChecks = 0;
    bool canCheck = true;
    bool automaticChecks = true;
    bool automaticDownloads = true;
    qint64 interval = 0;
    std::optional<QDateTime> lastCheck;
};

class LogCapture {
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }
    static void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "com.quenla.app.UpdateService") == 0)
            s_lines << (type == QtCriticalMsg ? QStringLiteral("error ")
                                              : QStringLiteral("info ")) +
                           message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

struct Fixture {
    QString policy = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    DefaultsStore defaults{DefaultsStore::defaultUserFile(), policy};
    ScriptedUpdater updater;

    void writePolicy(const QByteArray &text) { test::replacePolicyFile(policy, text); }
    std::unique_ptr<UpdateService> make(const QString &version = QStringLiteral("0.1.0"))
    {
        return std::make_unique<UpdateService>(UpdateService::Dependencies{
            .defaults = defaults, .updater = updater, .shortVersion = version, .build = "1"});
    }
};

} // namespace

TEST(UpdateService, aForcedTrueManagesEverythingAndAnythingElseDoesNot)
{
    struct Case {
        const char *name;
        QByteArray policy;
        bool userValue;
        bool managed;
    };
    const Case cases[] = {
        {"forced true", "[General]\nDisableAutomaticUpdates=true\n", false, true},
        {"forced false", "[General]\nDisableAutomaticUpdates=false\n", true, false},
        {"forced nonsense", "[General]\nDisableAutomaticUpdates=1\n", false, false},
        {"set by the user only", "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.policy.isEmpty())
            f.writePolicy(c.policy);
        f.defaults.setValue(UpdateService::kManagedKey, c.userValue);
        LogCapture capture;
        auto service = f.make();
        EXPECT_EQ(service->isManaged(), c.managed);
        EXPECT_EQ(f.updater.starts, c.managed ? 0 : 1);
        EXPECT_EQ(service->canCheckForUpdates(), !c.managed);
        EXPECT_EQ(service->automaticUpdateChecks(), !c.managed);
        EXPECT_EQ(service->automaticDownloads(), !c.managed);
        service->setAutomaticUpdateChecks(false);
        service->setAutomaticDownloads(false);
        EXPECT_EQ(f.updater.automaticChecks, c.managed);
        EXPECT_EQ(f.updater.automaticDownloads, c.managed);
        LogCapture::clear();
        service->checkForUpdates();
        EXPECT_EQ(f.updater.userChecks, c.managed ? 0 : 1);
        EXPECT_EQ(service->isCheckingForUpdates(), !c.managed);
        if (c.managed) {
            EXPECT_EQ(LogCapture::lines(), QStringList{"error Cannot check for updates right now "
                                                       "(canCheckForUpdates=false)"});
            try {
                f.updater.delegate->mayPerformUpdateCheck(UpdateCheckKind::scheduled);
                ADD_FAILURE() << "a managed check was allowed";
            } catch (const QuenlaError &refused) {
                EXPECT_EQ(refused.domain(), QStringLiteral("com.quenla.managed"));
                EXPECT_EQ(refused.code(), 1);
                EXPECT_EQ(refused.description(),
                          QStringLiteral("Updates are managed by your organization."));
            }
        } else {
            EXPECT_NO_THROW(
                f.updater.delegate->mayPerformUpdateCheck(UpdateCheckKind::userInitiated));
        }
    }
}

TEST(UpdateService, aPolicyAddedWhileRunningCountsFromTheNextUseOn)
{
    Fixture f;
    auto service = f.make();
    EXPECT_EQ(f.updater.starts, 1);
    EXPECT_TRUE(service->canCheckForUpdates());
    f.writePolicy("[General]\nDisableAutomaticUpdates=true\n");
    EXPECT_FALSE(service->canCheckForUpdates());
    EXPECT_FALSE(service->automaticUpdateChecks());
    EXPECT_THROW(f.updater.delegate->mayPerformUpdateCheck(UpdateCheckKind::userInitiated),
                 QuenlaError);
    ASSERT_TRUE(QFile::remove(f.policy));
    EXPECT_TRUE(service->canCheckForUpdates());
    // The updater was started once, and stays so.
    EXPECT_EQ(f.updater.starts, 1);
}

TEST(UpdateService, aMissingIntervalBecomesADayAndAnyOtherStays)
{
    for (const qint64 interval : {qint64(0), qint64(3600)}) {
        Fixture f;
        f.updater.interval = interval;
        auto service = f.make();
        EXPECT_EQ(f.updater.interval, interval == 0 ? 86400 : interval);
    }
}

TEST(UpdateService, appliesTheUpdatersReportsAfterTheirCallbacksReturn)
{
    Fixture f;
    auto service = f.make();
    EXPECT_EQ(service->lastCheckDateFormatted(), QStringLiteral("Never"));
    service->checkForUpdates();
    ASSERT_TRUE(service->isCheckingForUpdates());

    UpdateItem item;
    item.displayVersion = QStringLiteral("0.2.0");
    item.version = QStringLiteral("7");
    LogCapture capture;
    f.updater.delegate->didFindValidUpdate(item);
    EXPECT_FALSE(service->updateAvailable());
    test::settleEvents();
    EXPECT_TRUE(service->updateAvailable());
    EXPECT_TRUE(service->isCheckingForUpdates());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    f.updater.lastCheck = now.addSecs(-300);
    f.updater.delegate->didFinishUpdateCycle(UpdateCheckKind::userInitiated, nullptr);
    EXPECT_TRUE(service->isCheckingForUpdates());
    test::settleEvents();
    EXPECT_FALSE(service->isCheckingForUpdates());
    EXPECT_EQ(service->lastCheckDateFormatted(now), QStringLiteral("5 minutes ago"));
    EXPECT_EQ(LogCapture::lines(), (QStringList{"info Update available: v0.2.0 (build 7)",
                                                "info Update cycle finished successfully"}));

    // A scheduled cycle that finds nothing.
    f.updater.delegate->didNotFindUpdate(QuenlaError("FeedUpdater", 5, "Newest already."));
    test::settleEvents();
    EXPECT_FALSE(service->updateAvailable());
    EXPECT_EQ(LogCapture::lines().last(),
              QStringLiteral("error No update found with error [FeedUpdater:5] Newest already."));
}

TEST(UpdateService, aMissingVersionReadsUnknown)
{
    Fixture f;
    LogCapture capture;
    auto service = f.make(QString());
    EXPECT_EQ(service->currentVersion(), QStringLiteral("Unknown"));
    service->checkForUpdates();
    EXPECT_EQ(LogCapture::lines(),
              QStringList{"info Starting interactive update check (vUnknown build 1)"});
}

TEST(UpdateService, logsAnErrorsChainTwoSpacesDeeperPerLevelAndBoundsIt)
{
    LogCapture capture;
    auto leaf = [](const char *name) { return std::make_shared<QuenlaError>("Leaf", 3, name); };
    const auto middle = std::make_shared<UpdateError>(
        "Middle", 2, "middle", QString(), nullptr,
        std::vector<std::shared_ptr<const QuenlaError>>{leaf("first"), leaf("second")});
    UpdateService::logNSError(UpdateError("Top", 1, "top", QString(), middle), "Context", 0);
    EXPECT_EQ(
        LogCapture::lines(),
        (QStringList{"error Context [Top:1] top", "error   underlying error [Middle:2] middle",
                     "error     nested underlying error [Leaf:3] first",
                     "error     nested underlying error [Leaf:3] second"}));

    LogCapture::clear();
    UpdateService::logNSError(UpdateError("With", 4, "hint", "Try again later."), "Context", 0);
    UpdateService::logNSError(UpdateError("Without", 5, "none", ""), "Context", 0);
    EXPECT_EQ(LogCapture::lines(), (QStringList{"error Context [With:4] hint",
                                                "error recovery suggestion: Try again "
                                                "later.",
                                                "error Context [Without:5] none"}));

    LogCapture::clear();
    std::shared_ptr<const QuenlaError> chain = leaf("deepest");
    for (int i = 0; i < 40; ++i)
        chain = std::make_shared<UpdateError>("Link", i, "link", QString(), chain);
    UpdateService::logNSError(*chain, "Deep", 0);
    EXPECT_EQ(LogCapture::lines().size(), UpdateService::kMaximumErrorDepth);
}

TEST(UpdateService, steersOnlyATranslatedIntelFeed)
{
    struct Case {
        std::optional<QString> feed;
        bool translated;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"https://u.example.org/a/appcast-intel.xml", false, std::nullopt},
        {"https://u.example.org/a/appcast-intel.xml", true, "https://u.example.org/a/appcast.xml"},
        {"https://u.example.org/a/myappcast-intel.xml", true, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateService::feedURLOverride(c.feed, c.translated), c.expected);
    Fixture f;
    auto service = f.make();
    EXPECT_EQ(f.updater.delegate->feedURLString(QStringLiteral("https://x/appcast-intel.xml")),
              std::nullopt);
}
