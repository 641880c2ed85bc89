/*
 * Keeps one progress fraction that only rises, shared by all copies and updated without a lock.
 */
#include "foundation/WorkProgress.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quenla {

struct WorkProgress::State {
    std::atomic<double> fraction{0};
};

WorkProgress::WorkProgress()
    : m_state(std::make_shared<State>())
{
}

void WorkProgress::report(double fraction) const
{
    if (std::isnan(fraction))
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    double current = m_state->fraction.load();
    // A failed exchange reloads `current`, so the loop ends once this value is stored or another
    // thread has reported at least as much.
    while (clamped > current && !m_state->fraction.compare_exchange_weak(current, clamped)) {
    }
}

void WorkProgress::report(int64_t done, int64_t total) const
{
    // A total of zero or less counts as finished.
    report(total > 0 ? double(done) / double(total) : 1.0);
}

double WorkProgress::fraction() const
{
    return m_state->fraction.load();
}

} // namespace quenla
