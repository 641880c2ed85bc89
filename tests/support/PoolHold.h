#pragma once

#include "foundation/BackgroundPool.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace quenla::test {

// Keeps every thread of the program's background pool busy until it goes out of scope, so that
// work started meanwhile waits in the queue instead of finishing at once: on a loaded machine a
// background step can otherwise be done before its caller first waits on it, and the caller's
// whole operation ends inside the call that started it.
class PoolHold {
public:
    PoolHold()
        : m_threads(backgroundPool().maxThreadCount())
        , m_gates(std::make_shared<Gates>())
    {
        // The tasks share the gates, so that a task still leaving its wait never reads freed
        // memory.
        for (int i = 0; i < m_threads; ++i)
            backgroundPool().start([gates = m_gates] {
                gates->started.release();
                gates->release.acquire();
                gates->left.release();
            });
        m_gates->started.acquire(m_threads);
    }
    ~PoolHold()
    {
        m_gates->release.release(m_threads);
        m_gates->left.acquire(m_threads);
    }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

private:
    struct Gates {
        QSemaphore started;
        QSemaphore release;
        QSemaphore left;
    };
    int m_threads;
    std::shared_ptr<Gates> m_gates;
};

} // namespace quenla::test
