// Wind shelter: one zone per rider one metre downwind of it, and each rider's exposure from the zones
// of its neighbours within 1 m ahead and 2 m behind along the course.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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
// The longest window the bit-mask scan takes; a longer one (a peloton packed tighter than riders
// can stand) goes through the plain scan.
constexpr int kMaskWindow = 60;

// The square root, correctly rounded as std::sqrt's, without its error-number path.
float Sqrt(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
    return std::sqrt(v);
#endif
}

bool SameBits(Vec3 a, Vec3 b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

void Cyclists::ReserveZoneRows(size_t riders) {
    zoneCount_ = 0;
    zonesFast_ = seekFast_ = false;
    WZ.reserve(riders);
    for (auto* row : {&zoneDist_, &zoneX_, &zoneZ_}) row->reserve(riders + 2 * kZonePad);
}

float Cyclists::OffRoadShelterShift(const WPc& w) {
    // The same for every rider on the waypoint, and the wind is the same on every waypoint: worked
    // out again only when the road's heading or the wind changes.
    if (!offRoad_.valid || !SameBits(offRoad_.rfwd, w.rfwd) || !SameBits(offRoad_.wind, w.WindDir)) {
        float a = Vector3::SignedAngle(w.rfwd, w.WindDir, Vector3::up);
        if (a > 90.0f) a = 180.0f - a;
        if (a < -90.0f) a = -180.0f - a;
        offRoad_ = {true, w.rfwd, w.WindDir, std::sin(a * eng::Mathf::Deg2Rad)};
    }
    return offRoad_.shift;
}

void Cyclists::UpdateWindExposure() {
    zoneCount_ = 0;
    closedZones_ = 0;
    zonesFast_ = seekFast_ = false;
    scanCid_ = -1;
    scanLo_ = scanHi_ = 0;
    zonesRanked_ = true;
    const std::vector<WPc>* course = Course();
    const int n = static_cast<int>(C.size());
    if (!course || course->empty()) {
        WZ.clear();
        for (int i = 1; i < n && zonesRanked_; ++i)
            zonesRanked_ = C[i - 1]->geo_dist_from_start >= C[i]->geo_dist_from_start;
        return;
    }
    const WPc* W = course->data();
    WZ.resize(static_cast<size_t>(n));  // every field of every zone is written below
    for (auto* row : {&zoneDist_, &zoneX_, &zoneZ_}) row->resize(static_cast<size_t>(n) + 2 * kZonePad);
    float* dist = zoneDist_.data() + kZonePad;
    float* cx = zoneX_.data() + kZonePad;
    float* cz = zoneZ_.data() + kZonePad;
    for (int k = 1; k <= static_cast<int>(kZonePad); ++k) {
        dist[-k] = std::numeric_limits<float>::infinity();
        dist[n - 1 + k] = -std::numeric_limits<float>::infinity();
        cx[-k] = cz[-k] = cx[n - 1 + k] = cz[n - 1 + k] = 0.0f;
    }
    const std::shared_ptr<Cyclist>* riders = C.data();
    WindProtectionZone* zones = WZ.data();
    float ahead = 0.0f;
    bool ranked = true;
    int closed = 0;
    for (int i = 0; i < n; ++i) {
        const Cyclist& R = *riders[i];
        const float d = R.geo_dist_from_start;
        if (i > 0) ranked = ranked && ahead >= d;
        ahead = d;
        const WPc& w = W[R.geo_current_WP];
        WindProtectionZone& z = zones[i];
        z.dist_from_start = d;
        z.center = Vec3(R.geo_pos.x + w.WindDir.x, 0.0f, R.geo_pos.z + w.WindDir.z);
        z.R = kZoneRadiusM;
        z.cID = i;
        z.reachable = true;
        if (std::fabs(R.geo_cDec) > kOffRoadM &&
            std::fabs(OffRoadShelterShift(w) + R.geo_cDec) > kUnreachableM) {
            z.reachable = false;
            ++closed;
        }
        dist[i] = d;
        cx[i] = z.center.x;
        cz[i] = z.center.z;
    }
    closedZones_ = closed;
    zonesRanked_ = ranked;
    zoneCount_ = n;
    // Sorted, so every distance is finite when the first and the last are.
    zonesFast_ = ranked && n > 0 && std::isfinite(dist[0]) && std::isfinite(dist[n - 1]);
    seekFast_ = zonesFast_ && closed == 0;
}

float Cyclists::ExposureFromZoneList(int Cid) const {
    // Zones not built from C (or changed since): the scan over WZ as it stands.
    const Cyclist& K = *C[Cid];
    const float kd = K.geo_dist_from_start;
    const Vec3 p(K.geo_pos.x, 0.0f, K.geo_pos.z);
    float X = 100.0f;
    auto zone = [&](const WindProtectionZone& z) {
        const Vec3 v = p - z.center;
        const float d = std::sqrt(glm::dot(v, v));
        if (d < z.R) {
            X = X - kCloseShelterPoints * (1.0f - d);
            X = X - C[z.cID]->state_aspiration / 3.0f;
        }
    };
    const int m = static_cast<int>(WZ.size());
    for (int i = std::min(Cid, m - 1); i >= 0; --i) {
        if (WZ[i].cID == Cid) continue;
        if (std::fabs(WZ[i].dist_from_start - kd) >= kScanAheadM) break;
        zone(WZ[i]);
    }
    for (int i = Cid; i < m; ++i) {
        if (WZ[i].cID == Cid) continue;
        if (std::fabs(WZ[i].dist_from_start - kd) >= kScanBehindM) break;
        zone(WZ[i]);
    }
    return X < 0.0f ? 0.0f : X;
}

float Cyclists::ExposureOverRows(int Cid, int lo, int hi) const {
    const Cyclist& K = *C[Cid];
    const float kd = K.geo_dist_from_start, px = K.geo_pos.x, pz = K.geo_pos.z;
    const float* dist = zoneDist_.data() + kZonePad;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    float X = 100.0f;
    // A zone's owner passes on a third of its own shelter.
    auto shelter = [&](int j) {
        const float vx = px - zx[j], vz = pz - zz[j];
        const float d = std::sqrt(vx * vx + vz * vz);
        if (d < kZoneRadiusM) {
            X = X - kCloseShelterPoints * (1.0f - d);
            X = X - C[j]->state_aspiration / 3.0f;
        }
    };
    if (lo < 0) {
        // Out of ranking order (the first step) or moved since the zones were built: each pass stops
        // at the first zone outside its window, wherever the zones after it lie.
        for (int i = Cid - 1; i >= 0 && std::fabs(dist[i] - kd) < kScanAheadM; --i) shelter(i);
        for (int i = Cid + 1; i < zoneCount_ && std::fabs(dist[i] - kd) < kScanBehindM; ++i) shelter(i);
    } else {
        for (int i = Cid - 1; i >= lo; --i) shelter(i);
        for (int i = Cid + 1; i <= hi; ++i) shelter(i);
    }
    return X < 0.0f ? 0.0f : X;
}

float Cyclists::GetWindExposure(int Cid) const {
    if (Cid >= zoneCount_) return ExposureFromZoneList(Cid);
    const Cyclist& K = *C[Cid];
    const float kd = K.geo_dist_from_start, px = K.geo_pos.x, pz = K.geo_pos.z;
    const float* dist = zoneDist_.data() + kZonePad;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    if (!zonesFast_ || std::bit_cast<uint32_t>(dist[Cid]) != std::bit_cast<uint32_t>(kd))
        return ExposureOverRows(Cid, -1, -1);
    // Ranked, finite, and the rider where its own zone was made: the zones ahead are at or beyond
    // its distance and the ones behind at or short of it, so each window is a run of indices whose
    // ends only move towards the back as Cid grows. The ends of the last rider's windows are where
    // the search for this rider's starts; the rider's own zone (a difference of 0) and the padding's
    // -infinity end the searches.
    if (Cid < scanCid_) scanLo_ = scanHi_ = 0;
    int lo = scanLo_, hi = std::max(scanHi_, Cid);
#if defined(__SSE2__)
    {
        // Four distances at a time: ahead, the first that is within reach (those after it are too);
        // behind, the number within reach before the first that is not.
        const __m128 vkd = _mm_set1_ps(kd);
        for (;;) {
            const int in = _mm_movemask_ps(
                _mm_cmplt_ps(_mm_sub_ps(_mm_loadu_ps(dist + lo), vkd), _mm_set1_ps(kScanAheadM)));
            if (in) {
                lo += std::countr_zero(static_cast<unsigned>(in));
                break;
            }
            lo += 4;
        }
        for (;;) {
            const int in = _mm_movemask_ps(
                _mm_cmplt_ps(_mm_sub_ps(vkd, _mm_loadu_ps(dist + hi + 1)), _mm_set1_ps(kScanBehindM)));
            const int run = std::countr_zero(static_cast<unsigned>(~in));
            hi += run;
            if (run < 4) break;
        }
    }
#else
    while (!(dist[lo] - kd < kScanAheadM)) ++lo;
    while (kd - dist[hi + 1] < kScanBehindM) ++hi;
#endif
    scanCid_ = Cid;
    scanLo_ = lo;
    scanHi_ = hi;
    const int len = hi - lo + 1;
    if (len > kMaskWindow) return ExposureOverRows(Cid, lo, hi);
    // Which zones of the window cover the rider, as bits from lo. Within the zone means a squared
    // distance below 1, exactly where the distance's square root is below 1.
    // The squared distances are kept for the zones that do.
    uint64_t covers = 0;
    alignas(16) float sq[kMaskWindow + 4];
#if defined(__SSE2__)
    const __m128 vpx = _mm_set1_ps(px), vpz = _mm_set1_ps(pz), one = _mm_set1_ps(1.0f);
    for (int b = 0; b < len; b += 4) {
        const __m128 vx = _mm_sub_ps(_mm_loadu_ps(zx + lo + b), vpx);
        const __m128 vz = _mm_sub_ps(_mm_loadu_ps(zz + lo + b), vpz);
        const __m128 s = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vz, vz));
        _mm_store_ps(sq + b, s);
        covers |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(s, one))) << b;
    }
#else
    for (int b = 0; b < len; ++b) {
        const float vx = zx[lo + b] - px, vz = zz[lo + b] - pz;
        sq[b] = vx * vx + vz * vz;
        covers |= static_cast<uint64_t>(sq[b] < 1.0f) << b;
    }
#endif
    const int own = Cid - lo;
    covers &= ~(~uint64_t{0} << len) & ~(uint64_t{1} << own);
    if (!covers) return 100.0f;
    float X = 100.0f;
    // A covering zone at bit k of the window; (px - x)^2 is (x - px)^2, so the distance is shelter's.
    auto cover = [&](int k) {
        const float d = Sqrt(sq[k]);
        X = X - kCloseShelterPoints * (1.0f - d);
        X = X - C[lo + k]->state_aspiration / 3.0f;
    };
    // Ahead from the nearest zone towards the leader, then behind towards the back: the scan's order.
    for (uint64_t a = covers & ((uint64_t{1} << own) - 1); a;) {
        const int k = 63 - std::countl_zero(a);
        cover(k);
        a &= ~(uint64_t{1} << k);
    }
    for (uint64_t b = covers >> own; b; b &= b - 1) cover(own + std::countr_zero(b));
    return X < 0.0f ? 0.0f : X;
}
