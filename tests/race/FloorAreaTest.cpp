// Floor areas: the rectangle around a model and the point-in-area test with its 0.4 m disc.
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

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


// The footprint test written out plainly: corners from the pose, the disc, the corners sorted by
// distance (stable), then the two angle tests at the nearest corner. The step's test must give the
// same answer and the same corner list, bit for bit.
struct PlainArea {
    Vec3 corners[4];
    Vec3 pos;
    PlainArea(Vec3 p, eng::Quat q) : pos(p) {
        const Vec3 f = q * eng::Vector3::forward, r = q * eng::Vector3::right;
        corners[0] = p + 0.4f * f + 0.225f * r;
        corners[1] = p + 0.4f * f - 0.225f * r;
        corners[2] = p - 0.4f * f + 0.225f * r;
        corners[3] = p - 0.4f * f - 0.225f * r;
    }
    static float Length(Vec3 v) { return std::sqrt(glm::dot(v, v)); }
    static bool Wider(Vec3 u, Vec3 v) {
        const float denom = std::sqrt(glm::dot(u, u) * glm::dot(v, v));
        if (denom < 1e-15f) return false;
        const float d = eng::Mathf::Clamp(glm::dot(u, v) / denom, -1.0f, 1.0f);
        if (d < -1e-3f) return true;
        if (d > 1e-3f) return false;
        return std::acos(d) * eng::Mathf::Rad2Deg > 90.0f;
    }
    // Fills list (nearest first) on a positive answer.
    bool Inside(Vec3 P, bool disc, CyclistFloorArea::dist_ang* list) const {
        if (disc && Length(P - pos) > 0.4f) return false;
        float dist[4];
        int order[4];
        for (int c = 0; c < 4; ++c) {
            dist[c] = Length(P - corners[c]);
            int i = c;
            for (; i > 0 && dist[order[i - 1]] > dist[c]; --i) order[i] = order[i - 1];
            order[i] = c;
        }
        const Vec3 q0 = corners[order[0]];
        if (Wider(P - q0, corners[order[1]] - q0) || Wider(P - q0, corners[order[2]] - q0)) return false;
        for (int k = 0; k < 4; ++k) list[k] = {dist[order[k]], corners[order[k]]};
        return true;
    }
};

bool SameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

TEST(FloorAreaPlainTest, SameAnswersAsThePlainTest) {
    std::mt19937 rng(20261224u);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float scales[] = {0.0f, 3.7f, 250.0f, 4100.0f, 60000.0f};
    size_t tested = 0, inside = 0;
    for (int a = 0; a < 2400; ++a) {
        // Poses as the move makes them (a yaw, a little pitch and roll from the road), some square
        // to the axes (ties between corner distances), some degenerate.
        const float scale = scales[a % 5];
        const Vec3 pos(uni(-1.0f, 1.0f) * scale, uni(-0.1f, 0.1f) * scale, uni(-1.0f, 1.0f) * scale);
        eng::Quat q = eng::Quaternion::Euler(uni(-8.0f, 8.0f), a % 7 == 0 ? 90.0f * (a % 4) : uni(0.0f, 360.0f),
                                             uni(-3.0f, 3.0f));
        if (a % 97 == 1) q = eng::Quat(0.0f, 0.0f, 0.0f, 0.0f);
        if (a % 97 == 2) q = eng::Quat(nan, 0.0f, 0.0f, 1.0f);
        if (a % 97 == 3) q = eng::Quat(2.0f, 0.0f, 0.0f, 0.5f);  // not unit
        if (a % 13 == 4) q = q * 1.00004f;  // a hair off unit, as a product of two rotations may be
        const PlainArea plain(pos, q);
        CyclistFloorArea area;
        area.DefineFromPose(pos, q, 0.0f);

        std::vector<Vec3> points;
        for (int k = 0; k < 300; ++k) points.push_back(pos + Vec3(uni(-0.5f, 0.5f), uni(-0.05f, 0.05f), uni(-0.5f, 0.5f)));
        for (int c = 0; c < 4; ++c) {
            points.push_back(plain.corners[c]);
            for (int e = 0; e < 4; ++e) {
                // Along each edge and diagonal, and a hair either side of it.
                const Vec3 from = plain.corners[c], to = plain.corners[e];
                for (float t : {0.0f, 0.25f, 0.5f, uni(0.0f, 1.0f), uni(0.0f, 1.0f)}) {
                    const Vec3 on = from + t * (to - from);
                    points.push_back(on);
                    for (float h : {1e-6f, 1e-4f, 2e-3f})
                        points.push_back(on + h * Vec3(uni(-1.0f, 1.0f), 0.0f, uni(-1.0f, 1.0f)));
                }
            }
        }
        // Beside the owner, about level with its middle, where the corners' order hangs on rounding,
        // and either side of the margins of the answer told without corners.
        const Vec3 side = (plain.corners[0] - plain.corners[1]) / 0.45f;
        const Vec3 ahead = (plain.corners[0] - plain.corners[2]) / 0.8f;
        for (float s : {-0.39f, -0.236f, -0.234f, 0.234f, 0.236f, 0.3f})
            for (float t : {0.0f, 1e-7f, -1e-7f, 0.0099f, -0.0101f, 0.2f})
                points.push_back(pos + s * side + t * ahead + Vec3(0.0f, -0.07f, 0.0f));
        points.push_back(pos);
        points.push_back(Vec3(nan, pos.y, pos.z));
        points.push_back(Vec3(pos.x, pos.y, inf));
        points.push_back(Vec3(-inf, -inf, -inf));

        for (const Vec3& P : points) {
            for (bool disc : {true, false}) {
                CyclistFloorArea::dist_ang want[4];
                const bool expected = plain.Inside(P, disc, want);
                const bool got = disc ? area.isInBB(P) : area.isInBBWithinDisc(P);
                ++tested;
                inside += expected;
                ASSERT_EQ(got, expected) << "area " << a << " point " << P.x << " " << P.y << " " << P.z << " disc " << disc;
                ASSERT_EQ(area.Ps.size(), expected ? 4u : 0u);
                for (size_t k = 0; k < area.Ps.size(); ++k) {
                    ASSERT_TRUE(SameBits(&area.Ps[k].dist, &want[k].dist, sizeof(float))) << a << " " << k;
                    ASSERT_TRUE(SameBits(&area.Ps[k].P, &want[k].P, sizeof(Vec3))) << a << " " << k;
                }
            }
        }
        const Vec3 made[4] = {area.BB_A, area.BB_B, area.BB_C, area.BB_D};
        ASSERT_TRUE(SameBits(made, plain.corners, sizeof made)) << "area " << a;
    }
    // Both answers well represented.
    EXPECT_GT(inside, tested / 10);
    EXPECT_LT(inside, tested - tested / 10);
}

}  // namespace
