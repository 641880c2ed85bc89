#pragma once

// Benchmarks that time each step themselves report the median and the 95th percentile of their
// samples in milliseconds, beside Google Benchmark's own mean.
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace quenla::bench {

inline void report(benchmark::State &state, std::vector<double> &samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return;
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// Runs `work` once and adds the milliseconds it took to `samples`.
template <typename Work> void timeOnce(std::vector<double> &samples, Work &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    samples.push_back(double(clock.nsecsElapsed()) / 1e6);
}

} // namespace quenla::bench
