#pragma once

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// Starts `work` at once and gives a future that any number of callers can await; the work's
// error reaches every one of them. `onFinished` runs once the outcome is stored.
template <class T>
QFuture<T> startSharedTask(std::function<QCoro::Task<T>()> work,
                           std::function<void()> onFinished = {})
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    auto runner = [](std::shared_ptr<QPromise<T>> promise, std::function<QCoro::Task<T>()> work,
                     std::function<void()> onFinished) -> QCoro::Task<void> {
        try {
            auto task = work();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                T value = co_await std::move(task);
                promise->addResult(std::move(value));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        if (onFinished)
            onFinished();
        promise->finish();
    };
    runner(promise, std::move(work), std::move(onFinished));
    return future;
}

// One run of work that any number of callers share while it lasts, held by the run's owner as a
// member: the first caller starts it, those who come before it ends join it, and its outcome,
// value or error, reaches every one of them; a caller after its end starts a new run. The run's
// end frees the slot through a state of the slot's own, so nothing links the callers, or the
// run's end, to the owner: the owner may go first.
template <class T> class SharedTask {
public:
    SharedTask()
        : m_state(std::make_shared<State>())
    {
    }
    SharedTask(const SharedTask &) = delete;
    SharedTask &operator=(const SharedTask &) = delete;

    // The run under way, if one is.
    std::optional<QFuture<T>> running() const { return m_state->running; }

    // The run under way, or a new one of `work`.
    QFuture<T> join(std::function<QCoro::Task<T>()> work)
    {
        if (m_state->running)
            return *m_state->running;
        return start(std::move(work));
    }

    // A new run of `work`, for a caller that has seen none is under way and must prepare what
    // only the first caller prepares.
    QFuture<T> start(std::function<QCoro::Task<T>()> work)
    {
        Q_ASSERT(!m_state->running);
        std::weak_ptr<State> state = m_state;
        QFuture<T> future = startSharedTask<T>(std::move(work), [state] {
            if (const std::shared_ptr<State> alive = state.lock())
                alive->running.reset();
        });
        // Work that ended before its first suspension has freed the slot already.
        if (!future.isFinished())
            m_state->running = future;
        return future;
    }

private:
    struct State {
        std::optional<QFuture<T>> running;
    };
    std::shared_ptr<State> m_state;
};

} // namespace quenla
