/*
 * Checks that the host shares one automation service among the windows attached to it. A window is
 * represented by a cancellation token: attaching the first one makes and starts the service, and
 * cancelling the last one ends it. Whether a service is live is asked of the spool through
 * isServiceRunning() and not only of the host.
 */
#include "AutomationTestSupport.h"
#include "ScriptedEngine.h"

#include "automation/AutomationServiceHost.h"
#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

TEST(AutomationServiceHost, oneServiceRunsWhileAnyWindowHoldsIt)
{
    DefaultsStore defaults(
        QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
        QString());
    SettingsService settings(defaults);
    ScriptedEngine engine;
    int made = 0;
    // The host calls this factory whenever it needs a new service, so the count shows how often it
    // started one.
    AutomationServiceHost host([&] {
        ++made;
        return std::make_unique<QuenlaAutomationService>(
            engine, settings, [] { return true; },
            QuenlaAutomationService::Timing{.idlePause = 10ms, .lockRetry = 10ms});
    });
    const auto serving = [] { return QuenlaAutomationProtocol::isServiceRunning(); };

    CancellationToken first;
    CancellationToken second;
    host.attachWindow(first);
    host.attachWindow(second);
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(QTest::qWaitFor(serving, 10000));

    first.cancel();
    // Pending events are worked off first, so that a service stopped along with the first window
    // would show in the checks below.
    settleEvents();
    EXPECT_EQ(host.windowCount(), 1);
    EXPECT_TRUE(serving());

    // The last window's content going away frees the spool.
    second.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serving(); }, 10000));
    // Once the spool is free the host no longer holds the old service, and the next window gets a
    // new one.
    EXPECT_EQ(host.service(), nullptr);

    // A window opened again starts one service, and one only.
    CancellationToken third;
    CancellationToken fourth;
    host.attachWindow(third);
    host.attachWindow(fourth);
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(QTest::qWaitFor(serving, 10000));
    ASSERT_NE(host.service(), nullptr);
    EXPECT_TRUE(host.service()->isServing());
    third.cancel();
    fourth.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serving(); }, 10000));
}
