/*
 * Checks conversion between 16-bit and 32-bit floats, first over all 65536 half patterns, then on
 * chosen rounding cases. The exhaustive test converts with and without the portable path forced
 * and compares both results.
 */
#include "Inference/Half.h"

#include "Inference/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace kelvo;

TEST(Half, EveryHalfRoundTripsAndBothPathsAgree) {
    std::vector<uint16_t> all(65536);
    for (uint32_t i = 0; i < 65536; ++i)
        all[i] = static_cast<uint16_t>(i);
    std::vector<float> fast(65536), portable(65536);
    half::toFloat(all.data(), fast.data(), all.size());
    CpuFeatures::forcePortable(true);
    half::toFloat(all.data(), portable.data(), all.size());
    std::vector<uint16_t> back(65536), backFast(65536);
    half::fromFloat(portable.data(), back.data(), back.size());
    // The override outlasts the calls, so it is lifted before the second conversion back.
    CpuFeatures::forcePortable(false);
    half::fromFloat(portable.data(), backFast.data(), backFast.size());
    for (uint32_t i = 0; i < 65536; ++i) {
        // NaN compares unequal to itself, so only its being NaN is checked, not its bits.
        if (std::isnan(portable[i])) {
            ASSERT_TRUE(std::isnan(fast[i])) << i;
            continue;
        }
        // Comparing bytes tells -0 from +0, which == would not.
        ASSERT_EQ(std::memcmp(&fast[i], &portable[i], 4), 0) << i;
        ASSERT_EQ(back[i], i) << i;
        ASSERT_EQ(backFast[i], i) << i;
    }
}

TEST(Half, RoundsToNearestEvenAndSaturatesToInfinity) {
    // Near the top of the range halves are 32 apart: 65519 falls back to 65504, but 65520 is
    // midway to 65536 and becomes infinity.
    const struct {
        float in;
        uint16_t out;
    } cases[] = {
        {1.0f, 0x3c00},
        {1.0f + 1.0f / 2048.0f, 0x3c00}, // exactly halfway: to even (down)
        {1.0f + 3.0f / 2048.0f, 0x3c02}, // halfway: to even (up)
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00}, // rounds beyond the largest half
        {-std::numeric_limits<float>::infinity(), 0xfc00},
        {5.9604644775390625e-8f, 0x0001}, // smallest subnormal
        {2.98e-8f, 0x0000},               // below half of it
        {6.1035156e-5f, 0x0400},          // smallest normal
        {-0.0f, 0x8000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(half::fromFloat(c.in), c.out) << c.in;
        uint16_t fast = 0;
        half::fromFloat(&c.in, &fast, 1);
        EXPECT_EQ(fast, c.out) << c.in;
    }
}
