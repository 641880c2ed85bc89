#pragma once

#include <cstdint>

namespace quenla::bench {

// A fixed linear congruential generator, so a benchmark's text is the same on every machine and
// standard library.
class Sequence {
public:
    explicit Sequence(uint64_t seed)
        : m_state(seed)
    {
    }

    // A number in [0, bound).
    int next(int bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((m_state >> 33) % static_cast<uint64_t>(bound));
    }

private:
    uint64_t m_state;
};

} // namespace quenla::bench
