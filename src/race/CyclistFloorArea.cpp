// Floor areas: a rider's footprint for the step and the point-in-footprint test used for blocking.
#include <cmath>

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
bool WiderThanRightAngle(Vec3 u, Vec3 v) {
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

// The same arithmetic as from a transform: forward and right are the rotation applied to the axes.
void CyclistFloorArea::MakeCorners() {
    cornersDue_ = false;
    const Vec3 p = ownerPos_;
    const Vec3 f = ownerRot_ * Vector3::forward;
    const Vec3 r = ownerRot_ * Vector3::right;
    BB_A = p + kHalfLengthM * f + kHalfWidthM * r;
    BB_B = p + kHalfLengthM * f - kHalfWidthM * r;
    BB_C = p - kHalfLengthM * f + kHalfWidthM * r;
    BB_D = p - kHalfLengthM * f - kHalfWidthM * r;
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
    Ps.clear();
    for (const Vec3& corner : {BB_A, BB_B, BB_C, BB_D}) {
        // Nearest first; equal distances keep the corner order.
        dist_ang entry(Length(P - corner), corner);
        std::size_t i = Ps.size();
        Ps.push_back(entry);
        for (; i > 0 && Ps[i - 1].dist > entry.dist; --i) Ps[i] = Ps[i - 1];
        Ps[i] = entry;
    }
    // Inside the rectangle means on the inner side of both edges that meet at the nearest corner.
    const Vec3 q0 = Ps[0].P;
    if (WiderThanRightAngle(P - q0, Ps[1].P - q0) || WiderThanRightAngle(P - q0, Ps[2].P - q0)) {
        Ps.clear();
        return false;
    }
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
