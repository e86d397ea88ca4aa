// Floor areas: a rider's footprint for the step and the point-in-footprint test used for blocking.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/Render.h"
#include "race/Cyclist.h"
#include "race/Lanes.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {
constexpr float kHalfLengthM = 0.4f;
constexpr float kHalfWidthM = 0.225f;

#if !defined(__SSE2__)
// Vector3::Angle(u, v) > 90 degrees. Away from a right angle the cosine's sign settles it (1e-3 is
// about 0.06 degrees, far beyond the arc cosine's error); near it the angle is worked out as Angle
// does, so the answer is always Angle's.
[[gnu::always_inline]] inline bool WiderThanRightAngle(Vec3 u, Vec3 v) {
    const float denom = std::sqrt(glm::dot(u, u) * glm::dot(v, v));
    if (denom < 1e-15f) return false;  // Angle gives 0
    const float d = eng::Mathf::Clamp(glm::dot(u, v) / denom, -1.0f, 1.0f);
    if (d < -1e-3f) return true;
    if (d > 1e-3f) return false;
    return std::acos(d) * eng::Mathf::Rad2Deg > 90.0f;
}
#endif
}  // namespace

#if defined(__SSE2__)
namespace {
// glm's quaternion-vector product and the corners' sums lane by lane: the same operations on the
// same values in the same order as its scalar code, so the same bits. Quaternion lanes x, y, z, w.
__m128 Cross(__m128 a, __m128 b) {
    const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1)), b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_sub_ps(_mm_mul_ps(a1, b2), _mm_mul_ps(b1, a2));
}
__m128 Rotate(__m128 q, __m128 v) {
    const __m128 uv = Cross(q, v);
    const __m128 uuv = Cross(q, uv);
    const __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_ps(v, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(uv, w), uuv), _mm_set1_ps(2.0f)));
}
// Three lanes into a Vec3 that other fields follow: 16 bytes would write past it.
void StoreVec3(Vec3& to, __m128 v) {
    static_assert(sizeof(Vec3) == 3 * sizeof(float));
    _mm_storel_pi(reinterpret_cast<__m64*>(&to.x), v);
    _mm_store_ss(&to.z, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
}
// The corners as they are stored (A, B, C, D) into lanes by coordinate, for the four distances.
void StoreLanes(float* lanes, __m128 a, __m128 b, __m128 c, __m128 d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(lanes, a);
    _mm_storeu_ps(lanes + 4, b);
    _mm_storeu_ps(lanes + 8, c);
}
}  // namespace
#endif

void CyclistFloorArea::DefineBoundingBox(eng::Transform* Tc, float dFromStart) {
    dist_from_start = dFromStart;
    T = Tc;
    fromPose_ = false;
    cornersDue_ = false;
    const Vec3 p = Tc->position();
    const Vec3 f = Tc->forward();
    const Vec3 r = Tc->right();
    BB_A = p + kHalfLengthM * f + kHalfWidthM * r;
    BB_B = p + kHalfLengthM * f - kHalfWidthM * r;
    BB_C = p - kHalfLengthM * f + kHalfWidthM * r;
    BB_D = p - kHalfLengthM * f - kHalfWidthM * r;
    const Vec3 corners[4] = {BB_A, BB_B, BB_C, BB_D};
    for (int c = 0; c < 4; ++c) {
        cornerLanes_[c] = corners[c].x;
        cornerLanes_[4 + c] = corners[c].y;
        cornerLanes_[8 + c] = corners[c].z;
    }
}

// The same arithmetic as from a transform: forward and right are the rotation applied to the axes.
void CyclistFloorArea::MakeCorners() {
    cornersDue_ = false;
#if defined(__SSE2__)
    static_assert(sizeof(eng::Quat) == 4 * sizeof(float));
    const __m128 q = _mm_loadu_ps(&ownerRot_.x);
    const __m128 p = _mm_setr_ps(ownerPos_.x, ownerPos_.y, ownerPos_.z, 0.0f);
    const __m128 lf = _mm_mul_ps(_mm_set1_ps(kHalfLengthM), Rotate(q, _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f)));
    const __m128 wr = _mm_mul_ps(_mm_set1_ps(kHalfWidthM), Rotate(q, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f)));
    const __m128 front = _mm_add_ps(p, lf), back = _mm_sub_ps(p, lf);
    const __m128 a = _mm_add_ps(front, wr), b = _mm_sub_ps(front, wr);
    const __m128 c = _mm_add_ps(back, wr), d = _mm_sub_ps(back, wr);
    StoreVec3(BB_A, a);
    StoreVec3(BB_B, b);
    StoreVec3(BB_C, c);
    StoreVec3(BB_D, d);
    StoreLanes(cornerLanes_, a, b, c, d);
#else
    const Vec3 p = ownerPos_;
    const Vec3 f = ownerRot_ * Vector3::forward;
    const Vec3 r = ownerRot_ * Vector3::right;
    BB_A = p + kHalfLengthM * f + kHalfWidthM * r;
    BB_B = p + kHalfLengthM * f - kHalfWidthM * r;
    BB_C = p - kHalfLengthM * f + kHalfWidthM * r;
    BB_D = p - kHalfLengthM * f - kHalfWidthM * r;
#endif
}

// Beside: the corner test's "no" for most points that come within the disc, told from the owner's
// rotation alone, before any corner is made. A point more than 0.235 m to a side of the owner's
// axis and more than 0.01 m ahead of or behind its middle is nearest to a corner on its side and
// farthest from the opposite one, whatever the corners' rounding (at most 2.5e-4 m a coordinate
// within 4000 m of the origin), so the test at that nearest corner finds it beyond the side edge,
// with a cosine below -0.008. The axes are worked out plainly here: their error moves the point by
// far less than the margins. False wherever that is not sure.
namespace {
[[gnu::always_inline]] inline bool BesideBody(Vec3 position, eng::Quat q, Vec3 P) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float dx = P.x - position.x, dy = P.y - position.y, dz = P.z - position.z;
    // Comparisons that fail on a NaN, so that one anywhere leaves the answer to the corner test.
    if (!(std::fabs((x * x + y * y) + (z * z + w * w) - 1.0f) < 1e-4f)) return false;  // a unit rotation
    if (!(dx * dx + dy * dy + dz * dz <= 0.2025f)) return false;                       // within 0.45 m
    if (!(std::fabs(position.x) < 4000.0f && std::fabs(position.y) < 4000.0f &&
          std::fabs(position.z) < 4000.0f))
        return false;
    // The rotation's right (x) and forward (z) axes.
    const float rx = 1.0f - 2.0f * (y * y + z * z), ry = 2.0f * (x * y + w * z), rz = 2.0f * (x * z - w * y);
    const float fx = 2.0f * (x * z + w * y), fy = 2.0f * (y * z - w * x), fz = 1.0f - 2.0f * (x * x + y * y);
    const float side = dx * rx + dy * ry + dz * rz;
    const float along = dx * fx + dy * fy + dz * fz;
    return std::fabs(side) > kHalfWidthM + 0.01f && std::fabs(along) > 0.01f;
}
}  // namespace

bool CyclistFloorArea::Beside(Vec3 position, eng::Quat q, Vec3 P) {
    return BesideBody(position, q, P);
}

bool CyclistFloorArea::InsideCorners(Vec3 P, bool askBeside) {
    return InsideCornersBody<false>(P, askBeside);
}

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
// As the wide move: 128-bit vectors only, so no realignment and no clearing of upper halves.
#pragma GCC target("avx,prefer-vector-width=128")
bool CyclistFloorArea::BesideWide(Vec3 position, eng::Quat q, Vec3 P) {
    return BesideBody(position, q, P);
}

bool CyclistFloorArea::InsideCornersWide(Vec3 P, bool askBeside) {
    return InsideCornersBody<true>(P, askBeside);
}
#pragma GCC pop_options
#endif

template <bool kWide>
[[gnu::always_inline]] inline bool CyclistFloorArea::InsideCornersBody(Vec3 P, bool askBeside) {
    if (!fromPose_) {
        eng::Transform* t = T.get();
        if (!t || Length(P - t->position()) > kReachM) {
            Ps.clear();
            return false;
        }
    }
    Ps.clear();
    if (cornersDue_) {
        // Mostly a point within the disc is beside the owner, which needs no corners.
        if (askBeside && (kWide ? BesideWide(ownerPos_, ownerRot_, P) : Beside(ownerPos_, ownerRot_, P)))
            return false;
        MakeCorners();
    }
#if defined(__SSE2__)
    // The four distances at once, each as Length works it out: (x x + y y) + z z.
    const __m128 cx = _mm_loadu_ps(cornerLanes_), cy = _mm_loadu_ps(cornerLanes_ + 4),
                 cz = _mm_loadu_ps(cornerLanes_ + 8);
    alignas(16) float lanes[4][4];  // P - corner by coordinate, then its squared length
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(P.x), cx);
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(P.y), cy);
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(P.z), cz);
    const __m128 sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    const __m128 dist = _mm_sqrt_ps(sq);
    // Nearest first, equal distances in corner order (what a stable sort gives). The answer needs only
    // the nearest and the farthest corner: the lowest of the equally near, the highest of the equally
    // far. The whole order is worked out only for a point inside. A NaN orders nothing: the insertion
    // sort says where it leaves them.
    int first, last;
    alignas(16) int at[4];  // each corner's place, once known
    const bool ordered = _mm_movemask_ps(_mm_cmpunord_ps(dist, dist)) == 0;
    if (ordered) [[likely]] {
        const __m128 lo2 = _mm_min_ps(dist, _mm_shuffle_ps(dist, dist, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 lo = _mm_min_ps(lo2, _mm_shuffle_ps(lo2, lo2, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 hi2 = _mm_max_ps(dist, _mm_shuffle_ps(dist, dist, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 hi = _mm_max_ps(hi2, _mm_shuffle_ps(hi2, hi2, _MM_SHUFFLE(1, 0, 3, 2)));
        const int nearest = _mm_movemask_ps(_mm_cmpeq_ps(dist, lo));
        first = nearest & -nearest;
        last = 1 << (31 - __builtin_clz(static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(dist, hi)))));
    } else {
        alignas(16) float ds[4];
        _mm_store_ps(ds, dist);
        int order[4];
        for (int c = 0; c < 4; ++c) {
            int i = c;
            for (; i > 0 && ds[order[i - 1]] > ds[c]; --i) order[i] = order[i - 1];
            order[i] = c;
        }
        for (int k = 0; k < 4; ++k) at[order[k]] = k;
        first = 1 << order[0];
        last = 1 << order[3];
    }
    const int i0 = __builtin_ctz(static_cast<unsigned>(first));
    // Inside the rectangle means on the inner side of both edges that meet at the nearest corner q0,
    // those to the next two corners: Vector3::Angle(P - q0, c - q0) > 90 degrees for every corner c
    // at once, P - q0 being q0's lane of the differences above. Away from a right angle the cosine's
    // sign settles it (1e-3 is about 0.06 degrees, far beyond the arc cosine's error); near it the
    // angle is worked out as Angle does, so the answer is always Angle's. Clamping the cosine to
    // [-1, 1] would change none of the comparisons, so it is left out.
    _mm_store_ps(lanes[0], dx);
    _mm_store_ps(lanes[1], dy);
    _mm_store_ps(lanes[2], dz);
    _mm_store_ps(lanes[3], sq);
    const __m128 ux = _mm_set1_ps(lanes[0][i0]), uy = _mm_set1_ps(lanes[1][i0]), uz = _mm_set1_ps(lanes[2][i0]);
    const __m128 vx = _mm_sub_ps(cx, _mm_set1_ps(cornerLanes_[i0]));
    const __m128 vy = _mm_sub_ps(cy, _mm_set1_ps(cornerLanes_[4 + i0]));
    const __m128 vz = _mm_sub_ps(cz, _mm_set1_ps(cornerLanes_[8 + i0]));
    const __m128 vv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
    const __m128 uv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, vx), _mm_mul_ps(uy, vy)), _mm_mul_ps(uz, vz));
    const __m128 denom = _mm_sqrt_ps(_mm_mul_ps(_mm_set1_ps(lanes[3][i0]), vv));
    const __m128 cosine = _mm_div_ps(uv, denom);
    const int small = _mm_movemask_ps(_mm_cmplt_ps(denom, _mm_set1_ps(1e-15f)));  // Angle gives 0
    const int below = _mm_movemask_ps(_mm_cmplt_ps(cosine, _mm_set1_ps(-1e-3f)));
    const int above = _mm_movemask_ps(_mm_cmpgt_ps(cosine, _mm_set1_ps(1e-3f)));
    const int edges = 0xF & ~(first | last);
    if (below & ~small & edges) return false;
    if (const int unsure = ~(small | below | above) & edges) [[unlikely]] {
        alignas(16) float cosines[4];
        _mm_store_ps(cosines, cosine);
        for (int c = 0; c < 4; ++c)
            if ((unsure >> c & 1) && std::acos(cosines[c]) * eng::Mathf::Rad2Deg > 90.0f) return false;
    }
    // The corner list: each corner's (distance, position) row into its place, the number of corners
    // nearer than it plus the equally near ones before it, all four at once.
    if (ordered) {
        const __m128 d1 = _mm_shuffle_ps(dist, dist, _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 d2 = _mm_shuffle_ps(dist, dist, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 d3 = _mm_shuffle_ps(dist, dist, _MM_SHUFFLE(2, 1, 0, 3));
        // Lane c of dK holds corner (c + K) mod 4, which comes before c in lanes c >= 4 - K.
        const __m128 before1 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        const __m128 before2 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
        const __m128 before3 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1));
        const __m128 n1 = _mm_or_ps(_mm_cmplt_ps(d1, dist), _mm_and_ps(_mm_cmpeq_ps(d1, dist), before1));
        const __m128 n2 = _mm_or_ps(_mm_cmplt_ps(d2, dist), _mm_and_ps(_mm_cmpeq_ps(d2, dist), before2));
        const __m128 n3 = _mm_or_ps(_mm_cmplt_ps(d3, dist), _mm_and_ps(_mm_cmpeq_ps(d3, dist), before3));
        const __m128i count = _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(n1), _mm_castps_si128(n2)),
                                            _mm_castps_si128(n3));
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi32(_mm_setzero_si128(), count));
    }
    static_assert(sizeof(dist_ang) == 4 * sizeof(float));
    __m128 r0 = dist, r1 = cx, r2 = cy, r3 = cz;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    dist_ang* list = Ps.resize(4);
    _mm_storeu_ps(&list[at[0]].dist, r0);
    _mm_storeu_ps(&list[at[1]].dist, r1);
    _mm_storeu_ps(&list[at[2]].dist, r2);
    _mm_storeu_ps(&list[at[3]].dist, r3);
    return true;
#else
    const Vec3 corners[4] = {BB_A, BB_B, BB_C, BB_D};
    float dist[4];
    for (int c = 0; c < 4; ++c) dist[c] = Length(P - corners[c]);
    // Nearest first; equal distances keep the corner order (an insertion sort, worked on indices).
    int order[4];
    for (int c = 0; c < 4; ++c) {
        int i = c;
        for (; i > 0 && dist[order[i - 1]] > dist[c]; --i) order[i] = order[i - 1];
        order[i] = c;
    }
    // Inside the rectangle means on the inner side of both edges that meet at the nearest corner.
    const Vec3 q0 = corners[order[0]];
    if (WiderThanRightAngle(P - q0, corners[order[1]] - q0) || WiderThanRightAngle(P - q0, corners[order[2]] - q0))
        return false;
    for (int k = 0; k < 4; ++k) Ps.push_back(dist_ang(dist[order[k]], corners[order[k]]));
    return true;
#endif
}

void CyclistFloorArea::DrawBBDebug() const {
    if (cornersDue_) const_cast<CyclistFloorArea*>(this)->MakeCorners();
    const eng::Color green(0.0f, 1.0f, 0.0f, 1.0f);
    eng::Debug::DrawLine(BB_A, BB_B, green, 0.01f);
    eng::Debug::DrawLine(BB_A, BB_C, green, 0.01f);
    eng::Debug::DrawLine(BB_D, BB_B, green, 0.01f);
    eng::Debug::DrawLine(BB_D, BB_C, green, 0.01f);
}

void CyclistFloorArea::DrawBBDebugGray() const {
    DrawBBDebug();
}
