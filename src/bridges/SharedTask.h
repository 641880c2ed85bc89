#pragma once

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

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

} // namespace quenla
