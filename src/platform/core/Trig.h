// Float sine, cosine and arc cosine that inline into the race step and give, for every input, the bits
// the C library's sinf/cosf/sincosf/acosf give on an x86-64 machine with FMA (the results the race is
// pinned to).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace eng {
namespace trig {

// The library works in double: it reduces the angle to [-pi/4, pi/4] plus a quadrant and evaluates
// a short polynomial for the sine and one for the cosine, several steps fused (a*b+c rounded once).
// The same steps fused here give the same bits; rounding them apart would change a last bit now and
// then. The sine's and the cosine's steps run side by side in the two halves of a register.
using D2 = double __attribute__((vector_size(16)));

// a*b + c rounded once, by the instruction. Only reached when the CPU has it (cpuHasFma).
struct FusedOps {
#if defined(__x86_64__) && defined(__GNUC__)
    // Inline assembly rather than an FMA-target function: such a function could not be inlined
    // into the baseline (SSE2) code of the race step.
    static double Mad(double a, double b, double c) {
        __asm__("vfmadd231sd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "xm"(b));
        return c;
    }
    static D2 Mad(D2 a, D2 b, D2 c) {
        __asm__("vfmadd231pd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "xm"(b));
        return c;
    }
#else
    static double Mad(double a, double b, double c) { return std::fma(a, b, c); }
    static D2 Mad(D2 a, D2 b, D2 c) { return D2{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])}; }
#endif
};

// The same rounding anywhere, slower where std::fma is not one instruction.
struct PortableOps {
    static double Mad(double a, double b, double c) { return std::fma(a, b, c); }
    static D2 Mad(D2 a, D2 b, D2 c) { return D2{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])}; }
};

// sin r ~ r + r^3 (s1 + r^2 (s2 + r^2 s3)), cos r ~ c0 + r^2 c1 + r^4 (c2 + r^2 (c3 + r^2 c4)).
// The second table, for quadrants 2 and 3, has the cosine negated.
struct Poly {
    D2 s1c2, s2c3, s3c4;  // {sine, cosine} pairs
    double c0, c1;
};
inline constexpr Poly kPoly[2] = {
    {{-0x1.555545995a603p-3, 0x1.55553e1068f19p-5},
     {0x1.1107605230bc4p-7, -0x1.6c087e89a359dp-10},
     {-0x1.994eb3774cf24p-13, 0x1.99343027bf8c3p-16},
     0x1p0,
     -0x1.ffffffd0c621cp-2},
    {{-0x1.555545995a603p-3, -0x1.55553e1068f19p-5},
     {0x1.1107605230bc4p-7, 0x1.6c087e89a359dp-10},
     {-0x1.994eb3774cf24p-13, -0x1.99343027bf8c3p-16},
     -0x1p0,
     0x1.ffffffd0c621cp-2},
};
inline constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};
inline constexpr double kTwoOverPi24 = 0x1.45f306dc9c883p+23;  // 2/pi * 2^24
inline constexpr double kMinusHalfPi = -0x1.921fb54442d18p0;
inline constexpr double kPiOver2p63 = 0x1.921fb54442d18p-62;  // scales the 2^62 fixed point back

// Overlapping 32-bit windows of 2/pi's binary digits, a byte apart (window i ends at bit 8(i+1)),
// for the exact reduction of large angles.
inline constexpr uint8_t kTwoOverPiBytes[24] = {0xa2, 0xf9, 0x83, 0x6e, 0x4e, 0x44, 0x15, 0x29,
                                                0xfc, 0x27, 0x57, 0xd1, 0xf5, 0x34, 0xdd, 0xc0,
                                                0xdb, 0x62, 0x95, 0x99, 0x3c, 0x43, 0x90, 0x41};
struct TwoOverPiWindows {
    uint32_t w[24];
    constexpr TwoOverPiWindows() : w{} {
        for (int i = 0; i < 24; ++i)
            for (int b = i - 3; b <= i; ++b) w[i] = (w[i] << 8) | (b < 0 ? 0u : kTwoOverPiBytes[b]);
    }
};
inline constexpr TwoOverPiWindows kTwoOverPi{};

// Exponent and top mantissa bits of |x|, compared against the ranges' bounds.
inline uint32_t Top12(uint32_t bits) { return (bits >> 20) & 0x7ff; }
constexpr uint32_t kTopQuarterPi = 0x3f4;  // |x| < pi/4 needs no reduction
constexpr uint32_t kTopTiny = 0x398;       // |x| < 2^-12: sin x is x and cos x is 1 in float
constexpr uint32_t kTopFast = 0x42f;       // |x| < 120: the double pi/2 reduces exactly enough
constexpr uint32_t kTopInf = 0x7f8;

struct SinCosPair {
    float s, c;
};

// sin and cos of an angle in [-pi/4, pi/4]; `xs` is the angle with the quadrant's sign, `x2` its
// square; `swap` for odd quadrants, where the sine is the cosine's polynomial.
template <class Ops>
inline SinCosPair SinCosPoly(double xs, double x2, const Poly& p, bool swap) {
    const D2 xx = {x2, x2};
    const D2 x34 = D2{xs, x2} * xx;  // x^3, x^4
    const D2 tail = Ops::Mad(xx, p.s3c4, p.s2c3);
    const double c1 = Ops::Mad(x2, p.c1, p.c0);
    const D2 x56 = x34 * xx;  // x^5, x^6
    const D2 r = Ops::Mad(tail, x56, Ops::Mad(x34, p.s1c2, D2{xs, c1}));
    using F2 = float __attribute__((vector_size(8)));
    const F2 f = __builtin_convertvector(r, F2);
    if (swap) return {f[1], f[0]};
    return {f[0], f[1]};
}

// The reduced angle r for the quadrant n: `sq` picks signs and table (it differs from n only for
// large negative angles).
template <class Ops>
inline SinCosPair SinCosOfReduced(double r, int n, int sq) {
    return SinCosPoly<Ops>(r * kQuadrantSign[sq & 3], r * r, kPoly[(sq & 2) >> 1], (n & 1) != 0);
}

// x - n*pi/2 for the nearest n, for |x| < 120.
template <class Ops>
inline double ReduceFast(double x, int& n) {
    const double r = x * kTwoOverPi24;
    n = (static_cast<int32_t>(r) + 0x800000) >> 24;
    return Ops::Mad(static_cast<double>(n), kMinusHalfPi, x);  // one rounding, as x - n*pi/2
}

// The same for any finite |x| >= 120, in 2^62 fixed point from enough bits of 2/pi; the result is
// for |x| (the caller folds the sign into the quadrant).
inline double ReduceLarge(uint32_t bits, int& n) {
    const uint32_t* w = &kTwoOverPi.w[(bits >> 26) & 15];
    const uint32_t m = ((bits & 0x7fffff) | 0x800000) << ((bits >> 23) & 7);
    const uint64_t hi = static_cast<uint32_t>(m * w[0]);
    const uint64_t lo = (static_cast<uint64_t>(m) * w[8]) >> 32;
    uint64_t f = ((hi << 32) | lo) + static_cast<uint64_t>(m) * w[4];
    const uint64_t q = (f + (1ull << 61)) >> 62;
    f -= q << 62;
    n = static_cast<int>(q);
    return static_cast<double>(static_cast<int64_t>(f)) * kPiOver2p63;
}

// |x| >= 120, infinities and NaN (std:: gives those, with its errno): out of line, so that what is
// inlined stays short.
template <class Ops>
[[gnu::noinline]] SinCosPair SinCosFar(float y) {
    const uint32_t bits = std::bit_cast<uint32_t>(y);
    if (Top12(bits) >= kTopInf) return {std::sin(y), std::cos(y)};
    int n;
    const double r = ReduceLarge(bits, n);
    return SinCosOfReduced<Ops>(r, n, n + static_cast<int>(bits >> 31));
}

template <class Ops>
[[gnu::always_inline]] inline SinCosPair SinCos(float y) {
    const uint32_t top = Top12(std::bit_cast<uint32_t>(y));
    const double x = y;
    if (top < kTopQuarterPi) {
        if (top < kTopTiny) return {y, 1.0f};
        return SinCosPoly<Ops>(x, x * x, kPoly[0], false);
    }
    if (top >= kTopFast) [[unlikely]]
        return SinCosFar<Ops>(y);
    int n;
    const double r = ReduceFast<Ops>(x, n);
    return SinCosOfReduced<Ops>(r, n, n);
}

// Without FMA every fused step is a library call: not worth inlining.
[[gnu::noinline]] inline SinCosPair SinCosPortable(float x) { return SinCos<PortableOps>(x); }

// Decided once at start-up. Code run by other static initialisers may still see false: the portable
// path gives the same bits.
inline const bool cpuHasFma = [] {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
#else
    return false;
#endif
}();

inline SinCosPair SinCosOf(float x) {
    if (cpuHasFma) [[likely]]
        return SinCos<FusedOps>(x);
    return SinCosPortable(x);
}

}  // namespace trig

// The sine alone costs what both cost: the two polynomials share each instruction.
inline float Sin(float x) { return trig::SinCosOf(x).s; }
inline float Cos(float x) { return trig::SinCosOf(x).c; }
inline void SinCos(float x, float& s, float& c) {
    const trig::SinCosPair r = trig::SinCosOf(x);
    s = r.s;
    c = r.c;
}

// [SECTION] Arc cosine
namespace trig {
// The library's acosf is plain float arithmetic, nothing fused: the same operations in the same
// order give its bits on any machine. R(z) ~ (acos of the reduced argument, less its first terms).
inline float AcosRational(float z) {
    constexpr float p0 = 0x1.555556p-3f, p1 = -0x1.4d612p-2f, p2 = 0x1.9c155p-3f, p3 = -0x1.48228cp-5f,
                    p4 = 0x1.9efe08p-11f, p5 = 0x1.23de1p-15f;
    constexpr float q1 = -0x1.33a272p+1f, q2 = 0x1.02ae5ap+1f, q3 = -0x1.6066c2p-1f, q4 = 0x1.3b8c5cp-4f;
    const float p = z * (p0 + z * (p1 + z * (p2 + z * (p3 + z * (p4 + z * p5)))));
    const float q = 1.0f + z * (q1 + z * (q2 + z * (q3 + z * q4)));
    return p / q;
}
constexpr float kPiHi = 0x1.921fb4p+1f, kPiLo = 0x1.4442d0p-23f;  // pi as float and the rest
constexpr float kHalfPiHi = 0x1.921fb4p+0f, kHalfPiLo = 0x1.4442d0p-24f;

// The square root of a number known not to be negative: std::sqrt's bits without its error-number
// path, whose call would also make every caller keep a stack frame.
inline float SqrtOfNonNegative(float v) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("sqrtss %0, %0" : "+x"(v));
    return v;
#else
    return std::sqrt(v);
#endif
}

// Acos(x) for 0.5 <= x < 1, for callers that know their argument lies there: 2 asin(sqrt z) with
// sqrt z split in a head of 12 bits and a correction, for the last bits.
inline float AcosUpperHalf(float x) {
    const float z = (1.0f - x) * 0.5f;
    const float s = SqrtOfNonNegative(z);
    const float head = std::bit_cast<float>(std::bit_cast<uint32_t>(s) & 0xfffff000);
    const float c = (z - head * head) / (s + head);
    return 2.0f * (head + (AcosRational(z) * s + c));
}
}  // namespace trig

inline float Acos(float x) {
    using namespace trig;
    const uint32_t ix = std::bit_cast<uint32_t>(x) & 0x7fffffff;
    if (ix >= 0x3f800000) [[unlikely]] {
        if (ix == 0x3f800000) return x > 0.0f ? 0.0f : kPiHi + kPiLo;
        return std::acos(x);  // NaN, with the library's errno
    }
    if (ix < 0x3f000000) {  // |x| < 0.5
        if (ix <= 0x32800000) return kHalfPiHi + kHalfPiLo;
        return kHalfPiHi - (x - (kHalfPiLo - x * AcosRational(x * x)));
    }
    if (x < 0.0f) {
        const float z = (1.0f + x) * 0.5f;
        const float s = std::sqrt(z);
        return kPiHi - 2.0f * (s + (AcosRational(z) * s - kHalfPiLo));
    }
    return AcosUpperHalf(x);
}

}  // namespace eng
