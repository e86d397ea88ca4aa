// Math helpers on GLM in the engine's conventions: y up, forward +z, right +x, angles in degrees,
// a positive angle about an up axis turns to the right, Euler angles applied about z, then x, then y.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

namespace Mathf {
constexpr float PI = 3.14159265358979323846f;
constexpr float Deg2Rad = PI / 180.0f;
constexpr float Rad2Deg = 180.0f / PI;
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float Abs(float v) { return v < 0 ? -v : v; }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
bool Approximately(float a, float b);
int RoundToInt(float v);  // halves to even, as the engine's rounding does
}  // namespace Mathf

namespace Vector3 {
constexpr Vec3 zero{0.0f, 0.0f, 0.0f};
constexpr Vec3 one{1.0f, 1.0f, 1.0f};
constexpr Vec3 up{0.0f, 1.0f, 0.0f};
constexpr Vec3 down{0.0f, -1.0f, 0.0f};
constexpr Vec3 forward{0.0f, 0.0f, 1.0f};
constexpr Vec3 back{0.0f, 0.0f, -1.0f};
constexpr Vec3 right{1.0f, 0.0f, 0.0f};
constexpr Vec3 left{-1.0f, 0.0f, 0.0f};

// Unit vector, or zero for a (near) zero vector instead of NaN.
Vec3 Normalize(Vec3 v);
float Magnitude(Vec3 v);
float Distance(Vec3 a, Vec3 b);
// Unsigned angle in degrees (0..180); 0 when either vector is zero.
float Angle(Vec3 from, Vec3 to);
// Angle in degrees signed by the side of `axis` the turn from `from` to `to` takes.
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis);
Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal);
// Critically damped smoothing without speed limit; `velocity` is read and updated.
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime);
}  // namespace Vector3

namespace Quaternion {
inline Quat identity() { return Quat(1.0f, 0.0f, 0.0f, 0.0f); }
// Rotation about z, then x, then y, in degrees.
Quat Euler(float x, float y, float z);
inline Quat Euler(Vec3 e) { return Euler(e.x, e.y, e.z); }
// Euler angles (degrees, each in [0, 360)) that Euler() turns back into q.
Vec3 ToEuler(Quat q);
Quat AngleAxis(float degrees, Vec3 axis);
// Rotation whose forward (+z) is `forward` and whose up leans to `up`. A zero direction gives the
// identity; a direction along `up` keeps +x as its right axis, so the result is never NaN.
Quat LookRotation(Vec3 forward, Vec3 up = Vector3::up);
Quat FromToRotation(Vec3 from, Vec3 to);
float Angle(Quat a, Quat b);
}  // namespace Quaternion

}  // namespace eng
