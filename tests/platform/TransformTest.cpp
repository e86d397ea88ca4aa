// Transforms: world and local placement through parents, axes and Euler angles.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"

using namespace eng;

namespace {

// Checks that a child's placement follows from its parent's, and that look-at, forward and Euler
// setters give the expected rotation. ExpectVec compares each component within a tolerance,
// because rotations come back with rounding. Each test begins and ends with Engine::Reset(), so
// that its objects do not reach the next one.
void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(TransformTest, ChildFollowsParentPositionRotationAndScale) {
    Engine::Reset();
    Transform* p = GameObject::Create("p")->transform();
    Transform* c = GameObject::Create("c")->transform();
    p->SetPosition(Vec3(10, 0, 0));
    p->SetEulerAngles(Vec3(0, 90, 0));
    p->localScale = Vec3(2);
    c->SetParent(p, false);
    c->localPosition = Vec3(0, 0, 1);  // one unit along the parent's forward = world right
    // The parent's scale doubles the local offset to (0, 0, 2), its yaw of 90 turns that to (2, 0,
    // 0), and its position adds 10: x = 12.
    ExpectVec(c->position(), Vec3(12, 0, 0));
    ExpectVec(c->forward(), Vector3::right);
    ExpectVec(c->right(), Vector3::back);
    ExpectVec(c->lossyScale(), Vec3(2));

    // Keeping the world placement when re-parenting.
    Transform* d = GameObject::Create("d")->transform();
    d->SetPosition(Vec3(1, 2, 3));
    d->SetParent(p, true);
    ExpectVec(d->position(), Vec3(1, 2, 3));
    ExpectVec(d->forward(), Vector3::forward);
    ExpectVec(p->InverseTransformPoint(p->TransformPoint(Vec3(3, 4, 5))), Vec3(3, 4, 5));
    Engine::Reset();
}

TEST(TransformTest, LookAtAndForwardSetter) {
    Engine::Reset();
    Transform* t = GameObject::Create("t")->transform();
    t->SetPosition(Vec3(0, 1.5f, -1));
    t->LookAt(Vec3(0, 0, 1.25f));
    ExpectVec(t->forward(), glm::normalize(Vec3(0, -1.5f, 2.25f)));
    t->SetForward(Vec3(-1, 0, 0));
    ExpectVec(t->forward(), Vector3::left);
    t->SetLocalEulerAngles(Vec3(42.651f, -90.424f, 0));
    Vec3 e = t->localEulerAngles();
    EXPECT_NEAR(e.x, 42.651f, 1e-2f);
    // Angles read back in the range 0 to 360, so -90.424 returns as 269.576.
    EXPECT_NEAR(e.y, 360.0f - 90.424f, 1e-2f);
    // A roll of zero may come back as a tiny negative angle, which wraps to just under 360.
    EXPECT_TRUE(e.z < 1e-2f || e.z > 360.0f - 1e-2f) << e.z;
    Engine::Reset();
}

}  // namespace
