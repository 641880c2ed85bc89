/*
 * Hands out permits from a count; when none is free, the caller is parked on a promise that a
 * release settles with true, and the one shared timer or the destructor with false.
 */
#include "engine/kokoro/AsyncSemaphore.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace quenla {

struct AsyncSemaphore::Waiter {
    QPromise<bool> promise;
    std::chrono::milliseconds timeout{0};

    void resolve(bool acquired)
    {
        promise.addResult(acquired);
        promise.finish();
    }
};

AsyncSemaphore::AsyncSemaphore(int value)
    : m_value(value)
{
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, [this] { onHeadTimedOut(); });
}

AsyncSemaphore::~AsyncSemaphore()
{
    for (const auto &waiter : m_waiters)
        waiter->resolve(false);
}

QCoro::Task<bool> AsyncSemaphore::acquire(std::chrono::milliseconds timeout)
{
    if (m_value > 0 && m_waiters.empty()) {
        --m_value;
        co_return true;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->timeout = timeout;
    waiter->promise.start();
    QFuture<bool> granted = waiter->promise.future();
    m_waiters.push_back(waiter);
    // A later arrival leaves the timer alone, since starting it again would extend the deadline
    // already running for the head.
    if (m_waiters.size() == 1)
        startHead();
    co_return co_await granted;
}

void AsyncSemaphore::release()
{
    if (m_waiters.empty()) {
        ++m_value;
        return;
    }
    // The permit passes straight to the first waiter.
    m_deadline.stop();
    const auto head = m_waiters.front();
    m_waiters.pop_front();
    head->resolve(true);
    startHead();
}

void AsyncSemaphore::startHead()
{
    if (!m_waiters.empty())
        m_deadline.start(m_waiters.front()->timeout);
}

void AsyncSemaphore::onHeadTimedOut()
{
    if (m_waiters.empty())
        return;
    const auto head = m_waiters.front();
    m_waiters.pop_front();
    // The waiter never held a permit, so the count stays unchanged.
    head->resolve(false);
    // With waits of 100 ms and 50 ms queued together and no release, the first gives up at 100 ms,
    // the second at 150 ms.
    startHead();
}

} // namespace quenla
