/*
 * Checks that ChunkedAudio returns its chunks and silences as one run of samples, in the order
 * they were added, and is empty and reusable after each join.
 */
#include "engine/ChunkedAudio.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quenla;

namespace {

std::vector<float> ramp(size_t count, float start)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

} // namespace

TEST(ChunkedAudio, joinsChunksAndSilenceInOrderAndEmptiesItself)
{
    ChunkedAudio audio;
    EXPECT_TRUE(audio.join().empty());
    audio.append(ramp(3, 1));
    audio.appendSilence(2);
    // An empty chunk and a silence of zero length add nothing, so the total is 3 + 2 + 2 + 1 = 8.
    audio.append({});
    audio.appendSilence(0);
    audio.append(ramp(2, 10));
    audio.appendSilence(1);
    EXPECT_EQ(audio.size(), 8u);
    EXPECT_EQ(audio.join(), (std::vector<float>{1, 2, 3, 0, 0, 10, 11, 0}));
    EXPECT_TRUE(audio.isEmpty());
    EXPECT_TRUE(audio.join().empty());

    // A lone chunk is handed over as it is, not copied; silence alone is zeros.
    std::vector<float> single = ramp(4, 0);
    // The address is taken before the move, since single may not be relied on afterwards.
    const float *block = single.data();
    audio.append(std::move(single));
    const std::vector<float> joined = audio.join();
    EXPECT_EQ(joined.data(), block);
    EXPECT_EQ(joined, ramp(4, 0));
    audio.appendSilence(3);
    EXPECT_EQ(audio.join(), std::vector<float>(3, 0.0f));
}
