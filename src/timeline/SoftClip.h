#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace quenla {

// tanh of a single-precision sum, evaluated in double precision and rounded once, so that it is
// at least as exact as the C library's tanhf (within one unit in the last place of the true
// value, and almost always the nearest float) while costing a fraction of it: a mixdown applies
// it to every frame.
inline float softClip(float value)
{
    const double x = value;
    const double a = std::fabs(x);
    if (!(a < 9.5)) // beyond 9.1 every tanh rounds to ±1; NaN passes through
        return std::isnan(value) ? value : std::copysign(1.0f, value);
    double magnitude;
    if (a < 0.125) {
        // The Taylor series: its first left-out term is below 1e-15 of the result here.
        const double s = a * a;
        magnitude =
            a
            * (1.0
               + s * (-1.0 / 3
                      + s * (2.0 / 15
                             + s * (-17.0 / 315
                                    + s * (62.0 / 2835
                                           + s * (-1382.0 / 155925
                                                  + s * (21844.0 / 6081075
                                                         + s * (-929569.0 / 638512875))))))));
    } else {
        // tanh a = 1 − 2 ÷ (e^(2a) + 1), with e^y = 2^k · e^r, |r| ≤ ln 2 ÷ 2.
        constexpr double kLn2High = 0.6931471803691238;
        constexpr double kLn2Low = 1.9082149292705877e-10;
        const double y = 2 * a;
        const double k = std::nearbyint(y * 1.4426950408889634);
        const double r = (y - k * kLn2High) - k * kLn2Low;
        double p = 1.0 / 479001600; // 1/12!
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
        p = p * r + 1.0;
        const double scale = std::bit_cast<double>(uint64_t(int64_t(k) + 1023) << 52);
        magnitude = 1.0 - 2.0 / (p * scale + 1.0);
    }
    return float(std::copysign(magnitude, x));
}

} // namespace quenla
