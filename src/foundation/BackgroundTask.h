#pragma once

#include "foundation/QuenlaError.h"
#include "foundation/BackgroundPool.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quenla {

namespace background_detail {

template <class Result> struct Outcome {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    std::exception_ptr error;
};

// Not a coroutine: the work is moved into the pool's task here, outside any coroutine frame.
template <class Work> QFuture<Outcome<std::invoke_result_t<Work>>> start(Work work)
{
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run(&backgroundPool(), [work = std::move(work)]() mutable {
        Outcome<Result> result;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                result.value = true;
            } else {
                result.value.emplace(work());
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

template <class Result> QCoro::Task<Result> await(QFuture<Outcome<Result>> future)
{
    Outcome<Result> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}

} // namespace background_detail

// Runs `work` on the program's background pool and awaits it. Whatever `work` throws is rethrown to
// the awaiting coroutine as the same exception (QtConcurrent alone would wrap it in
// QUnhandledException).
template <class Work> QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work)
{
    return background_detail::await(background_detail::start(std::move(work)));
}

// Runs `work` on the program's background pool with nobody awaiting it: clean-ups whose result no
// caller needs. What `work` throws is logged under `category` as "<what> failed: <reason>" instead
// of vanishing in a future nobody reads. `what` must outlive the work (a literal).
template <class Work>
void runDetachedInBackground(const QLoggingCategory &category, const char *what, Work work)
{
    (void)QtConcurrent::run(&backgroundPool(), [&category, what, work = std::move(work)]() mutable {
        try {
            work();
        } catch (const std::exception &error) {
            qCWarning(category, "%s failed: %s", what, qPrintable(userFacingDescription(error)));
        } catch (...) {
            qCWarning(category, "%s failed", what);
        }
    });
}

} // namespace quenla
