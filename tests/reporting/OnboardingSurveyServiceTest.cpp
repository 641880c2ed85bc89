#include "foundation/DefaultsStore.h"
#include "reporting/OnboardingSurveyService.h"
#include "reporting/ServiceRequest.h"

#include "support/HttpRecorderStandIn.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

constexpr const char *kPath = "/onboarding/survey";

struct Fixture {
    enum class Address { recorder, none, dead };

    explicit Fixture(const test::HttpRecorderStandIn::Options &options = {},
                     Address address = Address::recorder)
        : recorder(options)
        , service({.defaults = defaults,
                   .session = ServiceRequest::sharedSession,
                   .endpoint = endpointFor(address),
                   .appVersion = QStringLiteral("0.1.0")})
    {
        QObject::connect(&service, &OnboardingSurveyService::sendFinished, [this] { ++finished; });
    }

    bool awaitSends(int count)
    {
        return QTest::qWaitFor([&] { return finished >= count; }, 10000);
    }
    QByteArray pending() const
    {
        return defaults.value(OnboardingSurveyService::kPendingSurveyKey).toByteArray();
    }
    bool hasPending() const
    {
        return defaults.contains(OnboardingSurveyService::kPendingSurveyKey);
    }

    std::optional<QUrl> endpointFor(Address address) const
    {
        if (address == Address::none)
            return std::nullopt;
        if (address == Address::recorder)
            return QUrl(recorder.url(kPath));
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kPath));
    }

    test::HttpRecorderStandIn recorder;
    DefaultsStore defaults{test::currentEnvironment().configHome() + "/survey.conf", QString()};
    OnboardingSurveyService service;
    int finished = 0;
};

OnboardingSurveyAnswers video()
{
    OnboardingSurveyAnswers answers;
    answers.useCase = QStringLiteral("video");
    return answers;
}

} // namespace

TEST(OnboardingSurveyService, buildsItsPayloadByThePresenceRules)
{
    struct Case {
        const char *name;
        std::function<void(OnboardingSurveyAnswers &)> change;
        QJsonObject expected;
    };
    const QJsonObject base{{"app_version", "0.1.0"}, {"completed", false}};
    auto with = [&base](std::initializer_list<std::pair<QString, QJsonValue>> members) {
        QJsonObject object = base;
        for (const auto &[key, value] : members)
            object.insert(key, value);
        return object;
    };
    const Case cases[] = {
        {"nothing answered", [](auto &) {}, base},
        {"other with blanks only",
         [](auto &a) {
             a.useCase = "other";
             a.useCaseOther = " \n\t ";
         },
         with({{"use_case", "other"}})},
        {"other with long text",
         [&](auto &a) {
             a.useCase = "other";
             a.useCaseOther = "  " + QString(300, u'y');
         },
         with({{"use_case", "other"}, {"use_case_other", QString(120, u'y')}})},
        {"other cut by whole characters",
         [&](auto &a) {
             a.source = "other";
             a.sourceOther = QString(115, u'x') +
                             QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽");
         },
         with({{"source", "other"},
               {"source_other",
                QString(115, u'x') + QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽")}})},
        {"video with stray text",
         [](auto &a) {
             a.useCase = "video";
             a.useCaseOther = "leftover";
         },
         with({{"use_case", "video"}})},
        {"consent without an address",
         [](auto &a) {
             a.emailOptIn = true;
             a.email = "   ";
         },
         base},
        {"an address without consent", [](auto &a) { a.email = "me@example.org"; }, base},
        {"an address with consent, trimmed",
         [](auto &a) {
             a.emailOptIn = true;
             a.email = " \tme@example.org\n";
         },
         with({{"email", "me@example.org"}, {"email_optin", true}})},
        {"priorities and a tool",
         [](auto &a) {
             a.priorities = {"quality", "speed"};
             a.currentTool = "other";
             a.currentToolOther = " A tool ";
         },
         with({{"priorities", QJsonArray{"quality", "speed"}},
               {"current_tool", "other"},
               {"current_tool_other", "A tool"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingSurveyAnswers answers;
        c.change(answers);
        EXPECT_EQ(OnboardingSurveyService::payload(answers, false, "0.1.0"), c.expected);
    }
    EXPECT_EQ(OnboardingSurveyService::payload({}, true, "x").value("completed"), QJsonValue(true));
}

TEST(OnboardingSurveyService, anOfflineSubmissionIsKeptUntilTheFinalOneIsAccepted)
{
    Fixture offline({}, Fixture::Address::dead);
    offline.service.submit(video(), false);
    ASSERT_TRUE(offline.awaitSends(1));
    ASSERT_TRUE(offline.hasPending());
    EXPECT_EQ(QJsonDocument::fromJson(offline.pending()).object(),
              OnboardingSurveyService::payload(video(), false, "0.1.0"));

    // Back online (the same defaults), the accepted final submission removes it.
    OnboardingSurveyService online({.defaults = offline.defaults,
                                    .session = ServiceRequest::sharedSession,
                                    .endpoint = QUrl(offline.recorder.url(kPath)),
                                    .appVersion = QStringLiteral("0.1.0")});
    int finished = 0;
    QObject::connect(&online, &OnboardingSurveyService::sendFinished, [&] { ++finished; });
    online.submit(video(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    EXPECT_FALSE(offline.hasPending());
    const auto requests = offline.recorder.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].headers.at("content-type"), QStringLiteral("application/json"));
    EXPECT_EQ(requests[0].json().value("completed"), QJsonValue(true));
    EXPECT_EQ(requests[0].json().value("app_version"), QJsonValue("0.1.0"));
}

TEST(OnboardingSurveyService, anEarlierSubmissionThatFailsLateNeverReplacesTheFinalAnswers)
{
    Fixture f({.scripts = {QStringLiteral("/onboarding/survey=late:503,200")}, .hangSeconds = 1});
    f.service.submit(video(), false);
    ASSERT_TRUE(f.recorder.awaitRequests(kPath, 1));
    f.service.submit(video(), true);
    ASSERT_TRUE(f.awaitSends(2));
    EXPECT_EQ(f.recorder.requestsTo(kPath)[1].answer, QStringLiteral("200"));
    EXPECT_FALSE(f.hasPending()) << f.pending().toStdString();
}

TEST(OnboardingSurveyService, theLaunchRetrySendsTheStoredBytesUntilTheyAreSettled)
{
    Fixture f({.scripts = {QStringLiteral("/onboarding/survey=503,503,404")}});
    f.service.submit(video(), true);
    ASSERT_TRUE(f.awaitSends(1));
    ASSERT_TRUE(f.hasPending());
    const QByteArray stored = f.pending();

    f.service.retryPending();
    ASSERT_TRUE(f.awaitSends(2));
    EXPECT_EQ(f.pending(), stored);
    f.service.retryPending();
    ASSERT_TRUE(f.awaitSends(3));
    EXPECT_FALSE(f.hasPending());
    const auto requests = f.recorder.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &request : requests)
        EXPECT_EQ(request.body, stored);
    EXPECT_EQ(requests[2].answer, QStringLiteral("404"));
    f.service.retryPending();
    test::settleEvents();
    EXPECT_EQ(f.recorder.requestsTo(kPath).size(), 3u);
}

TEST(OnboardingSurveyService, aPendingCopyThatIsNoJsonObjectStaysAndIsNeverSent)
{
    for (const QByteArray &corrupt : {QByteArray("not json"), QByteArray("[1,2]")}) {
        Fixture f;
        f.defaults.setValue(OnboardingSurveyService::kPendingSurveyKey, corrupt);
        f.service.retryPending();
        test::settleEvents();
        EXPECT_EQ(f.pending(), corrupt);
        // A real submission afterwards is the first and only request.
        f.service.submit(video(), false);
        ASSERT_TRUE(f.awaitSends(1));
        EXPECT_EQ(f.recorder.requestsTo(kPath).size(), 1u);
    }
}

TEST(OnboardingSurveyService, withoutAnAddressNothingIsSentOrKept)
{
    Fixture f({}, Fixture::Address::none);
    f.service.submit(video(), true);
    f.defaults.setValue(OnboardingSurveyService::kPendingSurveyKey, QByteArray("{\"a\":1}"));
    f.service.retryPending();
    test::settleEvents();
    EXPECT_TRUE(f.recorder.requests().empty());
    EXPECT_EQ(f.pending(), QByteArray("{\"a\":1}"));
}
