/*
 * Keeps a flag and its callbacks in one state shared by all copies of a token. Cancelling and
 * registering take the same lock, so a callback is either collected by cancel() or run at once by
 * onCancel(). Both run callbacks after releasing the lock, so a callback may use the token itself.
 */
#include "foundation/CancellationToken.h"

#include "foundation/QuenlaError.h"

#include <atomic>
#include <map>
#include <mutex>

namespace quenla {

struct CancellationToken::State {
    std::atomic_bool cancelled{false};
    std::mutex mutex;
    int nextId = 1;
    std::map<int, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    std::map<int, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        // Only the first cancel() gets past this; later ones return without waiting for the
        // callbacks.
        if (m_state->cancelled.exchange(true))
            return;
        callbacks.swap(m_state->callbacks);
    }
    for (auto &[id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

int CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCallback(int id) const
{
    std::lock_guard lock(m_state->mutex);
    // A callback that cancel() has already collected still runs.
    m_state->callbacks.erase(id);
}

} // namespace quenla
