/*
 * Checks that callers who join while a run is under way get that run's answer or exception, and
 * that a caller who joins after its end starts a new one. Gate stands for the work: its coroutine
 * suspends until open() makes it continue, so a test decides when a run ends and reads from runs
 * how many were started.
 */
#include "bridges/SharedTask.h"

#include "support/TestEnvironment.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quenla;

namespace {

// What the shared work waits for: the test opens it, and the run ends with an answer or a failure.
class Gate {
public:
    void open()
    {
        // QObject emits objectNameChanged only when the name really changes, so the counter gives
        // each opening a new name: "1", then "2". A constant name would leave the second run
        // waiting.
        m_object.setObjectName(QString::number(++m_opened));
        test::settleEvents();
    }

    QCoro::Task<QString> run(bool fails)
    {
        // The number is taken before the coroutine suspends and stays in its frame, so the answer
        // names this run even if runs grows meanwhile.
        const int run = ++runs;
        co_await qCoro(&m_object, &QObject::objectNameChanged);
        if (fails)
            throw std::runtime_error("download failed");
        co_return QStringLiteral("run %1").arg(run);
    }

    int runs = 0;

private:
    QObject m_object;
    int m_opened = 0;
};

TEST(SharedTask, callersWhoComeWhileARunLastsShareItsOutcomeAndALaterCallerStartsAnother)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing run" : "answering run");
        Gate gate;
        SharedTask<QString> shared;
        auto work = [&] { return gate.run(fails); };
        QFuture<QString> first = shared.join(work);
        QFuture<QString> second = shared.join(work);
        // The gate is still shut: the first join has already called the work, and the second has
        // not called it again.
        EXPECT_EQ(gate.runs, 1);
        ASSERT_TRUE(shared.running().has_value());

        gate.open();
        ASSERT_TRUE(first.isFinished());
        ASSERT_TRUE(second.isFinished());
        EXPECT_FALSE(shared.running().has_value());
        if (fails) {
            EXPECT_THROW(first.waitForFinished(), std::runtime_error);
            EXPECT_THROW(second.waitForFinished(), std::runtime_error);
        } else {
            EXPECT_EQ(first.result(), QStringLiteral("run 1"));
            EXPECT_EQ(second.result(), QStringLiteral("run 1"));
        }

        QFuture<QString> later = shared.join(work);
        EXPECT_EQ(gate.runs, 2);
        gate.open();
        ASSERT_TRUE(later.isFinished());
        if (!fails) {
            EXPECT_EQ(later.result(), QStringLiteral("run 2"));
        }
    }
}

TEST(SharedTask, workThatEndsAtOnceLeavesNoRunUnderWay)
{
    SharedTask<QString> shared;
    QFuture<QString> answered =
        shared.join([]() -> QCoro::Task<QString> { co_return QStringLiteral("at once"); });
    // Nothing processes events between join() and this check, so the future must be finished by
    // the time join() returns.
    ASSERT_TRUE(answered.isFinished());
    EXPECT_EQ(answered.result(), QStringLiteral("at once"));
    EXPECT_FALSE(shared.running().has_value());
}

TEST(SharedTask, theOwnerGoingFirstStillLeavesEveryCallerTheRunsError)
{
    Gate gate;
    auto shared = std::make_unique<SharedTask<QString>>();
    // A plain lambda that hands back the task: the suspended coroutine refers to gate, not to the
    // lambda's captures, so the lambda need not outlive the call.
    QFuture<QString> first = shared->join([&] { return gate.run(true); });
    QFuture<QString> second = shared->join([&] { return gate.run(true); });
    // The run is still suspended here. Its error has to reach both futures without the SharedTask
    // that handed them out.
    shared.reset();
    gate.open();
    ASSERT_TRUE(first.isFinished());
    EXPECT_THROW(first.waitForFinished(), std::runtime_error);
    EXPECT_THROW(second.waitForFinished(), std::runtime_error);
}

} // namespace
