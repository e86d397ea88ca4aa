// Wind shelter: one zone per rider one metre downwind of it, and each rider's exposure from the zones
// of its neighbours within 1 m ahead and 2 m behind along the course.
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "race/Cyclists.h"
#include "road/roadWP.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {
constexpr float kZoneRadiusM = 1.0f;
constexpr float kScanAheadM = 1.0f;
constexpr float kScanBehindM = 2.0f;
constexpr float kCloseShelterPoints = 50.0f;  // for standing at a zone's centre
constexpr float kOffRoadM = 2.5f;
constexpr float kUnreachableM = 3.7f;

Vec3 Flat(Vec3 v) {
    return Vec3(v.x, 0.0f, v.z);
}
}  // namespace

void Cyclists::UpdateWindExposure() {
    WZ.clear();
    zoneDist_.clear();
    zoneX_.clear();
    zoneZ_.clear();
    zoneClosed_.clear();
    zonesRanked_ = true;
    const std::vector<WPc>* course = Course();
    const int n = static_cast<int>(C.size());
    if (!course || course->empty()) {
        for (int i = 1; i < n && zonesRanked_; ++i)
            zonesRanked_ = C[i - 1]->geo_dist_from_start >= C[i]->geo_dist_from_start;
        return;
    }
    const std::vector<WPc>& W = *course;
    WZ.resize(static_cast<size_t>(n));
    zoneDist_.resize(static_cast<size_t>(n));
    zoneX_.resize(static_cast<size_t>(n));
    zoneZ_.resize(static_cast<size_t>(n));
    zoneClosed_.resize(static_cast<size_t>(n));
    float ahead = 0.0f;
    for (int i = 0; i < n; ++i) {
        const Cyclist& R = *C[i];
        if (i > 0 && zonesRanked_) zonesRanked_ = ahead >= R.geo_dist_from_start;
        ahead = R.geo_dist_from_start;
        const WPc& w = W[R.geo_current_WP];
        WindProtectionZone& z = WZ[static_cast<size_t>(i)];
        z.R = kZoneRadiusM;
        z.cID = i;
        z.dist_from_start = R.geo_dist_from_start;
        z.center = R.geo_pos + w.WindDir;
        z.reachable = true;
        if (std::fabs(R.geo_cDec) > kOffRoadM) {
            float a = Vector3::SignedAngle(w.rfwd, w.WindDir, Vector3::up);
            if (a > 90.0f) a = 180.0f - a;
            if (a < -90.0f) a = -180.0f - a;
            if (std::fabs(std::sin(a * eng::Mathf::Deg2Rad) + R.geo_cDec) > kUnreachableM)
                z.reachable = false;
        }
        z.center.y = 0.0f;
        zoneDist_[static_cast<size_t>(i)] = z.dist_from_start;
        zoneX_[static_cast<size_t>(i)] = z.center.x;
        zoneZ_[static_cast<size_t>(i)] = z.center.z;
        zoneClosed_[static_cast<size_t>(i)] = z.reachable ? 0.0f : std::numeric_limits<float>::infinity();
    }
}

// The zones as flat rows, four at a time: the distance along the course decides where each scan
// stops, the distance to the centre which zones shelter. Both are the scalar loop's arithmetic in
// the same single precision (the zones' centres are at height 0, as is the rider's flattened
// position, so the height adds an exact zero), and the zones that shelter are applied in the scan's
// order, so the exposure is bit for bit the scalar one.
#if defined(__SSE2__)
namespace {
struct Lanes {
    int stops;   // bit k: lane k is at or beyond the scan's reach
    int covers;  // bit k: the rider is within lane k's zone
    alignas(16) float d[4];
};

Lanes Test4(const float* dist, const float* cx, const float* cz, float kd, float px, float pz, float reach) {
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 along = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(dist), _mm_set1_ps(kd)), signMask);
    const __m128 vx = _mm_sub_ps(_mm_set1_ps(px), _mm_loadu_ps(cx));
    const __m128 vz = _mm_sub_ps(_mm_set1_ps(pz), _mm_loadu_ps(cz));
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vz, vz)));
    Lanes l;
    l.stops = _mm_movemask_ps(_mm_cmpge_ps(along, _mm_set1_ps(reach)));
    l.covers = _mm_movemask_ps(_mm_cmplt_ps(d, _mm_set1_ps(kZoneRadiusM)));
    _mm_store_ps(l.d, d);
    return l;
}
}  // namespace
#endif

float Cyclists::GetWindExposure(int Cid) const {
    const Cyclist& K = *C[Cid];
#if defined(__SSE2__)
    const int n = static_cast<int>(zoneDist_.size());
    if (n == static_cast<int>(WZ.size())) {
        const float kd = K.geo_dist_from_start, px = K.geo_pos.x, pz = K.geo_pos.z;
        float X = 100.0f;
        auto shelter = [&](int j, float d) {
            X = X - kCloseShelterPoints * (1.0f - d);
            X = X - C[j]->state_aspiration / 3.0f;
        };
        // One zone as the scalar loop tests it; false once the scan stops.
        auto one = [&](int j, float reach) {
            if (std::fabs(zoneDist_[j] - kd) >= reach) return false;
            const float vx = px - zoneX_[j], vz = pz - zoneZ_[j];
            const float d = std::sqrt(vx * vx + vz * vz);
            if (d < kZoneRadiusM) shelter(j, d);
            return true;
        };
        // Ahead: from the rider's own zone towards the leader, lanes taken from the highest.
        int i = Cid - 1;
        bool more = true;
        for (; more && i >= 3; i -= 4) {
            const Lanes l = Test4(&zoneDist_[i - 3], &zoneX_[i - 3], &zoneZ_[i - 3], kd, px, pz, kScanAheadM);
            int covers = l.covers;
            if (l.stops) {
                more = false;
                covers &= ~((2 << (31 - __builtin_clz(l.stops))) - 1);  // the lanes before the stop
            }
            while (covers) {
                const int k = 31 - __builtin_clz(covers);
                shelter(i - 3 + k, l.d[k]);
                covers &= ~(1 << k);
            }
        }
        for (; more && i >= 0; --i) more = one(i, kScanAheadM);
        // Behind: towards the back of the race, lanes taken from the lowest.
        i = Cid + 1;
        more = true;
        for (; more && i + 3 < n; i += 4) {
            const Lanes l = Test4(&zoneDist_[i], &zoneX_[i], &zoneZ_[i], kd, px, pz, kScanBehindM);
            int covers = l.covers;
            if (l.stops) {
                more = false;
                covers &= (1 << __builtin_ctz(l.stops)) - 1;
            }
            while (covers) {
                const int k = __builtin_ctz(covers);
                shelter(i + k, l.d[k]);
                covers &= covers - 1;
            }
        }
        for (; more && i < n; ++i) more = one(i, kScanBehindM);
        if (X < 0.0f) X = 0.0f;
        return X;
    }
#endif
    // The zones as WZ holds them (the reference form of the scan).
    const Vec3 p = Flat(K.geo_pos);
    float X = 100.0f;
    // A zone's owner passes on a third of its own shelter.
    auto shelter = [&](const WindProtectionZone& z) {
        const Vec3 v = p - z.center;
        const float d = std::sqrt(glm::dot(v, v));
        if (d < z.R) {
            X = X - kCloseShelterPoints * (1.0f - d);
            X = X - C[z.cID]->state_aspiration / 3.0f;
        }
    };
    for (int i = Cid; i >= 0; --i) {
        const WindProtectionZone& z = WZ[i];
        if (z.cID == Cid) continue;
        if (std::fabs(z.dist_from_start - K.geo_dist_from_start) >= kScanAheadM) break;
        shelter(z);
    }
    for (int i = Cid; i < static_cast<int>(WZ.size()); ++i) {
        const WindProtectionZone& z = WZ[i];
        if (z.cID == Cid) continue;
        if (std::fabs(z.dist_from_start - K.geo_dist_from_start) >= kScanBehindM) break;
        shelter(z);
    }
    if (X < 0.0f) X = 0.0f;
    return X;
}
