#include "foundation/SignalRace.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done`, for at most ten seconds.
template <class Done> bool runUntil(Done done)
{
    const QDeadlineTimer deadline(10s);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

struct Outcome {
    int resumed = 0;
    std::optional<int> value;
};

QCoro::Task<void> race(QObject &sender, std::chrono::milliseconds timeout, bool sendFirst,
                       bool byName, Outcome &outcome)
{
    SignalRace race(timeout);
    if (byName)
        race.onNamed(&sender, SIGNAL(objectNameChanged(QString)), 7);
    else
        race.on(&sender, &QObject::objectNameChanged, 7);
    if (sendFirst)
        sender.setObjectName(QStringLiteral("early"));
    outcome.value = co_await race;
    ++outcome.resumed;
}

QCoro::Task<void> processEnd(QProcess &process, std::chrono::milliseconds timeout,
                             std::optional<bool> &ended)
{
    ended = co_await waitForProcessEnd(process, timeout);
}

// True once the child has exited, as the system sees it, whether or not Qt has noticed yet.
bool hasExited(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

TEST(SignalRace, endsOnceWithTheFirstOfTheSignalAndTheTimeout)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds timeout;
        bool sendFirst;
        bool sendLater;
        std::optional<int> expected;
        bool byName = false;
    };
    const Case cases[] = {
        {"a signal before the wait ends it at once", 10s, true, false, 7},
        {"a signal during the wait ends it", 10s, false, true, 7},
        {"the timeout ends a wait nothing answers", 1ms, false, false, std::nullopt},
        {"without a timeout only the signal ends it", -1ms, false, true, 7},
        {"a signal reached by name before the wait ends it at once", 10s, true, false, 7, true},
        {"a signal reached by name during the wait ends it", 10s, false, true, 7, true},
        {"the timeout ends a wait on a signal reached by name", 1ms, false, false, std::nullopt,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject sender;
        Outcome outcome;
        auto task = race(sender, c.timeout, c.sendFirst, c.byName, outcome);
        if (c.sendLater) {
            test::settleEvents();
            EXPECT_EQ(outcome.resumed, 0);
            sender.setObjectName(QStringLiteral("later"));
        }
        ASSERT_TRUE(runUntil([&] { return outcome.resumed > 0; }));
        EXPECT_EQ(outcome.value, c.expected);
        // A signal after the end reaches nothing.
        sender.setObjectName(QStringLiteral("after"));
        test::settleEvents();
        EXPECT_EQ(outcome.resumed, 1);
        EXPECT_EQ(outcome.value, c.expected);
    }
}

// A child that ends just as the wait's timeout falls due: both reach the event loop in one pass.
// A wait whose signal went through a queued call let that call run after the timeout had ended the
// wait, on its freed memory, which crashed downloads now and then.
TEST(SignalRace, aProcessEndingAsTheTimeoutFallsDueEndsTheWaitOnceAndLeavesNothingBehind)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
        ASSERT_TRUE(child.waitForStarted());
        const qint64 pid = child.processId();
        // Polls the system, not Qt's loop: Qt must not see the end before the wait begins.
        const QDeadlineTimer deadline(10s);
        while (!hasExited(pid) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        ASSERT_EQ(child.state(), QProcess::Running);

        std::optional<bool> ended;
        auto task = processEnd(child, 0ms, ended);
        ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
        ASSERT_TRUE(runUntil([&] { return child.state() == QProcess::NotRunning; }));
        test::settleEvents();
        EXPECT_EQ(child.exitCode(), 0);
    }
}

TEST(SignalRace, startingAProgramThatIsNotThereFailsAtOnce)
{
    QProcess child;
    child.setProgram(QStringLiteral("/nonexistent/quenla-no-such-program"));
    std::optional<bool> started;
    auto run = [](QProcess &process, std::optional<bool> &out) -> QCoro::Task<void> {
        out = co_await startProcess(process, QIODevice::ReadOnly, 10s);
    };
    auto task = run(child, started);
    ASSERT_TRUE(runUntil([&] { return started.has_value(); }));
    EXPECT_FALSE(*started);

    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({QStringLiteral("-c"), QStringLiteral("exit 3")});
    std::optional<bool> shellStarted;
    auto second = run(shell, shellStarted);
    ASSERT_TRUE(runUntil([&] { return shellStarted.has_value(); }));
    EXPECT_TRUE(*shellStarted);
    std::optional<bool> ended;
    auto end = processEnd(shell, -1ms, ended);
    ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    EXPECT_EQ(shell.exitCode(), 3);
}
