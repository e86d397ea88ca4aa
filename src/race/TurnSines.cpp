#include "race/TurnSines.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace race::detail {

#if defined(__x86_64__) && defined(__GNUC__)
// Asked of the processor here rather than read from cpuHasFma, whose initialiser may not have run yet.
const bool kPairedSines = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0 && __builtin_cpu_supports("avx") != 0;
}();

namespace {
// SinCosPoly's first-quadrant tables twice over, lanes sine, cosine, sine, cosine.
struct alignas(32) Lanes4 {
    double v[4];
};
constexpr const eng::trig::Poly& kP = eng::trig::kPoly[0];
constexpr Lanes4 kS1C2{{kP.s1c2[0], kP.s1c2[1], kP.s1c2[0], kP.s1c2[1]}};
constexpr Lanes4 kS2C3{{kP.s2c3[0], kP.s2c3[1], kP.s2c3[0], kP.s2c3[1]}};
constexpr Lanes4 kS3C4{{kP.s3c4[0], kP.s3c4[1], kP.s3c4[0], kP.s3c4[1]}};
constexpr Lanes4 kC1{{kP.c1, kP.c1, kP.c1, kP.c1}};
constexpr Lanes4 kC0{{kP.c0, kP.c0, kP.c0, kP.c0}};
}  // namespace

#pragma GCC push_options
#pragma GCC target("avx")
namespace {
// a*b + c rounded once. The target leaves fusing out, so the compiler fuses nothing on its own.
[[gnu::always_inline]] inline __m256d Mad(__m256d a, __m256d b, __m256d c) {
    __asm__("vfmadd231pd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "xm"(b));
    return c;
}
__m256d Load(const Lanes4& l) {
    return _mm256_load_pd(l.v);
}
}  // namespace

__m128 PairedSines(float size, float half) {
    const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(size), _mm_set_ss(half)));  // size, half
    const __m128d x2 = _mm_mul_pd(x, x);
    const __m256d xx = _mm256_setr_m128d(_mm_unpacklo_pd(x2, x2), _mm_unpackhi_pd(x2, x2));
    const __m256d v = _mm256_setr_m128d(_mm_unpacklo_pd(x, x2), _mm_unpackhi_pd(x, x2));
    const __m256d x34 = _mm256_mul_pd(v, xx);  // x^3, x^4 of each
    const __m256d tail = Mad(xx, Load(kS3C4), Load(kS2C3));
    const __m256d c1 = Mad(xx, Load(kC1), Load(kC0));
    const __m256d x56 = _mm256_mul_pd(x34, xx);
    // The sine lanes start from x, the cosine lanes from c0 + x^2 c1.
    const __m256d r = Mad(tail, x56, Mad(x34, Load(kS1C2), _mm256_blend_pd(v, c1, 0b1010)));
    return _mm256_cvtpd_ps(r);
}
#pragma GCC pop_options
#else
const bool kPairedSines = false;
#endif

}  // namespace race::detail
