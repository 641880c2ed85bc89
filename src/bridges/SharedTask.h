#pragma once

#include <QFuture>
#include <QPointer>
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

// The task kept in `owner->*slot` while it runs, or a new one started from `work` and kept there
// until it ends: concurrent callers share one run.
template <class T, class Owner>
QFuture<T> joinSharedTask(Owner *owner, std::optional<QFuture<T>> Owner::*slot,
                          std::function<QCoro::Task<T>()> work)
{
    if (owner->*slot)
        return *(owner->*slot);
    QPointer<Owner> self(owner);
    std::function<void()> done = [self, slot] {
        if (self)
            ((*self).*slot).reset();
    };
    QFuture<T> future = startSharedTask<T>(std::move(work), std::move(done));
    if (!future.isFinished())
        owner->*slot = future;
    return future;
}

} // namespace quenla
