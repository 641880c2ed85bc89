#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <optional>

namespace quenla {

// Waits for the first of several signals, or for a timeout, and tells which came.
//
//     SignalRace race(500ms);
//     race.on(process, &QProcess::finished, 1);
//     const std::optional<int> outcome = co_await race;   // nothing: the timeout came first
//
// QCoro's timed signal wait hands the signal over through a queued call that outlives the wait:
// when the timeout comes between the signal and that call, the call runs later on the finished
// wait's freed memory. Here every connection is direct and ends on a context object that the race
// owns, so nothing can reach a race that has ended; the waiting coroutine is resumed once, from the
// event loop, never from inside the signal's emitter.
//
// A local of the waiting coroutine, awaited once, in the thread of the objects it watches.
class SignalRace {
public:
    // A negative timeout waits for a signal alone.
    explicit SignalRace(std::chrono::milliseconds timeout);
    ~SignalRace();

    SignalRace(const SignalRace &) = delete;
    SignalRace &operator=(const SignalRace &) = delete;

    // Ends the race with `outcome` when `object` sends `signal` (its arguments are ignored). Watch
    // before doing what sends the signal: a signal sent before the co_await ends the race at once.
    template <class Object, class Signal> void on(const Object *object, Signal signal, int outcome)
    {
        // Signals after the first find a settled race; the connections end with the race.
        QObject::connect(
            object, signal, &m_context, [this, outcome] { settle(outcome); }, Qt::DirectConnection);
    }

    // The same for a signal reached by its name, spelled as SIGNAL() spells it: for a class of a
    // library the program loads on first use, whose meta-object it may not name (NamedSignals.h).
    void onNamed(QObject *object, const char *signal, int outcome);

    bool settled() const { return m_settled; }

    // The outcome: the signal's, or nothing when the timeout came first.
    auto operator co_await() { return Awaiter{this}; }

private:
    // Copied by value into the coroutine; the race stays where it is.
    struct Awaiter {
        SignalRace *race;
        bool await_ready() const noexcept { return race->m_settled; }
        void await_suspend(std::coroutine_handle<> waiting) { race->suspend(waiting); }
        std::optional<int> await_resume() const { return race->m_outcome; }
    };

    void suspend(std::coroutine_handle<> waiting);
    void settle(std::optional<int> outcome);

    QObject m_context;
    QTimer m_timer;
    std::chrono::milliseconds m_timeout;
    std::coroutine_handle<> m_waiting;
    std::optional<int> m_outcome;
    bool m_settled = false;
};

// Starts `process` and tells whether it runs: false at once when it cannot start, or when it has
// not started within `timeout`.
QCoro::Task<bool> startProcess(QProcess &process, QIODevice::OpenMode mode,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until `process` has ended, at most `timeout` (negative: without a limit); true when it has
// ended, also when it had before the call. The process may be deleted meanwhile: the wait then ends
// with false.
QCoro::Task<bool> waitForProcessEnd(QProcess &process, std::chrono::milliseconds timeout);

} // namespace quenla
