// Vector and quaternion helpers; see MathUtil.h for the conventions.
#include "platform/core/MathUtil.h"

#include <cmath>

#include "platform/core/Trig.h"

namespace eng {

// Wraps GLM vector and quaternion arithmetic in degree-based helpers and catches the inputs that
// would divide by zero: degenerate vectors come back as zero, unchanged or as the identity
// rotation. The rotation builders depend on normalisation returning an exact zero, which they
// compare against. No state is kept between calls; smoothing carries its own in the caller's
// velocity. The comparison here scales its tolerance with the larger operand, and its tiny floor
// lets two zeros compare equal.
bool Mathf::Approximately(float a, float b) {
    return std::fabs(b - a) < Max(1e-6f * Max(std::fabs(a), std::fabs(b)), 1e-37f * 8.0f);
}

int Mathf::RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }

Vec3 Vector3::Normalize(Vec3 v) {
    float m = glm::length(v);
    if (m > 1e-5f) return v / m;
    return zero;
}

float Vector3::Magnitude(Vec3 v) { return glm::length(v); }

float Vector3::Distance(Vec3 a, Vec3 b) { return glm::length(a - b); }

float Vector3::Angle(Vec3 from, Vec3 to) {
    float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine of parallel vectors just past 1, where the arc cosine is
    // undefined.
    float d = Mathf::Clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
    return Acos(d) * Mathf::Rad2Deg;  // the library's bits, inline
}

float Vector3::SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    float a = Angle(from, to);
    Vec3 c = glm::cross(from, to);
    float s = glm::dot(axis, c);
    // From +z to +x about +y the cross product is +y, giving +90; the reverse gives -90. When s is
    // 0, as for opposite vectors, the angle stays positive.
    return s < 0.0f ? -a : a;
}

Vec3 Vector3::ProjectOnPlane(Vec3 v, Vec3 n) {
    float sq = glm::dot(n, n);
    if (sq < 1e-15f) return v;
    // Dividing by the squared length lets n have any length.
    return v - n * (glm::dot(v, n) / sq);
}

Vec3 Vector3::SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime) {
    smoothTime = Mathf::Max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    // Approximates exp(-x): at x = 1 it gives 1 / 2.715, about 0.368.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vec3 c = current - target;
    Vec3 u = (velocity + omega * c) * deltaTime;
    velocity = (velocity - omega * u) * e;
    Vec3 result = target + (c + u) * e;
    // Never overshoot: a result beyond the target snaps onto it.
    if (glm::dot(target - current, result - target) > 0.0f) {
        result = target;
        velocity = zero;
    }
    return result;
}

Quat Quaternion::Euler(float x, float y, float z) {
    Quat qx = glm::angleAxis(x * Mathf::Deg2Rad, Vec3(1, 0, 0));
    Quat qy = glm::angleAxis(y * Mathf::Deg2Rad, Vec3(0, 1, 0));
    Quat qz = glm::angleAxis(z * Mathf::Deg2Rad, Vec3(0, 0, 1));
    return qy * qx * qz;
}

static float Wrap360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360, which must become 0.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

Vec3 Quaternion::ToEuler(Quat q) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // m[col][row]; R = Ry * Rx * Rz gives R(1,2) = -sin(x).
    float r12 = m[2][1];
    float x = std::asin(Mathf::Clamp(-r12, -1.0f, 1.0f));
    float y, z;
    if (std::fabs(r12) < 0.99999f) {
        // Both terms carry the factor cos(x), positive in this branch, so it cancels in atan2.
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: put the whole turn into y.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    return Vec3(Wrap360(x * Mathf::Rad2Deg), Wrap360(y * Mathf::Rad2Deg), Wrap360(z * Mathf::Rad2Deg));
}

Quat Quaternion::AngleAxis(float degrees, Vec3 axis) {
    Vec3 n = Vector3::Normalize(axis);
    if (n == Vector3::zero) return identity();
    return glm::angleAxis(degrees * Mathf::Deg2Rad, n);
}

Quat Quaternion::LookRotation(Vec3 forward, Vec3 up) {
    Vec3 z = Vector3::Normalize(forward);
    if (z == Vector3::zero) return identity();
    Vec3 x = glm::cross(up, z);
    if (glm::dot(x, x) < 1e-10f) {
        // Looking along the up hint: pick a hint across it that keeps +x as the right axis.
        Vec3 hint = z.y >= 0.0f ? Vec3(0, 0, -1) : Vec3(0, 0, 1);
        // A forward with a large level part cannot lie along world up, so world up works as the
        // hint there.
        if (std::fabs(z.x) > 0.5f || std::fabs(z.z) > 0.5f) hint = Vector3::up;
        x = glm::cross(hint, z);
    }
    x = glm::normalize(x);
    // Rebuilt from z and x so the three axes are perpendicular even when up was only roughly so.
    Vec3 y = glm::cross(z, x);
    glm::mat3 m(x, y, z);
    return glm::normalize(glm::quat_cast(m));
}

Quat Quaternion::FromToRotation(Vec3 from, Vec3 to) {
    Vec3 a = Vector3::Normalize(from), b = Vector3::Normalize(to);
    if (a == Vector3::zero || b == Vector3::zero) return identity();
    float d = glm::dot(a, b);
    if (d > 0.999999f) return identity();
    if (d < -0.999999f) {
        // Opposite vectors leave the axis open and would make s below nearly 0, so take a half
        // turn about any perpendicular; the second try covers a lying along x.
        Vec3 axis = glm::cross(Vec3(1, 0, 0), a);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(Vec3(0, 1, 0), a);
        return glm::angleAxis(Mathf::PI, glm::normalize(axis));
    }
    Vec3 axis = glm::cross(a, b);
    // s is twice the cosine of the half angle: for d = 0 it is 1.414, so w is 0.707, a 90 degree
    // turn.
    float s = std::sqrt((1.0f + d) * 2.0f);
    return glm::normalize(Quat(s * 0.5f, axis.x / s, axis.y / s, axis.z / s));
}

float Quaternion::Angle(Quat a, Quat b) {
    // q and -q are the same rotation, hence the absolute value; the dot is the cosine of half the
    // angle.
    float d = std::fabs(glm::dot(glm::normalize(a), glm::normalize(b)));
    return 2.0f * std::acos(Mathf::Min(d, 1.0f)) * Mathf::Rad2Deg;
}

}  // namespace eng
