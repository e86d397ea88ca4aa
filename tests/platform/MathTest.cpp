// The engine's conventions: axes, Euler order, turning direction, look rotation, angles,
// smoothing, and the random source's bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/MathUtil.h"
#include "platform/core/Random.h"

using namespace eng;

namespace {

// Checks the vector, quaternion and random helpers against results worked out by hand or reached
// by a second route. Rotations are compared by where they send axis vectors or by the angle
// between two quaternions, except for the exact identity expected when the look direction is zero.
// The random tests share one generator, so each seeds it before drawing.
void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

bool Finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

TEST(MathTest, PositiveAngleAboutUpTurnsRight) {
    ExpectVec(Quaternion::Euler(0, 90, 0) * Vector3::forward, Vector3::right);
    ExpectVec(Quaternion::AngleAxis(90, Vector3::up) * Vector3::forward, Vector3::right);
    ExpectVec(Quaternion::Euler(90, 0, 0) * Vector3::forward, Vector3::down);  // pitch down
    ExpectVec(glm::cross(Vector3::up, Vector3::forward), Vector3::right);
}

TEST(MathTest, EulerAppliesZThenXThenY) {
    struct Case {
        Vec3 e;
    } cases[] = {{{30, 0, 0}}, {{0, 45, 0}}, {{0, 0, 60}}, {{42.651f, -90.424f, 0}}, {{10, 20, 30}}, {{-80, 170, -45}}};
    for (auto& c : cases) {
        // A quaternion product applies its rightmost factor first, so this turns a vector about
        // forward (z), then right (x), then up (y). The angles read back below are compared as
        // rotations, because different triples can describe the same one.
        Quat composed = Quaternion::AngleAxis(c.e.y, Vector3::up) * Quaternion::AngleAxis(c.e.x, Vector3::right) *
                        Quaternion::AngleAxis(c.e.z, Vector3::forward);
        Quat q = Quaternion::Euler(c.e);
        EXPECT_LT(Quaternion::Angle(q, composed), 1e-3f);
        // And the angles read back give the same rotation.
        EXPECT_LT(Quaternion::Angle(Quaternion::Euler(Quaternion::ToEuler(q)), q), 1e-2f);
    }
}

TEST(MathTest, LookRotationPointsForwardAndNeverGivesNaN) {
    Vec3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {1, 2, 3}, {-0.3f, 0.1f, 0.9f}};
    for (Vec3 d : dirs) {
        Quat q = Quaternion::LookRotation(d, Vector3::up);
        ExpectVec(q * Vector3::forward, glm::normalize(d));
        EXPECT_NEAR((q * Vector3::right).y, 0.0f, 1e-5f);  // right stays horizontal
        EXPECT_GT((q * Vector3::up).y, 0.0f);
    }
    // Straight up and down are parallel to the up hint, so the cross product is zero and gives no
    // right axis; the last two are zero or nearly so. Plainly normalising a zero vector would
    // yield NaN.
    for (Vec3 d : {Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 0), Vec3(0, 1e-9f, 0)}) {
        Quat q = Quaternion::LookRotation(d, Vector3::up);
        EXPECT_TRUE(Finite(q));
        if (glm::length(d) > 1e-5f) ExpectVec(q * Vector3::forward, glm::normalize(d));
    }
    EXPECT_EQ(Quaternion::LookRotation(Vector3::zero), Quaternion::identity());
}

TEST(MathTest, AnglesBetweenVectors) {
    EXPECT_NEAR(Vector3::Angle(Vector3::forward, Vector3::right), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Angle(Vector3::forward, Vector3::back), 180.0f, 1e-3f);
    EXPECT_EQ(Vector3::Angle(Vector3::zero, Vector3::right), 0.0f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::left, Vector3::up), -90.0f, 1e-4f);
    EXPECT_EQ(Vector3::SignedAngle(Vector3::zero, Vector3::left, Vector3::up), 0.0f);
    ExpectVec(Vector3::Normalize(Vector3::zero), Vector3::zero);
}

TEST(MathTest, SmoothDampFollowsTheCriticallyDampedFormula) {
    // T = dt = 0.05: omega = 40, x = 2, e = 1 / (1 + 2 + 1.92 + 1.88) = 1 / 6.8.
    Vec3 v(0.0f);
    Vec3 r = Vector3::SmoothDamp(Vec3(0), Vec3(10, 0, 0), v, 0.05f, 0.05f);
    float e = 1.0f / 6.8f;
    // c is start minus target and u is (v + omega * c) * dt, with v = 0 here: 40 * -10 * 0.05 =
    // -20. So r.x = 10 - 30 / 6.8 = 5.588, and the new speed is 800 / 6.8 = 117.6.
    float c = -10.0f, u = 40.0f * c * 0.05f;
    EXPECT_NEAR(r.x, 10.0f + (c + u) * e, 1e-4f);  // about 56 % of the way
    EXPECT_NEAR(r.x / 10.0f, 0.5588f, 1e-3f);
    EXPECT_NEAR(v.x, (0.0f - 40.0f * u) * e, 1e-3f);
    // Never beyond the target.
    Vec3 v2(1000.0f, 0, 0);
    // Unclamped, u = (1000 - 40) * 0.05 = 48 would land at 1 + 47 / 6.8 = 7.9, so the step has to
    // stop at the target and drop its speed to zero.
    Vec3 r2 = Vector3::SmoothDamp(Vec3(0), Vec3(1, 0, 0), v2, 0.05f, 0.05f);
    ExpectVec(r2, Vec3(1, 0, 0));
    ExpectVec(v2, Vec3(0));
}

TEST(RandomTest, BoundsAndDeterminism) {
    Random::InitState(42);
    bool sawMin = false, sawTop = false;
    for (int i = 0; i < 20000; ++i) {
        float f = Random::Range(0.4f, 0.6f);
        EXPECT_GE(f, 0.4f);
        EXPECT_LE(f, 0.6f);
        // The integer range leaves out its upper bound, unlike the float one, so 3 is the highest
        // value that can be seen.
        int k = Random::Range(1, 4);
        EXPECT_GE(k, 1);
        EXPECT_LT(k, 4);
        sawMin |= (k == 1);
        sawTop |= (k == 3);
    }
    EXPECT_TRUE(sawMin);
    EXPECT_TRUE(sawTop);
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);

    Random::InitState(7);
    float a = Random::Range(0.0f, 360.0f);
    int b = Random::Range(0, 1000);
    Random::InitState(7);
    EXPECT_EQ(Random::Range(0.0f, 360.0f), a);
    EXPECT_EQ(Random::Range(0, 1000), b);
}

TEST(RandomTest, FloatRangeIncludesBothBounds) {
    // value() maps 24 random bits onto [0, 1] with both ends reachable.
    Random::InitState(1);
    float lo = 1, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        float v = Random::value();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    // Of 200000 even draws about 20 fall below 1e-4 and as many above 1 - 1e-4, so missing either
    // end is very unlikely.
    EXPECT_LT(lo, 1e-4f);
    EXPECT_GT(hi, 1.0f - 1e-4f);
}

}  // namespace
