// The race's own sine, cosine and arc cosine: the C library's bits, on both the fused and the portable
// path, over the angles the race uses and the edges of each range.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/Trig.h"

using namespace eng;

namespace {

// Called through pointers so that the compiler neither folds nor merges them.
float (*volatile libSin)(float) = static_cast<float (*)(float)>(std::sin);
float (*volatile libCos)(float) = static_cast<float (*)(float)>(std::cos);
float (*volatile libAcos)(float) = static_cast<float (*)(float)>(std::acos);

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t u) { return std::bit_cast<float>(u); }

std::vector<float> Samples() {
    std::vector<float> xs;
    auto both = [&](float x) {
        xs.push_back(x);
        xs.push_back(-x);
    };
    // Every 509th float of |x| < 2, the race's turns and headings.
    for (uint32_t u = 0; u < Bits(2.0f); u += 509) both(FromBits(u));
    // Every float near the multiples of pi/4, where the reduction and the quadrant change.
    for (int k = 1; k <= 200; ++k) {
        const uint32_t c = Bits(static_cast<float>(k * 0.78539816339744830962));
        for (uint32_t u = c - 300; u <= c + 300; ++u) both(FromBits(u));
    }
    // A spread over all finite floats, large angles included.
    for (uint32_t u = 0; u < Bits(FLT_MAX); u += 4099) both(FromBits(u));
    for (float x : {0.0f, FLT_TRUE_MIN, FLT_MIN, 0x1p-12f, std::nextafter(0x1p-12f, 0.0f), 0.78539816f,
                    std::nextafter(0.78539816f, 0.0f), 120.0f, std::nextafter(120.0f, 0.0f), 1e30f, FLT_MAX,
                    INFINITY, NAN})
        both(x);
    return xs;
}

template <class Ops>
int CountMismatches(const std::vector<float>& xs, int report) {
    int bad = 0;
    for (float x : xs) {
        const float s = libSin(x), c = libCos(x);
        const auto [ss, cc] = trig::SinCos<Ops>(x);
        if (Bits(ss) != Bits(s) || Bits(cc) != Bits(c)) {
            if (bad++ < report)
                ADD_FAILURE() << std::hexfloat << "x=" << x << " sin " << s << " got " << ss << " cos " << c
                              << " got " << cc;
        }
    }
    return bad;
}

TEST(TrigTest, GivesTheLibrarysBitsOnBothPaths) {
    // Without FMA the library takes another path with other bits; ours keep the fused ones.
    if (!trig::cpuHasFma) GTEST_SKIP() << "the library's bits here come from its non-FMA code";
    const std::vector<float> xs = Samples();
    ASSERT_GT(xs.size(), 2'000'000u);
    EXPECT_EQ(CountMismatches<trig::FusedOps>(xs, 10), 0);
    EXPECT_EQ(CountMismatches<trig::PortableOps>(xs, 10), 0);
}

TEST(TrigTest, PortablePathKeepsTheFusedBitsOnAnyMachine) {
    // The library's results on an FMA machine, one per range and quadrant, and angles where rounding
    // each product apart would change the last bit.
    struct Case {
        float x, sin, cos;
    } cases[] = {
        {0x1p-13f, 0x1p-13f, 1.0f},
        {-0x1p-12f, -0x1p-12f, 1.0f},
        {0.5f, 0x1.eaee88p-2f, 0x1.c1528p-1f},
        {1.0f, 0x1.aed548p-1f, 0x1.14a28p-1f},
        {2.5f, 0x1.326afp-1f, -0x1.9a2f7ep-1f},
        {-4.0f, 0x1.837b9ep-1f, -0x1.4eaa6p-1f},
        {100.0f, -0x1.03425cp-1f, 0x1.b981dcp-1f},
        {0x1.93e594p+99f, -0x1.95136p-1f, -0x1.392444p-1f},
        {-FLT_MAX, 0x1.0b3366p-1f, 0x1.b4bf2cp-1f},
        {0x1.1475b6p+4f, -1.0f, -0x1.69eeep-16f},
        {0x1.ab6152p+5f, -0x1.fa1152p-7f, -0x1.fff05ep-1f},
        {0x1.46ba88p+6f, 0x1.897112p-11f, 0x1.fffff6p-1f},
    };
    for (const Case& c : cases) {
        const auto [s, co] = trig::SinCosPortable(c.x);
        EXPECT_EQ(Bits(s), Bits(c.sin)) << std::hexfloat << c.x;
        EXPECT_EQ(Bits(co), Bits(c.cos)) << std::hexfloat << c.x;
        EXPECT_EQ(Bits(Sin(c.x)), Bits(c.sin)) << std::hexfloat << c.x;
        EXPECT_EQ(Bits(Cos(c.x)), Bits(c.cos)) << std::hexfloat << c.x;
    }
    EXPECT_EQ(Bits(Sin(-0.0f)), Bits(-0.0f));
    EXPECT_TRUE(std::isnan(Sin(INFINITY)) && std::isnan(Cos(-INFINITY)) && std::isnan(Sin(NAN)));
}

TEST(TrigTest, ArcCosineGivesTheLibrarysBits) {
    // Every 509th float of [-1, 1] (the race's cosines lie in [0.92, 1]), each range's edges, and
    // what lies outside.
    std::vector<float> xs;
    for (uint32_t u = 0; u <= Bits(1.0f); u += 509) {
        xs.push_back(FromBits(u));
        xs.push_back(-FromBits(u));
    }
    for (float x : {1.0f, -1.0f, 0.5f, -0.5f, std::nextafter(0.5f, 0.0f), 0x1p-26f, std::nextafter(0x1p-26f, 1.0f),
                    0.92f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), -0.0f, INFINITY, NAN})
        xs.push_back(x);
    int bad = 0;
    for (float x : xs) {
        const float want = libAcos(x), got = Acos(x);
        if (Bits(got) != Bits(want) && bad++ < 10)
            ADD_FAILURE() << std::hexfloat << "x=" << x << " acos " << want << " got " << got;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
