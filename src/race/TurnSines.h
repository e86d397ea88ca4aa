// The two sines a move needs from its heading a (radians): those of its size |a|, for the advance,
// and those of half of it, for the turn about the road's up axis; each as eng::SinCos gives it.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/core/Trig.h"

// The four-lane form needs GCC's per-function targets and its vector extensions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRUPPETTO_PAIRED_SINES 1
#include <immintrin.h>
#endif

namespace race {

struct TurnSines {
    float sinA, cosA;        // of |a|
    float sinHalf, cosHalf;  // of a / 2
};

namespace detail {
// Whether the four-lane form may run: the processor fuses and has the wide registers.
extern const bool kPairedSines;

// size is |a| and half is a * 0.5f, so |half| <= size: mostly both lie in the sine's first range
// and neither is tiny, which one test tells for both.
inline bool Paired(float size, float half) {
    using namespace eng::trig;
    return kPairedSines && Top12(std::bit_cast<uint32_t>(size)) < kTopQuarterPi &&
           Top12(std::bit_cast<uint32_t>(half)) >= kTopTiny;
}
inline TurnSines TwoCalls(float size, float half) {
    TurnSines t;
    eng::SinCos(half, t.sinHalf, t.cosHalf);
    eng::SinCos(size, t.sinA, t.cosA);
    return t;
}

#if defined(GRUPPETTO_PAIRED_SINES)
// The four-lane form out of line, for callers compiled for the baseline processor.
__m128 PairedSines(float size, float half);

#pragma GCC push_options
#pragma GCC target("avx")
// a*b + c rounded once. The target leaves fusing out, so the compiler fuses nothing on its own.
inline __m256d Mad(__m256d a, __m256d b, __m256d c) {
    __asm__("vfmadd231pd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "xm"(b));
    return c;
}
// eng::trig::SinCosPoly's first-quadrant tables twice over, lanes sine, cosine, sine, cosine.
struct alignas(32) Lanes4 {
    double v[4];
};
inline constexpr const eng::trig::Poly& kPoly0 = eng::trig::kPoly[0];
inline constexpr Lanes4 kS1C2{{kPoly0.s1c2[0], kPoly0.s1c2[1], kPoly0.s1c2[0], kPoly0.s1c2[1]}};
inline constexpr Lanes4 kS2C3{{kPoly0.s2c3[0], kPoly0.s2c3[1], kPoly0.s2c3[0], kPoly0.s2c3[1]}};
inline constexpr Lanes4 kS3C4{{kPoly0.s3c4[0], kPoly0.s3c4[1], kPoly0.s3c4[0], kPoly0.s3c4[1]}};
inline constexpr Lanes4 kC1{{kPoly0.c1, kPoly0.c1, kPoly0.c1, kPoly0.c1}};
inline constexpr Lanes4 kC0{{kPoly0.c0, kPoly0.c0, kPoly0.c0, kPoly0.c0}};

// For Paired angles: one pass over four lanes (sine and cosine of size, then of half), each lane
// taking the steps of eng::trig::SinCosPoly.
inline __m128 PairedSinesInline(float size, float half) {
    const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(size), _mm_set_ss(half)));  // size, half
    const __m128d x2 = _mm_mul_pd(x, x);
    const __m256d xx = _mm256_setr_m128d(_mm_unpacklo_pd(x2, x2), _mm_unpackhi_pd(x2, x2));
    const __m256d v = _mm256_setr_m128d(_mm_unpacklo_pd(x, x2), _mm_unpackhi_pd(x, x2));
    const __m256d x34 = _mm256_mul_pd(v, xx);  // x^3, x^4 of each
    const __m256d tail = Mad(xx, _mm256_load_pd(kS3C4.v), _mm256_load_pd(kS2C3.v));
    const __m256d c1 = Mad(xx, _mm256_load_pd(kC1.v), _mm256_load_pd(kC0.v));
    const __m256d x56 = _mm256_mul_pd(x34, xx);
    // The sine lanes start from x, the cosine lanes from c0 + x^2 c1.
    const __m256d r = Mad(tail, x56, Mad(x34, _mm256_load_pd(kS1C2.v), _mm256_blend_pd(v, c1, 0b1010)));
    return _mm256_cvtpd_ps(r);
}
#pragma GCC pop_options
#endif
}  // namespace detail

inline TurnSines TurnSinesOf(float size, float half) {
#if defined(GRUPPETTO_PAIRED_SINES)
    if (detail::Paired(size, half)) [[likely]] {
        const __m128 r = detail::PairedSines(size, half);
        return {r[0], r[1], r[2], r[3]};
    }
#endif
    return detail::TwoCalls(size, half);
}

#if defined(GRUPPETTO_PAIRED_SINES)
#pragma GCC push_options
#pragma GCC target("avx")
// The same for callers compiled for the wide registers, which take the four lanes inline.
inline TurnSines TurnSinesWide(float size, float half) {
    if (detail::Paired(size, half)) [[likely]] {
        const __m128 r = detail::PairedSinesInline(size, half);
        return {r[0], r[1], r[2], r[3]};
    }
    return detail::TwoCalls(size, half);
}
#pragma GCC pop_options
#else
inline TurnSines TurnSinesWide(float size, float half) {
    return detail::TwoCalls(size, half);
}
#endif

}  // namespace race
