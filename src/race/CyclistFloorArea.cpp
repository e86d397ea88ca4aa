// Floor areas: a rider's footprint for the step and the point-in-footprint test used for blocking.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/Render.h"
#include "race/Cyclist.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {
constexpr float kHalfLengthM = 0.4f;
constexpr float kHalfWidthM = 0.225f;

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
}  // namespace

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
}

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
void StoreVec3(Vec3& to, __m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    to = Vec3(lanes[0], lanes[1], lanes[2]);
}
}  // namespace
#endif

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
    StoreVec3(BB_A, _mm_add_ps(front, wr));
    StoreVec3(BB_B, _mm_sub_ps(front, wr));
    StoreVec3(BB_C, _mm_add_ps(back, wr));
    StoreVec3(BB_D, _mm_sub_ps(back, wr));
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

bool CyclistFloorArea::InsideCorners(Vec3 P) {
    if (!fromPose_) {
        eng::Transform* t = T.get();
        if (!t || Length(P - t->position()) > kReachM) {
            Ps.clear();
            return false;
        }
    }
    if (cornersDue_) MakeCorners();
    const Vec3 corners[4] = {BB_A, BB_B, BB_C, BB_D};
    float dist[4];
#if defined(__SSE2__)
    {
        // The four distances at once, each as Length works it out: (x x + y y) + z z.
        const __m128 dx = _mm_sub_ps(_mm_set1_ps(P.x), _mm_setr_ps(BB_A.x, BB_B.x, BB_C.x, BB_D.x));
        const __m128 dy = _mm_sub_ps(_mm_set1_ps(P.y), _mm_setr_ps(BB_A.y, BB_B.y, BB_C.y, BB_D.y));
        const __m128 dz = _mm_sub_ps(_mm_set1_ps(P.z), _mm_setr_ps(BB_A.z, BB_B.z, BB_C.z, BB_D.z));
        _mm_storeu_ps(dist, _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)),
                                                   _mm_mul_ps(dz, dz))));
    }
#else
    for (int c = 0; c < 4; ++c) dist[c] = Length(P - corners[c]);
#endif
    // Nearest first; equal distances keep the corner order (an insertion sort, worked on indices).
    int order[4];
    for (int c = 0; c < 4; ++c) {
        int i = c;
        for (; i > 0 && dist[order[i - 1]] > dist[c]; --i) order[i] = order[i - 1];
        order[i] = c;
    }
    Ps.clear();
    // Inside the rectangle means on the inner side of both edges that meet at the nearest corner.
    const Vec3 q0 = corners[order[0]];
    if (WiderThanRightAngle(P - q0, corners[order[1]] - q0) || WiderThanRightAngle(P - q0, corners[order[2]] - q0))
        return false;
    for (int k = 0; k < 4; ++k) Ps.push_back(dist_ang(dist[order[k]], corners[order[k]]));
    return true;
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
