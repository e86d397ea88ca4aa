// The step's passes over several riders at once: the operations on four lanes (SSE2, on every x86-64
// processor) and on eight (AVX, where the processor has it), for kernels written once and compiled
// for both (ExposureLanes.inc, EffortLanes.inc). Each operation rounds as its one-lane form does, so
// both widths give the same bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "race/Cyclist.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define GRUPPETTO_WIDE_LANES 1
#endif

namespace lanes {

// Whether the eight-lane forms run: the processor has them and Cyclists::AllowWideLanes left them on.
bool& WideOn();

// The float at `offset` bytes into a record (a rider, a waypoint).
template <class T>
float* FieldAt(T* r, std::size_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(r) + offset);
}
template <class T>
const float* FieldAt(const T* r, std::size_t offset) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(r) + offset);
}

struct V4 {
    static constexpr int kLanes = 4;
    using F = __m128;
    static F Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, F a) { _mm_store_ps(p, a); }
    static void StoreU(float* p, F a) { _mm_storeu_ps(p, a); }
    static F Set(float f) { return _mm_set1_ps(f); }
    static F Zero() { return _mm_setzero_ps(); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static F Sqrt(F a) { return _mm_sqrt_ps(a); }
    // min(a, b) is b unless a < b, max(a, b) b unless a > b: a NaN in b stays.
    static F Min(F a, F b) { return _mm_min_ps(a, b); }
    static F Max(F a, F b) { return _mm_max_ps(a, b); }
    static F And(F a, F b) { return _mm_and_ps(a, b); }
    static F AndNot(F a, F b) { return _mm_andnot_ps(a, b); }
    static F Or(F a, F b) { return _mm_or_ps(a, b); }
    static F Less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F Greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
    // The negated comparisons hold for a NaN in either operand; the others do not.
    static F NotLess(F a, F b) { return _mm_cmpnlt_ps(a, b); }
    static F NotAtLeast(F a, F b) { return _mm_cmpnge_ps(a, b); }
    static F NotGreater(F a, F b) { return _mm_cmpngt_ps(a, b); }
    static F LessEqual(F a, F b) { return _mm_cmple_ps(a, b); }
    static F AtLeast(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F Xor(F a, F b) { return _mm_xor_ps(a, b); }
    static F Select(F mask, F a, F b) { return Or(And(mask, a), AndNot(mask, b)); }
    static F Blend(F mask, F a, F b) { return Select(mask, a, b); }
    static void StoreInts(int* p, F f) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(f));
    }
    static int Mask(F a) { return _mm_movemask_ps(a); }
    static F Bits(uint32_t b) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(b))); }
    // The bit pattern at p in every lane, loaded rather than made.
    static F BitsAt(const uint32_t* p) { return _mm_load1_ps(reinterpret_cast<const float*>(p)); }
    static F Active(int lanes) { return Less(_mm_setr_ps(0, 1, 2, 3), Set(static_cast<float>(lanes))); }

    // The four floats from `offset` of each lane's rider, as four rows (row k: float k of each).
    template <class T>
    static void Fields(T* const* r, std::size_t offset, F& f0, F& f1, F& f2, F& f3) {
        f0 = Load(FieldAt(r[0], offset));
        f1 = Load(FieldAt(r[1], offset));
        f2 = Load(FieldAt(r[2], offset));
        f3 = Load(FieldAt(r[3], offset));
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
    }
    static void SetFields(Cyclist* const* r, std::size_t offset, F f0, F f1, F f2, F f3) {
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        StoreU(FieldAt(r[0], offset), f0);
        StoreU(FieldAt(r[1], offset), f1);
        StoreU(FieldAt(r[2], offset), f2);
        StoreU(FieldAt(r[3], offset), f3);
    }
    template <class T>
    static F Field(T* const* r, std::size_t offset) {
        return _mm_setr_ps(*FieldAt(r[0], offset), *FieldAt(r[1], offset), *FieldAt(r[2], offset),
                           *FieldAt(r[3], offset));
    }
    static void SetField(Cyclist* const* r, std::size_t offset, F v) {
        _mm_store_ss(FieldAt(r[0], offset), v);
        _mm_store_ss(FieldAt(r[1], offset), _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(FieldAt(r[2], offset), _mm_movehl_ps(v, v));
        _mm_store_ss(FieldAt(r[3], offset), _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
};

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
#pragma GCC target("avx")
struct V8 {
    static constexpr int kLanes = 8;
    using F = __m256;
    static F Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, F a) { _mm256_store_ps(p, a); }
    static void StoreU(float* p, F a) { _mm256_storeu_ps(p, a); }
    static F Set(float f) { return _mm256_set1_ps(f); }
    static F Zero() { return _mm256_setzero_ps(); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    static F And(F a, F b) { return _mm256_and_ps(a, b); }
    static F AndNot(F a, F b) { return _mm256_andnot_ps(a, b); }
    static F Or(F a, F b) { return _mm256_or_ps(a, b); }
    static F Less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static F Greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    static F NotLess(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLT_UQ); }
    static F NotAtLeast(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
    static F NotGreater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGT_UQ); }
    static F LessEqual(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static F AtLeast(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static F Xor(F a, F b) { return _mm256_xor_ps(a, b); }
    static F Select(F mask, F a, F b) { return Or(And(mask, a), AndNot(mask, b)); }
    // Select in one instruction, written out: the compiler takes the intrinsic's lanes one by one
    // where it cannot compare eight integers at once.
    static F Blend(F mask, F a, F b) {
        F r;
        asm("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(b), "x"(a), "x"(mask));
        return r;
    }
    static void StoreInts(int* p, F f) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvttps_epi32(f));
    }
    static int Mask(F a) { return _mm256_movemask_ps(a); }
    static F Bits(uint32_t b) { return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(b))); }
    static F BitsAt(const uint32_t* p) { return _mm256_broadcast_ss(reinterpret_cast<const float*>(p)); }
    static F Active(int lanes) {
        return Less(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), Set(static_cast<float>(lanes)));
    }

    // Riders k and k + 4 share a 128-bit half each, so the four-lane transpose serves both.
    template <class T>
    static void Fields(T* const* r, std::size_t offset, F& f0, F& f1, F& f2, F& f3) {
        auto two = [&](int k) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(FieldAt(r[k], offset))),
                                        _mm_loadu_ps(FieldAt(r[k + 4], offset)), 1);
        };
        const F t0 = two(0), t1 = two(1), t2 = two(2), t3 = two(3);
        const F u0 = _mm256_unpacklo_ps(t0, t1), u1 = _mm256_unpacklo_ps(t2, t3);
        const F u2 = _mm256_unpackhi_ps(t0, t1), u3 = _mm256_unpackhi_ps(t2, t3);
        f0 = _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(1, 0, 1, 0));
        f1 = _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 2, 3, 2));
        f2 = _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(1, 0, 1, 0));
        f3 = _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    static void SetFields(Cyclist* const* r, std::size_t offset, F f0, F f1, F f2, F f3) {
        const F u0 = _mm256_unpacklo_ps(f0, f1), u1 = _mm256_unpacklo_ps(f2, f3);
        const F u2 = _mm256_unpackhi_ps(f0, f1), u3 = _mm256_unpackhi_ps(f2, f3);
        const F t[4] = {_mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(1, 0, 1, 0)),
                        _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 2, 3, 2)),
                        _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(1, 0, 1, 0)),
                        _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(3, 2, 3, 2))};
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(FieldAt(r[k], offset), _mm256_castps256_ps128(t[k]));
            _mm_storeu_ps(FieldAt(r[k + 4], offset), _mm256_extractf128_ps(t[k], 1));
        }
    }
    template <class T>
    static F Field(T* const* r, std::size_t offset) {
        return _mm256_setr_ps(*FieldAt(r[0], offset), *FieldAt(r[1], offset), *FieldAt(r[2], offset),
                              *FieldAt(r[3], offset), *FieldAt(r[4], offset), *FieldAt(r[5], offset),
                              *FieldAt(r[6], offset), *FieldAt(r[7], offset));
    }
    // Each lane straight from its register to its rider.
    template <int k>
    static void StoreLane(float* p, __m128 h) {
        const int bits = _mm_extract_ps(h, k);
        std::memcpy(p, &bits, sizeof bits);
    }
    static void SetField(Cyclist* const* r, std::size_t offset, F v) {
        const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
        _mm_store_ss(FieldAt(r[0], offset), lo);
        StoreLane<1>(FieldAt(r[1], offset), lo);
        StoreLane<2>(FieldAt(r[2], offset), lo);
        StoreLane<3>(FieldAt(r[3], offset), lo);
        _mm_store_ss(FieldAt(r[4], offset), hi);
        StoreLane<1>(FieldAt(r[5], offset), hi);
        StoreLane<2>(FieldAt(r[6], offset), hi);
        StoreLane<3>(FieldAt(r[7], offset), hi);
    }
};
#pragma GCC pop_options
#endif

}  // namespace lanes
#endif
