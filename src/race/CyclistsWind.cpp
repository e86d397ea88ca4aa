// Wind shelter: one zone per rider one metre downwind of it, and each rider's exposure from the zones
// of its neighbours within 1 m ahead and 2 m behind along the course.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/Trig.h"
#include "race/Cyclists.h"
#include "race/Lanes.h"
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
// How far, in steps of one zone each way, the step's exposure pass notes the zones covering a rider;
// a rider with a longer window (riders packed tighter than they can stand) goes through the plain scan.
constexpr int kMaskSteps = 32;

// The square root, correctly rounded as std::sqrt's, without its error-number path.
float Sqrt(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
    return std::sqrt(v);
#endif
}

// Bit t of a lane's steps, by t (a load is cheaper than making it in a register).
alignas(64) constexpr auto kStepBit = [] {
    std::array<uint32_t, kMaskSteps> bit{};
    for (int t = 0; t < kMaskSteps; ++t) bit[t] = 1u << t;
    return bit;
}();

// Four lane bits in reverse order.
constexpr uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

bool SameBits(Vec3 a, Vec3 b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#if defined(__SSE2__)
// The exposure pass four riders at a time.
namespace lanes4 {
using V = lanes::V4;
#include "race/ExposureLanes.inc"
#include "race/ZoneLanes.inc"
}  // namespace lanes4
#endif

#if defined(GRUPPETTO_WIDE_LANES)
// Eight at a time where the processor has the wider registers.
#pragma GCC push_options
#pragma GCC target("avx")
namespace lanes8 {
using V = lanes::V8;
#include "race/ExposureLanes.inc"
#include "race/ZoneLanes.inc"
}  // namespace lanes8
#pragma GCC pop_options
#endif
}  // namespace

#if defined(__SSE2__)
bool& lanes::WideOn() {
#if defined(GRUPPETTO_WIDE_LANES)
    static bool on = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
#else
    static bool on = false;
#endif
    return on;
}
#endif

void Cyclists::AllowWideLanes(bool allowed) {
#if defined(GRUPPETTO_WIDE_LANES)
    __builtin_cpu_init();
    lanes::WideOn() = allowed && __builtin_cpu_supports("avx") != 0;
#else
    (void)allowed;
#endif
}

void Cyclists::ReserveZoneRows(size_t riders) {
    zoneCount_ = 0;
    zonesFast_ = seekFast_ = false;
    WZ.reserve(riders);
    closedAt_.reserve(riders);
    for (auto* row : {&zoneDist_, &zoneX_, &zoneZ_}) row->reserve(riders + 2 * kZonePad);
    for (auto* row : {&riderX_, &riderZ_}) row->reserve(riders + kZonePad);
    for (auto* row : {&energyDelta_, &movedDist_}) row->reserve(riders);
    exposure_.reserve(riders + kZonePad);
    shelter_.reserve(riders + kZonePad);
    for (auto* row : {&segIncli_, &segWind_}) row->reserve(riders);
}

float Cyclists::OffRoadShelterShift(const WPc& w) {
    // The same for every rider on the waypoint, and the wind is the same on every waypoint: worked
    // out again only when the road's heading or the wind changes.
    if (!offRoad_.valid || !SameBits(offRoad_.rfwd, w.rfwd) || !SameBits(offRoad_.wind, w.WindDir)) {
        float a = Vector3::SignedAngle(w.rfwd, w.WindDir, Vector3::up);
        if (a > 90.0f) a = 180.0f - a;
        if (a < -90.0f) a = -180.0f - a;
        offRoad_ = {true, w.rfwd, w.WindDir, eng::Sin(a * eng::Mathf::Deg2Rad)};
    }
    return offRoad_.shift;
}

void Cyclists::UpdateWindExposure() {
    zoneCount_ = 0;
    closedZones_ = 0;
    zonesFast_ = seekFast_ = false;
    zonesRanked_ = true;
    const std::vector<WPc>* course = Course();
    const int n = static_cast<int>(C.size());
    if (!course || course->empty()) {
        SyncRiders();
        Cyclist* const* riders = riders_.data();
        ClearZones();
        for (int i = 1; i < n && zonesRanked_; ++i)
            zonesRanked_ = riders[i - 1]->geo_dist_from_start >= riders[i]->geo_dist_from_start;
        return;
    }
    const WPc* W = course->data();
    closedAt_.clear();
    for (auto* row : {&zoneDist_, &zoneX_, &zoneZ_}) row->resize(static_cast<size_t>(n) + 2 * kZonePad);
    for (auto* row : {&riderX_, &riderZ_}) row->resize(static_cast<size_t>(n) + kZonePad);
    float* dist = zoneDist_.data() + kZonePad;
    float* cx = zoneX_.data() + kZonePad;
    float* cz = zoneZ_.data() + kZonePad;
    float* rx = riderX_.data();
    float* rz = riderZ_.data();
    std::fill_n(dist - kZonePad, kZonePad, std::numeric_limits<float>::infinity());
    std::fill_n(dist + n, kZonePad, -std::numeric_limits<float>::infinity());
    for (float* row : {cx - kZonePad, cz - kZonePad, cx + n, cz + n, rx + n, rz + n}) std::fill_n(row, kZonePad, 0.0f);
    for (auto* row : {&segIncli_, &segWind_}) row->resize(static_cast<size_t>(n));
    // The plain pointers are brought in line with C on the way.
    riders_.resize(static_cast<size_t>(n));
    Cyclist** riders = riders_.data();
    int closed = 0;
    const std::shared_ptr<Cyclist>* c = C.data();
    for (int i = 0; i < n; ++i) riders[i] = c[i].get();
    float* incli = segIncli_.data();
    float* windStr = segWind_.data();
    // A zone is closed to the shelter search when its owner is this far off the road.
    auto closes = [&](int i) {
        const Cyclist& R = *riders[i];
        if (std::fabs(OffRoadShelterShift(W[R.geo_current_WP]) + R.geo_cDec) > kUnreachableM) [[unlikely]] {
            ++closed;
            closedAt_.push_back(i);
        }
    };
    int i = 0;
#if defined(__SSE2__)
    auto offRoad = [&](int group, int lanes) {
        for (; lanes; lanes &= lanes - 1) closes(group + std::countr_zero(static_cast<unsigned>(lanes)));
    };
#if defined(GRUPPETTO_WIDE_LANES)
    if (lanes::WideOn())
        i = lanes8::ZoneGroups(riders, W, i, n, dist, cx, cz, rx, rz, incli, windStr, offRoad);
#endif
    i = lanes4::ZoneGroups(riders, W, i, n, dist, cx, cz, rx, rz, incli, windStr, offRoad);
#endif
    for (; i < n; ++i) {
        // Every field read before the rows are written: a row could share memory with a rider as far
        // as the compiler knows.
        const Cyclist& R = *riders[i];
        const float d = R.geo_dist_from_start, px = R.geo_pos.x, pz = R.geo_pos.z, cDec = R.geo_cDec;
        const WPc& w = W[R.geo_current_WP];
        const float wx = w.WindDir.x, wz = w.WindDir.z, sl = w.incli, ws = w.windStr;
        dist[i] = d;
        cx[i] = px + wx;
        cz[i] = pz + wz;
        rx[i] = px;
        rz[i] = pz;
        incli[i] = sl;
        windStr[i] = ws;
        if (std::fabs(cDec) > kOffRoadM) [[unlikely]]
            closes(i);
    }
    // Ranked: each distance at most the one before (a NaN is not).
    bool ranked = true;
    i = 1;
#if defined(__SSE2__)
    auto inOrder = [dist](int k) { return _mm_cmpge_ps(_mm_loadu_ps(dist + k - 1), _mm_loadu_ps(dist + k)); };
    for (; i + 8 <= n; i += 8) {
        if (_mm_movemask_ps(_mm_and_ps(inOrder(i), inOrder(i + 4))) != 15) {
            ranked = false;
            break;
        }
    }
    if (ranked && i + 4 <= n) {
        ranked = _mm_movemask_ps(inOrder(i)) == 15;
        i += 4;
    }
#endif
    for (; ranked && i < n; ++i) ranked = dist[i - 1] >= dist[i];
    closedZones_ = closed;
    zonesRanked_ = ranked;
    zoneCount_ = n;
    zoneListStale_ = true;
    // Sorted, so every distance is finite when the first and the last are.
    zonesFast_ = ranked && n > 0 && std::isfinite(dist[0]) && std::isfinite(dist[n - 1]);
    seekFast_ = zonesFast_ && closed == 0;
}

void Cyclists::ClearZones() {
    WZ.clear();
    zoneListStale_ = false;
}

const std::vector<WindProtectionZone>& Cyclists::Zones() const {
    if (zoneListStale_) {
        zoneListStale_ = false;
        const size_t n = static_cast<size_t>(zoneCount_);
        WZ.resize(n);
        const float* dist = zoneDist_.data() + kZonePad;
        const float* cx = zoneX_.data() + kZonePad;
        const float* cz = zoneZ_.data() + kZonePad;
        for (size_t i = 0; i < n; ++i)
            WZ[i] = {dist[i], Vec3(cx[i], 0.0f, cz[i]), kZoneRadiusM, static_cast<int>(i), true};
        for (int i : closedAt_) WZ[static_cast<size_t>(i)].reachable = false;
    }
    return WZ;
}

float Cyclists::ExposureFromZoneList(int Cid) const {
    // Zones not built from C (or changed since): the scan over the zone list as it stands.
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
    const std::vector<WindProtectionZone>& zones = Zones();
    const int m = static_cast<int>(zones.size());
    for (int i = std::min(Cid, m - 1); i >= 0; --i) {
        if (zones[i].cID == Cid) continue;
        if (std::fabs(zones[i].dist_from_start - kd) >= kScanAheadM) break;
        zone(zones[i]);
    }
    for (int i = Cid; i < m; ++i) {
        if (zones[i].cID == Cid) continue;
        if (std::fabs(zones[i].dist_from_start - kd) >= kScanBehindM) break;
        zone(zones[i]);
    }
    return X < 0.0f ? 0.0f : X;
}

float Cyclists::ExposureOverRows(int Cid) const {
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
    // Out of ranking order (the first step), moved since the zones were built, or a window too long
    // for the bits: each pass stops at the first zone outside its window, wherever the zones after it
    // lie.
    for (int i = Cid - 1; i >= 0 && std::fabs(dist[i] - kd) < kScanAheadM; --i) shelter(i);
    for (int i = Cid + 1; i < zoneCount_ && std::fabs(dist[i] - kd) < kScanBehindM; ++i) shelter(i);
    return X < 0.0f ? 0.0f : X;
}

float Cyclists::GetWindExposure(int Cid) const {
    if (Cid >= zoneCount_) return ExposureFromZoneList(Cid);
    const Cyclist& K = *C[Cid];
    const float kd = K.geo_dist_from_start, px = K.geo_pos.x, pz = K.geo_pos.z;
    const float* dist = zoneDist_.data() + kZonePad;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    // Ranked, finite, and the rider where its own zone was made: the zones ahead are at or beyond its
    // distance and the ones behind at or short of it, so the zones of each window are the run next
    // to the rider's own, and testing each zone's distance along the course finds them. The
    // padding's infinities are outside every window.
    if (!zonesFast_ || std::bit_cast<uint32_t>(dist[Cid]) != std::bit_cast<uint32_t>(kd))
        return ExposureOverRows(Cid);
#if defined(__SSE2__)
    // Four zones at a time, ahead from the rider towards the leader (bit k: zone Cid - 1 - k) and
    // behind towards the back (bit k: zone Cid + 1 + k): within reach along the course and, as a
    // squared distance below 1 (exactly where the distance is below 1), within the zone. The
    // squared distances are kept for the zones that cover the rider.
    const __m128 vkd = _mm_set1_ps(kd), vpx = _mm_set1_ps(px), vpz = _mm_set1_ps(pz);
    const __m128 one = _mm_set1_ps(1.0f), reachAhead = _mm_set1_ps(kScanAheadM),
                 reachBehind = _mm_set1_ps(kScanBehindM);
    alignas(16) float sqAhead[kMaskWindow + 4], sqBehind[kMaskWindow + 4];
    uint64_t ahead = 0, behind = 0;
    for (int k = 0;; k += 4) {
        if (k >= kMaskWindow) return ExposureOverRows(Cid);
        const int b = Cid - 4 - k;
        const int in = _mm_movemask_ps(_mm_cmplt_ps(_mm_sub_ps(_mm_loadu_ps(dist + b), vkd), reachAhead));
        const __m128 vx = _mm_sub_ps(_mm_loadu_ps(zx + b), vpx);
        const __m128 vz = _mm_sub_ps(_mm_loadu_ps(zz + b), vpz);
        const __m128 sq = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vz, vz));
        _mm_store_ps(sqAhead + k, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(0, 1, 2, 3)));
        const int covers = in & _mm_movemask_ps(_mm_cmplt_ps(sq, one));
        ahead |= static_cast<uint64_t>(kReversed[covers]) << k;
        if (!(in & 1)) break;  // the window ends within these four
    }
    for (int k = 0;; k += 4) {
        if (k >= kMaskWindow) return ExposureOverRows(Cid);
        const int b = Cid + 1 + k;
        const int in = _mm_movemask_ps(_mm_cmplt_ps(_mm_sub_ps(vkd, _mm_loadu_ps(dist + b)), reachBehind));
        const __m128 vx = _mm_sub_ps(_mm_loadu_ps(zx + b), vpx);
        const __m128 vz = _mm_sub_ps(_mm_loadu_ps(zz + b), vpz);
        const __m128 sq = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vz, vz));
        _mm_store_ps(sqBehind + k, sq);
        behind |= static_cast<uint64_t>(in & _mm_movemask_ps(_mm_cmplt_ps(sq, one))) << k;
        if (!(in & 8)) break;
    }
    if (!(ahead | behind)) return 100.0f;
    // The shelter in the scan's order: ahead from the nearest zone towards the leader, then behind
    // towards the back. (px - x)^2 is (x - px)^2, so each distance is the scan's.
    float X = 100.0f;
    for (; ahead; ahead &= ahead - 1) {
        const int k = std::countr_zero(ahead);
        X = X - kCloseShelterPoints * (1.0f - Sqrt(sqAhead[k]));
        X = X - C[Cid - 1 - k]->state_aspiration / 3.0f;
    }
    for (; behind; behind &= behind - 1) {
        const int k = std::countr_zero(behind);
        X = X - kCloseShelterPoints * (1.0f - Sqrt(sqBehind[k]));
        X = X - C[Cid + 1 + k]->state_aspiration / 3.0f;
    }
    return X < 0.0f ? 0.0f : X;
#else
    (void)zx;
    (void)zz;
    (void)px;
    (void)pz;
    return ExposureOverRows(Cid);
#endif
}

void Cyclists::StepExposures() {
    const int n = static_cast<int>(C.size());
    exposure_.resize(static_cast<size_t>(n) + kZonePad);  // a last group of lanes writes whole
    float* xs = exposure_.data();
    Cyclist* const* riders = Riders();
#if defined(__SSE2__)
    const bool fast = zonesFast_ && zoneCount_ == n;
#else
    const bool fast = false;
#endif
    if (!fast) {
        // The first step (creation order) or zones not made from these riders: each rider's own scan.
        for (int i = 0; i < n; ++i) {
            const float X = GetWindExposure(i);
            riders[i]->state_aspiration = 100.0f - X;
            xs[i] = X;
        }
        return;
    }
#if defined(__SSE2__)
    const float* dist = zoneDist_.data() + kZonePad;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    auto plain = [this](int r) { return ExposureOverRows(r); };
    shelter_.resize(static_cast<size_t>(n) + kZonePad);
    float* asp = shelter_.data();
#if defined(GRUPPETTO_WIDE_LANES)
    if (lanes::WideOn()) {
        lanes8::ExposureGroups(dist, zx, zz, riderX_.data(), riderZ_.data(), riders, xs, asp, n, plain);
        return;
    }
#endif
    lanes4::ExposureGroups(dist, zx, zz, riderX_.data(), riderZ_.data(), riders, xs, asp, n, plain);
#endif
}
