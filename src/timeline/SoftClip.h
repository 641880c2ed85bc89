#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quenla {

// tanh of a single-precision sum, evaluated in double precision and rounded once, so that it is
// at least as exact as the C library's tanhf (within one unit in the last place of the true
// value, and almost always the nearest float) while costing a fraction of it: a mixdown applies
// it to every frame. Written without branches, so that the loop over a chunk vectorises where
// floating-point comparisons are known not to trap (-fno-trapping-math).
inline float softClip(float value)
{
    const double x = value;
    // Beyond 9.1 every tanh rounds to ±1, so larger magnitudes are held at 9.5. NaN stays NaN:
    // the comparison is false for it.
    double a = std::fabs(x);
    a = 9.5 < a ? 9.5 : a;
    // tanh a = m ÷ (m + 2) with m = e^(2a) − 1, and e^y = 2^k · e^r, |r| ≤ ln 2 ÷ 2. Taking m as
    // 2^k · (e^r − 1) + (2^k − 1) keeps its full relative precision when a is tiny (k = 0).
    constexpr double kInverseLn2 = 1.4426950408889634;
    constexpr double kLn2High = 0.6931471803691238;
    constexpr double kLn2Low = 1.9082149292705877e-10;
    constexpr double kRoundingShift = 6755399441055744.0; // 1.5 × 2^52
    const double y = 2 * a;
    const double shifted = y * kInverseLn2 + kRoundingShift;
    const double k = shifted - kRoundingShift; // y ÷ ln 2 rounded to the nearest integer
    const double r = (y - k * kLn2High) - k * kLn2Low;
    // e^r − 1 by its series to r^13 ÷ 13!: below 1e-15 of the value for |r| ≤ 0.35.
    double p = 1.0 / 6227020800;
    p = p * r + 1.0 / 479001600;
    p = p * r + 1.0 / 39916800;
    p = p * r + 1.0 / 3628800;
    p = p * r + 1.0 / 362880;
    p = p * r + 1.0 / 40320;
    p = p * r + 1.0 / 5040;
    p = p * r + 1.0 / 720;
    p = p * r + 1.0 / 120;
    p = p * r + 1.0 / 24;
    p = p * r + 1.0 / 6;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r;
    // The low bits of `shifted` hold k: move them into the exponent field of 2^k.
    const uint64_t kBits = std::bit_cast<uint64_t>(shifted);
    const double scale = std::bit_cast<double>((kBits << 52) + (uint64_t(1023) << 52));
    const double m = scale * p + (scale - 1.0);
    return float(std::copysign(m / (m + 2.0), x));
}

inline void softClip(float *values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = softClip(values[i]);
}

} // namespace quenla
