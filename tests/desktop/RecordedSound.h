#pragma once

// Reading what the test desktop's sink recorded: 5 ms windows, each sounding or silent.
#include "support/TestDesktop.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenla::test {

inline constexpr int kRecordingRate = TestDesktop::recordingRate;
// A 5 ms window is silent when it peaks below this, in a recording and in a mix alike.
inline constexpr float kSilence = 0.01f;
inline constexpr qsizetype kWindow = kRecordingRate / 200;

inline qsizetype samplesFor(double seconds)
{
    return qsizetype(std::llround(seconds * kRecordingRate));
}

inline double msFor(qsizetype samples)
{
    return double(samples) * 1000.0 / kRecordingRate;
}

// For each 5 ms window of samples[from, to): whether it is silent.
inline std::vector<bool> silentWindows(const std::vector<float> &samples, qsizetype from,
                                       qsizetype to)
{
    std::vector<bool> silent;
    to = std::min<qsizetype>(to, qsizetype(samples.size()));
    for (qsizetype at = std::max<qsizetype>(from, 0); at + kWindow <= to; at += kWindow) {
        float peak = 0;
        for (qsizetype i = at; i < at + kWindow; ++i)
            peak = std::max(peak, std::abs(samples[size_t(i)]));
        silent.push_back(peak < kSilence);
    }
    return silent;
}

// The longest run of silent windows, in samples; `cyclic` joins the end to the start, as a loop
// plays its end into its start.
inline qsizetype longestSilence(const std::vector<bool> &silent, bool cyclic = false)
{
    const size_t count = silent.size();
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < (cyclic ? 2 * count : count); ++i) {
        run = silent[i % count] ? run + 1 : 0;
        longest = std::max(longest, std::min(run, count));
    }
    return qsizetype(longest) * kWindow;
}

} // namespace quenla::test
