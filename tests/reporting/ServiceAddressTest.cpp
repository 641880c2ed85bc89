#include "foundation/DefaultsStore.h"
#include "reporting/ServiceAddress.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quenla;

TEST(ServiceAddress, acceptsOnlyHttpsOrPlainHttpToThisComputer)
{
    DefaultsStore defaults(DefaultsStore::defaultUserFile(), QString());
    const QString key = QString::fromLatin1(ServiceAddress::kEventsBaseURLKey);
    struct Case {
        const char *configured;
        const char *endpoint;
    };
    const Case cases[] = {
        {"https://events.example.org", "https://events.example.org/events"},
        {"https://events.example.org/v1/", "https://events.example.org/v1/events"},
        {" http://127.0.0.1:8080 ", "http://127.0.0.1:8080/events"},
        {"http://[::1]:9000", "http://[::1]:9000/events"},
        {"http://LOCALHOST:9000", "http://localhost:9000/events"},
        {"http://example.org", nullptr},
        {"http://127.0.0.2", nullptr},
        {"http://localhost.example.org", nullptr},
        {"ftp://example.org", nullptr},
        {"https://user:secret@example.org", nullptr},
        {"https://", nullptr},
        {"not an address", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configured);
        defaults.setValue(key, QString::fromUtf8(c.configured));
        const std::optional<QUrl> url =
            ServiceAddress::endpoint(defaults, key, QStringLiteral("/events"));
        if (c.endpoint)
            EXPECT_EQ(url, QUrl(QString::fromUtf8(c.endpoint)));
        else
            EXPECT_EQ(url, std::nullopt) << url->toString().toStdString();
    }
    defaults.remove(key);
    EXPECT_EQ(ServiceAddress::resolve(defaults, key), std::nullopt);
    EXPECT_EQ(ServiceAddress::resolve(defaults, key, "https://built.in/feed.xml"),
              QUrl("https://built.in/feed.xml"));
}

TEST(ServiceAddress, anOrganisationsForcedAddressWins)
{
    const QString policy = test::currentEnvironment().tempDir() + QStringLiteral("/policy.conf");
    QFile file(policy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\ncom.quenla.surveyBaseURL=https://survey.example.org\n");
    file.close();
    DefaultsStore defaults(DefaultsStore::defaultUserFile(), policy);
    defaults.setValue(QStringLiteral("com.quenla.surveyBaseURL"), QStringLiteral("https://mine"));
    EXPECT_EQ(ServiceAddress::endpoint(defaults, ServiceAddress::kSurveyBaseURLKey,
                                       QStringLiteral("/onboarding/survey")),
              QUrl("https://survey.example.org/onboarding/survey"));
}
