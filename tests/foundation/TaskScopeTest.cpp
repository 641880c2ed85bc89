/*
 * Exercises a scope that runs coroutines for an owner, with at most one current task in each slot
 * and any number of spawned tasks beside them. A test starts tasks that wait at a Gate, changes
 * the scope while they are suspended, then opens the gate and reads from a Trace whether each task
 * woke with a live or a cancelled token. Cancelling only marks the token: the coroutine stays
 * suspended, wakes later and runs to its end. The gate and the trace are held by reference in the
 * coroutines, so they are declared before the scope and outlive it.
 */
#include "foundation/TaskScope.h"

#include "support/TestEnvironment.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace quenla;

namespace {

// A point a task waits at until the test opens it: its object's name changes on open.
class Gate {
public:
    // Tasks await this object's objectNameChanged signal, so a task must already be waiting when
    // open() is called or it misses that opening.
    QObject *object() { return &m_object; }
    // The waiting tasks wake on a queued call: it is delivered before open() returns.
    void open()
    {
        // Qt emits objectNameChanged only when the name really differs, hence the counter: the
        // first opening sets "1", the next "2".
        m_object.setObjectName(QString::number(++m_opened));
        test::settleEvents();
    }

private:
    QObject m_object;
    int m_opened = 0;
};

enum class Slot { search, page };

// What a task saw when it woke: whether its token was still live.
struct Trace {
    // In the order in which the tasks woke, which the tests compare as well.
    std::vector<QString> events;
};

// The token and the name are taken by value and live in the coroutine's frame; the gate and the
// trace are references and must still exist when the task wakes.
QCoro::Task<void> waitThenRecord(Gate &gate, CancellationToken token, Trace &trace, QString name)
{
    co_await qCoro(gate.object(), &QObject::objectNameChanged);
    // The token is read after the wait, so the entry tells its state on waking and not at the
    // start.
    trace.events.push_back(
        name + (token.isCancelled() ? QStringLiteral(" cancelled") : QStringLiteral(" live")));
}

// Fails only after the wait, when start() has long returned, so the exception cannot reach the
// caller that way. The int result shows that a task need not return void.
QCoro::Task<int> waitThenThrow(Gate &gate)
{
    co_await qCoro(gate.object(), &QObject::objectNameChanged);
    throw std::runtime_error("server went away");
}

TEST(TaskScope, aNewerTaskOfTheSameSlotCancelsTheOlderAndKeepsItsPlace)
{
    Gate gate;
    Trace trace;
    TaskScope tasks;
    const CancellationToken first = tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("first"));
    });
    const CancellationToken second = tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("second"));
    });
    // The older token is cancelled as soon as start() returns, although its coroutine is still
    // suspended at the gate.
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_EQ(tasks.token(Slot::search), second);

    // One opening wakes both tasks. The cancelled one still runs to its end and leaves its entry.
    gate.open();
    EXPECT_EQ(trace.events, (std::vector<QString>{QStringLiteral("first cancelled"),
                                                  QStringLiteral("second live")}));
    // The older task ended after the newer started; the slot is free only once the newer ends.
    EXPECT_FALSE(tasks.isRunning(Slot::search));
}

TEST(TaskScope, theOlderTaskEndingDoesNotFreeTheNewersSlot)
{
    // Separate gates let the older task end alone while the newer one still waits.
    Gate firstGate;
    Gate secondGate;
    Trace trace;
    TaskScope tasks;
    tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(firstGate, token, trace, QStringLiteral("first"));
    });
    const CancellationToken second = tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(secondGate, token, trace, QStringLiteral("second"));
    });
    // The first task's end must not clear the slot, because the slot now belongs to another token.
    // Clearing it regardless would make the running second task look finished.
    firstGate.open();
    EXPECT_TRUE(tasks.isRunning(Slot::search));
    EXPECT_EQ(tasks.token(Slot::search), second);
    secondGate.open();
    EXPECT_FALSE(tasks.isRunning(Slot::search));
}

TEST(TaskScope, slotsAreIndependentAndCancelFreesOneAtOnce)
{
    Gate gate;
    Trace trace;
    TaskScope tasks;
    const CancellationToken search = tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("search"));
    });
    const CancellationToken page = tasks.start(Slot::page, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("page"));
    });
    // The slot is free at once, before the page task has woken, and the search slot is untouched.
    tasks.cancel(Slot::page);
    EXPECT_TRUE(page.isCancelled());
    EXPECT_FALSE(tasks.isRunning(Slot::page));
    EXPECT_EQ(tasks.token(Slot::page), std::nullopt);
    EXPECT_FALSE(search.isCancelled());
    EXPECT_TRUE(tasks.isRunning(Slot::search));

    // The cancelled page task was still suspended; it wakes here with the other one and records
    // what it sees.
    gate.open();
    EXPECT_EQ(trace.events, (std::vector<QString>{QStringLiteral("search live"),
                                                  QStringLiteral("page cancelled")}));
}

TEST(TaskScope, theOwnersEndCancelsEveryTaskThatStillWaits)
{
    Gate gate;
    Trace trace;
    // Held by pointer so that the test can end the scope while the gate and the trace live on.
    auto tasks = std::make_unique<TaskScope>();
    const CancellationToken search = tasks->start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("search"));
    });
    const CancellationToken page = tasks->start(Slot::page, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("page"));
    });
    tasks.reset();
    EXPECT_TRUE(search.isCancelled());
    EXPECT_TRUE(page.isCancelled());
    // The tasks wake after their scope is gone, see that, and end without touching it.
    gate.open();
    EXPECT_EQ(trace.events, (std::vector<QString>{QStringLiteral("search cancelled"),
                                                  QStringLiteral("page cancelled")}));
}

TEST(TaskScope, aFailedOrFinishedTaskFreesItsSlotAndNothingEscapes)
{
    Gate gate;
    TaskScope tasks;
    // The lambda ignores its token, since only the failure matters here.
    tasks.start(Slot::page, [&](CancellationToken) { return waitThenThrow(gate); });
    EXPECT_TRUE(tasks.isRunning(Slot::page));
    // The coroutine resumes and throws while open() delivers its events; the scope has to absorb
    // the exception and still free the slot.
    EXPECT_NO_THROW(gate.open());
    EXPECT_FALSE(tasks.isRunning(Slot::page));

    // A task that ends before start() returns leaves its slot free.
    tasks.start(Slot::search, [](CancellationToken) -> QCoro::Task<void> { co_return; });
    // The coroutine finishes inside start(), so its end comes before start() returns. Marking the
    // slot as running after that would leave it occupied for good.
    EXPECT_FALSE(tasks.isRunning(Slot::search));
}

// Guards against reentrancy: cancel() runs the callback, which fills the very slot being
// cancelled. If cancel() emptied the slot after the callback, the new task would be lost.
TEST(TaskScope, aCancelCallbackThatStartsTheSlotAgainKeepsTheNewTask)
{
    Gate gate;
    Trace trace;
    TaskScope tasks;
    std::optional<CancellationToken> restarted;
    const CancellationToken first = tasks.start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("first"));
    });
    // Registered on the first token only, so the restarted task's own cancellation would not start
    // yet another one.
    first.onCancel([&] {
        restarted = tasks.start(Slot::search, [&](CancellationToken token) {
            return waitThenRecord(gate, token, trace, QStringLiteral("again"));
        });
    });
    tasks.cancel(Slot::search);
    // Already set when cancel() returns, which shows that the callback ran within that call.
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(tasks.token(Slot::search), restarted);
    EXPECT_FALSE(restarted->isCancelled());
}

// Spawned tasks take no slot: a second one does not cancel the first, and a task started in a slot
// leaves both alone.
TEST(TaskScope, spawnedTasksRunBesideEachOtherUntilTheOwnerEnds)
{
    Gate gate;
    Trace trace;
    auto tasks = std::make_unique<TaskScope>();
    const CancellationToken first = tasks->spawn([&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("first"));
    });
    const CancellationToken second = tasks->spawn([&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("second"));
    });
    tasks->start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("search"));
    });
    EXPECT_FALSE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    gate.open();
    EXPECT_EQ(trace.events,
              (std::vector<QString>{QStringLiteral("first live"), QStringLiteral("second live"),
                                    QStringLiteral("search live")}));

    // The earlier tasks have ended by now, so this one alone is still suspended when the scope
    // goes.
    const CancellationToken waiting = tasks->spawn([&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("waiting"));
    });
    tasks.reset();
    EXPECT_TRUE(waiting.isCancelled());
}

// Releasing differs from cancelling: the slot becomes free, but the task keeps its live token and
// carries on.
TEST(TaskScope, aReleasedSlotIsFreeWhileItsTaskStillRunsAndANewerOneKeepsIt)
{
    Gate gate;
    Trace trace;
    TaskScope tasks;
    const CancellationToken first = tasks.start(Slot::page, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("first"));
    });
    tasks.release(Slot::page, first);
    EXPECT_FALSE(tasks.isRunning(Slot::page));
    EXPECT_FALSE(first.isCancelled());

    // The slot was empty, so this start has no older task to supersede and the first token stays
    // live, as the trace confirms.
    const CancellationToken second = tasks.start(Slot::page, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("second"));
    });
    // The first task's token no longer names the slot's task: releasing it frees nothing.
    tasks.release(Slot::page, first);
    EXPECT_EQ(tasks.token(Slot::page), second);
    gate.open();
    EXPECT_EQ(trace.events,
              (std::vector<QString>{QStringLiteral("first live"), QStringLiteral("second live")}));
    EXPECT_FALSE(tasks.isRunning(Slot::page));
}

// A claim occupies a slot without a coroutine: the caller gets just the token and must release the
// slot itself when its work is over.
TEST(TaskScope, aClaimedSlotTellsTheCurrentClaimFromASupersededOneUntilItIsReleased)
{
    TaskScope tasks;
    const CancellationToken first = tasks.claim(Slot::page);
    EXPECT_TRUE(tasks.isRunning(Slot::page));
    const CancellationToken second = tasks.claim(Slot::page);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_NE(tasks.token(Slot::page), first);
    EXPECT_EQ(tasks.token(Slot::page), second);

    // The superseded claimant ending frees nothing; the current one frees the slot uncancelled.
    tasks.release(Slot::page, first);
    EXPECT_EQ(tasks.token(Slot::page), second);
    // Releasing works because this token is the slot's current one; the same call with the first
    // token changed nothing.
    tasks.release(Slot::page, second);
    EXPECT_FALSE(tasks.isRunning(Slot::page));
    EXPECT_FALSE(second.isCancelled());
}

TEST(TaskScope, aClaimIsCancelledByATaskOfItsSlotByCancelAndByTheOwnersEnd)
{
    Gate gate;
    Trace trace;
    auto tasks = std::make_unique<TaskScope>();
    const CancellationToken claimed = tasks->claim(Slot::search);
    // Starting a task supersedes a claim just as it would an older task.
    const CancellationToken started = tasks->start(Slot::search, [&](CancellationToken token) {
        return waitThenRecord(gate, token, trace, QStringLiteral("search"));
    });
    EXPECT_TRUE(claimed.isCancelled());
    EXPECT_EQ(tasks->token(Slot::search), started);
    // Lets the search task finish, so that from here on only claims are under test.
    gate.open();

    const CancellationToken cancelled = tasks->claim(Slot::page);
    tasks->cancel(Slot::page);
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(tasks->isRunning(Slot::page));

    // A cancelled slot can be claimed again, and the new claim has a fresh token that only the
    // scope's end cancels here.
    const CancellationToken held = tasks->claim(Slot::page);
    tasks.reset();
    EXPECT_TRUE(held.isCancelled());
}

} // namespace
