// The two sines a move needs from its heading a (radians): those of its size |a|, for the advance,
// and those of half of it, for the turn about the road's up axis; each as eng::SinCos gives it.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/core/Trig.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <xmmintrin.h>
#endif

namespace race {

struct TurnSines {
    float sinA, cosA;        // of |a|
    float sinHalf, cosHalf;  // of a / 2
};

namespace detail {
// Whether the four-lane form may run: the processor fuses and has the wide registers.
extern const bool kPairedSines;
#if defined(__x86_64__) && defined(__GNUC__)
// For both in the sine's first range and neither tiny: one pass over four lanes (sine and cosine of
// size, then of half), each lane taking the steps of eng::trig::SinCosPoly.
__m128 PairedSines(float size, float half);
#endif
}  // namespace detail

// size is |a| and half is a * 0.5f, so |half| <= size: mostly both lie in the sine's first range
// and neither is tiny, which one test tells for both.
inline TurnSines TurnSinesOf(float size, float half) {
    using namespace eng::trig;
#if defined(__x86_64__) && defined(__GNUC__)
    if (detail::kPairedSines && Top12(std::bit_cast<uint32_t>(size)) < kTopQuarterPi &&
        Top12(std::bit_cast<uint32_t>(half)) >= kTopTiny) [[likely]] {
        const __m128 r = detail::PairedSines(size, half);
        return {r[0], r[1], r[2], r[3]};
    }
#endif
    TurnSines t;
    eng::SinCos(half, t.sinHalf, t.cosHalf);
    eng::SinCos(size, t.sinA, t.cosA);
    return t;
}

}  // namespace race
