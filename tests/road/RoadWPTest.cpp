// The course builder: waypoints from edge pairs both ways, segment measures, road frames, the day's
// wind and its force by direction, the finish line and barriers, on hand-made and real roads.
#include <cmath>

#include "../race/RaceFixture.h"
#include "content/Roads.h"

using namespace racetest;

namespace {

// Feeds lists of road edge vertices to the course builder and compares the waypoints with values
// worked out by hand. Where the race matters, SetRace gives the start, the distance and the
// direction before BuildCourse runs, which fills road->Rwps and may move arrivalLine; the tests
// then read both. The measures of roadWP are also called directly on pairs of bare points. The
// wind comes from the shared random generator, so a test that predicts it has to seed that
// generator before the build.
class RoadWPTest : public RaceFixture {};

WPc At(float x, float y, float z) {
    WPc w;
    w.wp = Vec3(x, y, z);
    return w;
}

TEST_F(RoadWPTest, SegmentMeasures) {
    struct Case {
        Vec3 a, b;
        float incli;
    };
    // The slope is the rise over the horizontal distance, in percent: from the origin to (6, -3,
    // 8) the horizontal distance is 10, so -3 / 10 gives -30. The last pair is vertical and has no
    // horizontal distance; it must give 0 and not a division by zero.
    for (const Case& c : {Case{{0, 0, 0}, {0, 0, 10}, 0.0f}, Case{{0, 0, 0}, {0, 1, 10}, 10.0f},
                          Case{{0, 1, 0}, {0, 0, 10}, -10.0f}, Case{{0, 0, 0}, {6, -3, 8}, -30.0f},
                          Case{{2, 0, 2}, {2, 5, 2}, 0.0f}}) {
        const WPc a = At(c.a.x, c.a.y, c.a.z), b = At(c.b.x, c.b.y, c.b.z);
        EXPECT_NEAR(roadWP::getWPincli(a, b), c.incli, 1e-4f);
    }
    EXPECT_FLOAT_EQ(roadWP::getWPLength(At(0, 0, 0), At(3, 0, 4)), 5.0f);
    // Two equal points have no direction: the zero vector is expected, not the NaN of normalising
    // a zero length.
    EXPECT_EQ(roadWP::getWPForwardDir(At(1, 1, 1), At(1, 1, 1)), Vec3(0.0f));
    EXPECT_NEAR(roadWP::getWPForwardDir(At(0, 0, 0), At(3, 0, 4)).x, 0.6f, 1e-6f);
}

TEST_F(RoadWPTest, WindFactorByAngle) {
    struct Case {
        float alpha, f;
    };
    // Negative factors help the rider, positive ones hold him back. The factor runs evenly from
    // -100 at 0 degrees to -50 at 60, is 0 between 60 and 90, then jumps to 50 at 90 and runs
    // evenly to 100 at 180, so 135 gives 75. The pairs 60 / 60.01 and 89.99 / 90 pin the side each
    // edge belongs to.
    for (const Case& c : {Case{0, -100}, Case{30, -75}, Case{60, -50}, Case{60.01f, 0}, Case{75, 0},
                          Case{89.99f, 0}, Case{90, 50}, Case{135, 75}, Case{180, 100}})
        EXPECT_NEAR(roadWP::getWindFactor(c.alpha), c.f, 1e-3f) << "alpha " << c.alpha;
}

TEST_F(RoadWPTest, WaypointsFromEdgePairsBothWays) {
    std::vector<Vec3> v;
    for (int k = 0; k < 10; ++k) v.push_back(Vec3(static_cast<float>(k), 0.5f * k, 3.0f * k));
    struct Case {
        int vertices;
        bool reverse;
        size_t waypoints;
        Vec3 first;
    };
    // Each waypoint is the middle of two vertices, so an odd count leaves one over at the far end:
    // with 9, the forward course drops v[8], while the reverse one starts from v[8] and v[7] and
    // drops v[0]. A single vertex makes no pair and gives an empty course.
    for (const Case& c : {Case{10, false, 5, (v[0] + v[1]) / 2.0f}, Case{10, true, 5, (v[9] + v[8]) / 2.0f},
                          Case{9, false, 4, (v[0] + v[1]) / 2.0f}, Case{9, true, 4, (v[8] + v[7]) / 2.0f},
                          Case{1, false, 0, Vec3(0.0f)}, Case{0, true, 0, Vec3(0.0f)}}) {
        SetRace(0.0f, 1.0f, c.reverse);
        BuildCourse(std::vector<Vec3>(v.begin(), v.begin() + c.vertices));
        SCOPED_TRACE(std::to_string(c.vertices) + (c.reverse ? " reverse" : " forward"));
        ASSERT_EQ(road->Rwps.size(), c.waypoints);
        if (c.waypoints == 0) continue;
        EXPECT_EQ(road->Rwps[0].wp, c.first);
    }
    // An even count runs the same waypoints in the opposite order.
    SetRace(0.0f, 1.0f, false);
    // A copy, so that the forward course survives the second build.
    const std::vector<WPc> forward = BuildCourse(v)->Rwps;
    SetRace(0.0f, 1.0f, true);
    const std::vector<WPc>& reverse = BuildCourse(v)->Rwps;
    for (size_t i = 0; i < forward.size(); ++i) EXPECT_EQ(reverse[i].wp, forward[forward.size() - 1 - i].wp);
    // The first reverse segment is the last forward one, between waypoints 3 and 4 of five.
    EXPECT_FLOAT_EQ(reverse[1].distFromStart, forward[3].lgth);
}

TEST_F(RoadWPTest, SegmentsFramesAndDistances) {
    // Up a 5 % grade along +z, then a right-angle turn to +x on the flat.
    std::vector<Vec3> c;
    for (int k = 0; k <= 10; ++k) c.push_back(Vec3(0.0f, 0.1f * k, 2.0f * k));
    for (int k = 1; k <= 5; ++k) c.push_back(Vec3(2.0f * k, 1.0f, 20.0f));
    SetRace(0.0f, 10.0f);
    BuildCourse(RoadFromCentres(c));
    const std::vector<WPc>& W = road->Rwps;
    ASSERT_EQ(W.size(), 16u);
    float sum = 0.0f;
    for (size_t i = 0; i + 1 < W.size(); ++i) {
        EXPECT_NEAR(W[i].distFromStart, sum, 1e-4f) << i;
        sum += W[i].lgth;
        EXPECT_NEAR(glm::length(W[i].rfwd), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(W[i].rRight, W[i].rfwd), 0.0f, 1e-5f);
        EXPECT_NEAR(W[i].rRight.y, 0.0f, 1e-5f);  // the road frame keeps its right axis level
        EXPECT_NEAR(glm::dot(W[i].rUp, W[i].rfwd), 0.0f, 1e-5f);
        EXPECT_GT(W[i].rUp.y, 0.99f);
        EXPECT_EQ(W[i].WindDir, W[0].WindDir);
    }
    EXPECT_FLOAT_EQ(W[0].distFromStart, 0.0f);
    EXPECT_NEAR(W[0].incli, 5.0f, 1e-3f);
    EXPECT_NEAR(W[0].rRight.x, 1.0f, 1e-5f);
    EXPECT_NEAR(W[12].incli, 0.0f, 1e-5f);
    EXPECT_NEAR(W[12].rRight.z, -1.0f, 1e-5f);  // heading +x, the right is -z
    // The last waypoint closes the course: a position only.
    const WPc& last = W.back();
    EXPECT_NEAR(eng::Vector3::Distance(last.wp, Vec3(10.0f, 1.0f, 20.0f)), 0.0f, 1e-5f);
    EXPECT_EQ(last.rfwd, Vec3(0.0f));
    EXPECT_EQ(last.WindDir, Vec3(0.0f));
    EXPECT_FLOAT_EQ(last.lgth, 0.0f);
    // Zero, not the course length: the end of the course is the distance of the waypoint before it
    // plus that one's lgth.
    EXPECT_FLOAT_EQ(last.distFromStart, 0.0f);
}

TEST_F(RoadWPTest, TheDaysWindAndItsForceBySegment) {
    // The wind is the first two draws: the direction, then the speed.
    eng::Random::InitState(77);
    const float angle = eng::Random::Range(0.0f, 360.0f);
    const float kmh = eng::Random::Range(0.0f, 80.0f);
    // Seeds again so that the build repeats the two draws above, in the same order.
    eng::Random::InitState(77);
    SetRace(0.0f, 10.0f);
    BuildCourse(BendRoad(2, 40, 9.0f, 2.0f));  // turns through every direction
    const std::vector<WPc>& W = road->Rwps;
    const Vec3 dir = W[0].WindDir;
    EXPECT_NEAR(dir.x, std::sin(angle * eng::Mathf::Deg2Rad), 1e-5f);
    EXPECT_NEAR(dir.z, std::cos(angle * eng::Mathf::Deg2Rad), 1e-5f);
    EXPECT_FLOAT_EQ(dir.y, 0.0f);
    // The speed becomes m/s before it is squared: 36 km/h is 10 m/s and gives a force of 42, so a
    // factor of -75 makes windStr -31.5.
    const float force = 0.5f * 0.84f * (kmh / 3.6f) * (kmh / 3.6f);
    bool against = false, with = false, across = false;
    for (size_t i = 0; i + 1 < W.size(); ++i) {
        const float f = roadWP::getWindFactor(eng::Vector3::Angle(W[i].rfwd, dir));
        EXPECT_NEAR(W[i].windStr, force * f / 100.0f, 1e-4f * (force + 1.0f)) << i;
        against |= f > 0.0f;
        with |= f < 0.0f;
        across |= f == 0.0f;
    }
    // Without this the loop could pass on a road that meets only one branch of the factor.
    EXPECT_TRUE(against && with && across);
}

TEST_F(RoadWPTest, FinishLineAndBarriers) {
    arrivalLine->transform()->SetPosition(Vec3(-5.0f));
    SetRace(20.0f, 30.5f);  // the finish at 50.5 m along a road of 1 m segments
    BuildCourse(StraightRoad(80, 1.0f));
    EXPECT_NEAR(eng::Vector3::Distance(arrivalLine->transform()->position(), Vec3(0.0f, 0.0f, 50.5f)), 0.0f,
                1e-4f);
    EXPECT_NEAR(arrivalLine->transform()->forward().z, -1.0f, 1e-5f);  // facing the arriving riders
    std::vector<float> barriers;
    for (eng::Transform* t : eng::FindObjectsOfType<eng::Transform>())
        if (t->gameObject()->name == "ArrivalBarriere(Clone)") {
            barriers.push_back(t->position().z);
            EXPECT_NEAR(t->forward().z, 1.0f, 1e-5f);
        }
    std::sort(barriers.begin(), barriers.end());
    ASSERT_EQ(barriers.size(), 4u);
    // The barriers stand 2.061 m apart, from the line back towards the start.
    const float expected[] = {50.5f - 6.183f, 50.5f - 4.122f, 50.5f - 2.061f, 50.5f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(barriers[i], expected[i], 1e-3f);
}

TEST_F(RoadWPTest, FinishOnAWaypointLeavesTheLineWhereItWas) {
    arrivalLine->transform()->SetPosition(Vec3(-5.0f));
    SetRace(20.0f, 30.0f);  // exactly on waypoint 50
    // 50 m is both the end of segment 49 and the start of segment 50. The finish has to lie
    // strictly inside a segment for the line to be placed, so neither takes it.
    BuildCourse(StraightRoad(80, 1.0f));
    EXPECT_EQ(arrivalLine->transform()->position(), Vec3(-5.0f));
    SetRace(200.0f, 30.0f);  // beyond the course
    BuildCourse(StraightRoad(80, 1.0f));
    EXPECT_EQ(arrivalLine->transform()->position(), Vec3(-5.0f));
}

TEST_F(RoadWPTest, EveryRaceOfTheCatalogueOnItsRoad) {
    for (const content::RaceCourse& rc : content::kRaceCourses) {
        SetRace(rc.start, rc.dist, rc.reverse);
        const std::vector<Vec3> vertices = content::BuildRoadVertices(std::string(rc.scene));
        BuildCourse(vertices);
        const std::vector<WPc>& W = road->Rwps;
        SCOPED_TRACE("race " + std::to_string(rc.id));
        ASSERT_EQ(W.size(), vertices.size() / 2);
        const size_t n = vertices.size();
        EXPECT_EQ(W[0].wp, rc.reverse ? (vertices[n - 2] + vertices[n - 1]) / 2.0f
                                      : (vertices[0] + vertices[1]) / 2.0f);
        // The finish lies inside the course, with room to roll out, and the line was put there.
        const float finish = rc.start + rc.dist;
        // W[size - 2] is the last waypoint that carries a distance; the final one holds 0.
        EXPECT_LT(finish, W[W.size() - 2].distFromStart);
        int segment = -1;
        for (size_t i = 0; i + 1 < W.size(); ++i)
            if (W[i].distFromStart < finish && finish < W[i].distFromStart + W[i].lgth)
                segment = static_cast<int>(i);
        ASSERT_GE(segment, 0);
        const WPc& w = W[segment];
        EXPECT_NEAR(eng::Vector3::Distance(arrivalLine->transform()->position(),
                                           w.wp + w.rfwd * (finish - w.distFromStart)),
                    0.0f, 1e-2f);
    }
}

TEST_F(RoadWPTest, DestroyRwpsDropsTheCourse) {
    BuildCourse(StraightRoad(10));
    ASSERT_TRUE(road->RwpsExist());
    road->DestroyRwps();
    EXPECT_TRUE(road->Rwps.empty());
    EXPECT_FALSE(road->RwpsExist());
}

}  // namespace
