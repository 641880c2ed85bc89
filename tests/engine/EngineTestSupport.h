#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <exception>
#include <vector>
#include <optional>

namespace quenla::test {

// Runs `task` to its end in a nested event loop and returns its result or rethrows its error
// (QCoro::waitFor never returns when the task throws).
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

inline double rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

} // namespace quenla::test
