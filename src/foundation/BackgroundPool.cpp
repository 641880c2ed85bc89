#include "foundation/BackgroundPool.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>

namespace quenla {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool &backgroundPool()
{
    // As with Qt's global pool, the tasks still running are waited for when the application
    // object goes, before the program's statics do.
    static const bool waitedForWithTheApplication = [] {
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                if (!pool.isDestroyed())
                    pool()->waitForDone();
            });
        }
        return true;
    }();
    Q_UNUSED(waitedForWithTheApplication);
    return *pool();
}

void forEachInParallel(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::atomic<std::size_t> next = 0;
    QSemaphore finished;
    QMutex failureLock;
    std::exception_ptr failure;
    const auto drain = [&] {
        try {
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            // The others stop taking items; the caller hears of the first failure.
            next = count;
            const QMutexLocker locker(&failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Only threads that are free now help: waiting for a busy pool would make the caller wait
    // behind its tasks, while the caller can do every item itself.
    QThreadPool &pool = backgroundPool();
    const std::size_t wanted = std::min<std::size_t>(
        count > 0 ? count - 1 : 0, std::size_t(std::max(0, pool.maxThreadCount())));
    int helpers = 0;
    while (std::size_t(helpers) < wanted && pool.tryStart([&] {
        drain();
        finished.release();
    }))
        ++helpers;
    drain();
    finished.acquire(helpers);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quenla
