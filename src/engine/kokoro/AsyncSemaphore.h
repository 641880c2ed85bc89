#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>

namespace quenla {

// A counting semaphore for coroutines on the main thread. Waiters are served one after another
// in arrival order, like waits queued on one serial queue: only the first waiter in line has its
// deadline running, so a waiter's time-out starts when the one before it got the semaphore or
// gave up.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(int value = 1);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    // True once acquired; false when the deadline passed first.
    QCoro::Task<bool> acquire(std::chrono::milliseconds timeout);
    void release();

    int available() const { return m_value; }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    struct Waiter;
    void startHead();
    void onHeadTimedOut();

    int m_value;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
    QTimer m_deadline;
};

} // namespace quenla
