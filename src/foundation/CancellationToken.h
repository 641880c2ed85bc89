#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quenla {

// A shared, thread-safe cancellation flag. Copies share one state; work checks it at its
// checkpoints with throwIfCancelled(). A default-constructed token is live and can be cancelled.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled (at once, on the calling thread, when it
    // already is). Callbacks run on the thread that calls cancel(). Returns an id for removal.
    int onCancel(std::function<void()> callback) const;
    void removeCallback(int id) const;

    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quenla
