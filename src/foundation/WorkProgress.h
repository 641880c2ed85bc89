#pragma once

#include "foundation/CancellationToken.h"

#include <memory>

namespace quenla {

// How far a long piece of background work has come, and the way to stop it: the worker reports
// the fraction done and checks for a stop at its checkpoints; the window reads the fraction and
// asks for the stop. Copies share one state; every call is safe from any thread.
class WorkProgress {
public:
    WorkProgress();

    // Clamped to [0, 1]; a fraction below the last one reported is kept back.
    void report(double fraction) const;
    void report(int64_t done, int64_t total) const;
    double fraction() const;

    const CancellationToken &cancellation() const { return m_cancellation; }
    void cancel() const { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    // Throws CancellationError once cancel() has been called.
    void throwIfCancelled() const { m_cancellation.throwIfCancelled(); }

private:
    struct State;
    std::shared_ptr<State> m_state;
    CancellationToken m_cancellation;
};

} // namespace quenla
