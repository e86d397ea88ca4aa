// The move's paired sines: eng::SinCos's bits for both angles, on the four-lane form (out of line and
// inline) where the processor has it, and where it falls back to two calls (tiny, beyond pi/4, not
// finite).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "platform/core/MathUtil.h"
#include "race/TurnSines.h"

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float FromBits(uint32_t u) {
    return std::bit_cast<float>(u);
}

// A heading in degrees as the move turns it into the two angles.
void ExpectSame(float degrees, int& bad) {
    const float a = degrees * eng::Mathf::Deg2Rad;
    const float size = std::fabs(degrees) * eng::Mathf::Deg2Rad, half = a * 0.5f;
    float s, c, sh, ch;
    eng::SinCos(size, s, c);
    eng::SinCos(half, sh, ch);
    // Out of line, and inline as a caller compiled for the wide registers takes it.
    for (const race::TurnSines& t : {race::TurnSinesOf(size, half), race::TurnSinesWide(size, half)}) {
        if (Bits(t.sinA) != Bits(s) || Bits(t.cosA) != Bits(c) || Bits(t.sinHalf) != Bits(sh) ||
            Bits(t.cosHalf) != Bits(ch)) {
            if (bad++ < 10) ADD_FAILURE() << std::hexfloat << "heading " << degrees;
        }
    }
}

TEST(TurnSines, GiveTheSinesOfBothAnglesBitForBit) {
    // Without the processor's fused steps only the fallback runs, which is eng::SinCos itself.
    if (!race::detail::kPairedSines) GTEST_SKIP() << "no four-lane form on this processor";
    int bad = 0;
    // Every 509th float of the headings up to 90 degrees either way (beyond pi/4 the fallback is
    // taken), and the edges of the ranges.
    for (uint32_t u = 0; u <= Bits(90.0f); u += 509) {
        ExpectSame(FromBits(u), bad);
        ExpectSame(-FromBits(u), bad);
    }
    for (float d : {0.0f, -0.0f, FLT_TRUE_MIN, 0.0281f, 0.0282f, 45.0f, std::nextafter(45.0f, 0.0f),
                    std::nextafter(45.0f, 90.0f), 33.75f, -33.75f, 1e30f, INFINITY, -INFINITY, NAN})
        ExpectSame(d, bad);
    EXPECT_EQ(bad, 0);
}

}  // namespace
