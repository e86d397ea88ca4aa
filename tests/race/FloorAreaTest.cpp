// Floor areas: the rectangle around a model and the point-in-area test with its 0.4 m disc.
#include "RaceFixture.h"

using namespace racetest;

namespace {

class FloorAreaTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        model = GameObject::Create("Model");  // at the origin facing +z, right +x
        area.DefineBoundingBox(model->transform(), 12.5f);
    }
    GameObject* model = nullptr;
    CyclistFloorArea area;
};

void ExpectVec(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST_F(FloorAreaTest, CornersAroundTheModel) {
    EXPECT_FLOAT_EQ(area.dist_from_start, 12.5f);
    ExpectVec(area.BB_A, Vec3(0.225f, 0.0f, 0.4f));
    ExpectVec(area.BB_B, Vec3(-0.225f, 0.0f, 0.4f));
    ExpectVec(area.BB_C, Vec3(0.225f, 0.0f, -0.4f));
    ExpectVec(area.BB_D, Vec3(-0.225f, 0.0f, -0.4f));
    ExpectVec(area.getClosestPosition(), Vec3(0.0f));
}

TEST_F(FloorAreaTest, Containment) {
    struct Case {
        Vec3 p;
        bool inside;
        const char* why;
    };
    for (const Case& c : {
             Case{{0.0f, 0.0f, 0.0f}, true, "the model's own position"},
             Case{{0.2f, 0.0f, 0.3f}, true, "inside the rectangle and the disc"},
             Case{{-0.2f, 0.0f, -0.3f}, true, "inside, back left"},
             Case{{0.2f, 0.0f, 0.38f}, false, "inside the rectangle but 0.429 m away"},
             Case{{0.3f, 0.0f, 0.01f}, false, "beyond the right edge"},
             Case{{-0.3f, 0.0f, 0.0f}, false, "beyond the left edge"},
             Case{{0.0f, 0.0f, 0.4f}, true, "on the front edge, exactly 0.4 m away"},
             Case{{0.0f, 0.0f, 0.4001f}, false, "just beyond the disc"},
         }) {
        EXPECT_EQ(area.isInBB(c.p), c.inside) << c.why;
        if (c.inside) {
            ASSERT_EQ(area.Ps.size(), 4u) << c.why;
            for (size_t i = 1; i < 4; ++i) EXPECT_LE(area.Ps[i - 1].dist, area.Ps[i].dist) << c.why;
        } else {
            EXPECT_TRUE(area.Ps.empty()) << c.why;
        }
    }
}

TEST_F(FloorAreaTest, FollowsTheModelAndItsTurn) {
    model->transform()->SetPosition(Vec3(10.0f, 0.0f, 0.0f));
    model->transform()->SetRotation(eng::Quaternion::AngleAxis(90.0f, eng::Vector3::up));  // facing +x
    // The disc follows the model at once; the corners are those of the moment the area was made.
    EXPECT_FALSE(area.isInBB(Vec3(0.0f)));
    area.DefineBoundingBox(model->transform(), 0.0f);
    ExpectVec(area.BB_A, Vec3(10.4f, 0.0f, -0.225f));
    EXPECT_TRUE(area.isInBB(Vec3(10.3f, 0.0f, 0.2f)));
    EXPECT_FALSE(area.isInBB(Vec3(10.05f, 0.0f, 0.3f)));  // beside it, beyond the side edge
}

TEST_F(FloorAreaTest, DestroyedOwnerBlocksNothing) {
    eng::Destroy(model);
    eng::Engine::Frame(0.0);
    EXPECT_FALSE(area.isInBB(Vec3(0.0f)));
}

}  // namespace
