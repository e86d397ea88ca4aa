// The occlusion grid: a box counts as hidden only when it lies wholly behind what the solids added
// cover, whole cells of the view at a time.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/OcclusionGrid.h"

using namespace eng;
using namespace eng::render;

namespace {

std::array<Vec3, 8> BoxCorners(Vec3 lo, Vec3 hi) {
    std::array<Vec3, 8> c;
    for (int i = 0; i < 8; ++i) c[i] = Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    return c;
}

// A camera at the origin looking along +z, as the renderer projects (60 degrees, 400 x 400 pixels),
// with a 2 x 2 m wall 5 m ahead.
class OcclusionGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.Reset(glm::perspectiveLH_NO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f), 400, 400, 0.1f);
        grid.AddSolid(Mat4(1.0f), BoxCorners({-1, -1, 4.9f}, {1, 1, 5.1f}));
    }
    OcclusionGrid grid;
};

TEST_F(OcclusionGridTest, HidesOnlyBoxesWhollyBehindTheSolidsCover) {
    const struct {
        const char* what;
        Vec3 lo, hi;
        bool hidden;
    } cases[] = {
        {"straight behind", {-0.25f, -0.25f, 9.5f}, {0.25f, 0.25f, 10.5f}, true},
        {"behind, well inside the wall's shadow", {0.8f, 0.8f, 10.0f}, {1.4f, 1.4f, 11.0f}, true},
        {"peeking past the wall's edge", {1.75f, -0.25f, 9.5f}, {2.25f, 0.25f, 10.5f}, false},
        {"as wide as the wall's shadow (its edge cells are cut)", {-2.0f, -2.0f, 10.0f}, {2.0f, 2.0f, 10.2f}, false},
        {"in front of the wall", {-0.25f, -0.25f, 2.5f}, {0.25f, 0.25f, 3.0f}, false},
        {"reaching in front of the wall", {-0.25f, -0.25f, 4.0f}, {0.25f, 0.25f, 12.0f}, false},
        {"reaching behind the camera", {-0.25f, -0.25f, -1.0f}, {0.25f, 0.25f, 12.0f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(grid.Hides(Mat4(1.0f), c.lo, c.hi), c.hidden) << c.what;
    // The box's own placement counts: moved off behind the wall's edge, it shows.
    const Mat4 aside = glm::translate(Mat4(1.0f), Vec3(2.0f, 0.0f, 0.0f));
    EXPECT_FALSE(grid.Hides(aside, {-0.25f, -0.25f, 9.5f}, {0.25f, 0.25f, 10.5f}));
}

TEST(OcclusionGrid, SolidsNotWhollyInFrontOfTheCameraAndEmptyViewsHideNothing) {
    OcclusionGrid grid;
    grid.Reset(glm::perspectiveLH_NO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f), 400, 400, 0.1f);
    const Vec3 lo(-0.25f, -0.25f, 9.5f), hi(0.25f, 0.25f, 10.5f);
    EXPECT_FALSE(grid.Hides(Mat4(1.0f), lo, hi)) << "nothing added";
    // A wall reaching behind the camera would project inside out: it is left out.
    grid.AddSolid(Mat4(1.0f), BoxCorners({-1, -1, -0.5f}, {1, 1, 5.0f}));
    EXPECT_FALSE(grid.Hides(Mat4(1.0f), lo, hi));
    // A new view forgets the last one's solids.
    grid.AddSolid(Mat4(1.0f), BoxCorners({-1, -1, 4.9f}, {1, 1, 5.1f}));
    EXPECT_TRUE(grid.Hides(Mat4(1.0f), lo, hi));
    grid.Reset(glm::perspectiveLH_NO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f), 400, 400, 0.1f);
    EXPECT_FALSE(grid.Hides(Mat4(1.0f), lo, hi));
}

}  // namespace
