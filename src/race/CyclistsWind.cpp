// Wind shelter: one zone per rider one metre downwind of it, and each rider's exposure from the zones
// of its neighbours within 1 m ahead and 2 m behind along the course.
#include <cmath>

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
    zonesRanked_ = true;
    for (size_t i = 1; i < C.size() && zonesRanked_; ++i)
        zonesRanked_ = C[i - 1]->geo_dist_from_start >= C[i]->geo_dist_from_start;
    const std::vector<WPc>* course = Course();
    if (!course || course->empty()) return;
    const std::vector<WPc>& W = *course;
    for (int i = 0; i < static_cast<int>(C.size()); ++i) {
        const Cyclist& R = *C[i];
        const WPc& w = W[R.geo_current_WP];
        WindProtectionZone z;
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
        WZ.push_back(z);
    }
}

float Cyclists::GetWindExposure(int Cid) const {
    const Cyclist& K = *C[Cid];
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
