// Checks of the generated race roads (shape, grades, bends, clearance) and of the race summaries.
#include "content/Roads.h"
#include "content/RoadGeneration.h"
#include "road/CourseShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using content::BuildRoadHints;
using content::BuildRoadVertices;
using content::CourseSummary;
using content::DescribeRace;
using content::kRaceCourses;

const std::vector<glm::vec3>& Road(const std::string& scene) {
    static const std::vector<glm::vec3> pass = BuildRoadVertices(std::string(content::kPassSceneName));
    static const std::vector<glm::vec3> valley = BuildRoadVertices(std::string(content::kValleySceneName));
    return scene == content::kPassSceneName ? pass : valley;
}

// Middles of the vertex pairs, with their distance along the road.
struct CentreLine {
    std::vector<glm::vec3> p;
    std::vector<float> dist;
};

CentreLine Centres(const std::vector<glm::vec3>& v) {
    CentreLine c;
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        const glm::vec3 m = (v[k + 1] + v[k]) / 2.0f;
        c.dist.push_back(c.p.empty() ? 0.0f : c.dist.back() + glm::distance(c.p.back(), m));
        c.p.push_back(m);
    }
    return c;
}

float Horizontal(glm::vec3 a, glm::vec3 b) {
    return glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z));
}

float HeightRange(const std::vector<glm::vec3>& v, float* top) {
    float lo = v.front().y;
    float hi = v.front().y;
    for (const glm::vec3& p : v) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    *top = hi;
    return hi - lo;
}

class RoadTest : public ::testing::TestWithParam<std::string> {
protected:
    const std::vector<glm::vec3>& v = Road(GetParam());
    const CentreLine c = Centres(v);
};

TEST_P(RoadTest, IsAStripOfEvenlySpacedFourMetreSections) {
    ASSERT_EQ(v.size() % 2, 0u);
    ASSERT_GT(c.p.size(), 2u);
    EXPECT_LT(glm::length(c.p.front()), 1.0f) << "the road starts at the origin";
    for (std::size_t k = 0; k < c.p.size(); ++k) {
        const glm::vec3 across = v[2 * k + 1] - v[2 * k];
        EXPECT_NEAR(glm::length(across), 4.0f, 0.2f) << "section " << k;
        EXPECT_NEAR(across.y, 0.0f, 1e-3f) << "section " << k << " is level";
        if (k == 0) continue;
        const float gap = glm::distance(c.p[k - 1], c.p[k]);
        EXPECT_GE(gap, 1.5f) << "section " << k;
        EXPECT_LE(gap, 2.0f) << "section " << k;
    }
}

// A rider offset along the course's right axis (cross(up, forward) of each segment) must move towards
// the odd vertex, and ±1.9 m must stay between the edges, in both directions of travel.
TEST_P(RoadTest, RidersUpToOnePointNineMetresOffStayOnTheRightSideOfTheAsphalt) {
    const glm::vec3 up{0.0f, 1.0f, 0.0f};
    for (std::size_t k = 0; k + 1 < c.p.size(); ++k) {
        const glm::vec3 right = glm::normalize(glm::cross(up, glm::normalize(c.p[k + 1] - c.p[k])));
        EXPECT_GE(glm::dot(v[2 * k + 1] - c.p[k], right), 1.9f) << "section " << k;
        EXPECT_LE(glm::dot(v[2 * k] - c.p[k], right), -1.9f) << "section " << k;
        // Riding the other way, from section k+1 to k, the right is the even vertex of k+1.
        const glm::vec3 back = glm::normalize(glm::cross(up, glm::normalize(c.p[k] - c.p[k + 1])));
        EXPECT_GE(glm::dot(v[2 * k + 2] - c.p[k + 1], back), 1.9f) << "section " << k + 1;
    }
}

TEST_P(RoadTest, IsLongEnoughForItsRaces) {
    EXPECT_GE(c.dist.back(), 3600.0f);
    for (const content::RaceCourse& race : kRaceCourses) {
        if (race.scene != GetParam()) continue;
        const CourseSummary s = DescribeRace(v, race.start, race.dist, race.reverse);
        EXPECT_GE(s.roomPastFinishM, 50.0f) << "race " << race.id;
    }
}

TEST_P(RoadTest, GradesStayWithinAnAlpinePassRange) {
    const CourseSummary whole = DescribeRace(v, 0.01f, c.dist.back() - 0.02f, false);
    EXPECT_LE(whole.maxUphill20mPct, 12.5f);
    EXPECT_GE(whole.maxDownhill20mPct, -12.5f);
    // Segment by segment the grade changes smoothly: no steps that a 20 m average would hide.
    float previous = 0.0f;
    for (std::size_t k = 0; k + 1 < c.p.size(); ++k) {
        const float run = Horizontal(c.p[k], c.p[k + 1]);
        ASSERT_GT(run, 0.0f);
        const float grade = 100.0f * (c.p[k + 1].y - c.p[k].y) / run;
        EXPECT_LE(std::abs(grade), 12.5f) << "segment " << k;
        if (k > 0) {
            EXPECT_LE(std::abs(grade - previous), 0.5f) << "segment " << k;
        }
        previous = grade;
    }
}

TEST_P(RoadTest, BendsAreNoTighterThanFifteenMetres) {
    for (std::size_t k = 1; k + 1 < c.p.size(); ++k) {
        const glm::vec2 a(c.p[k - 1].x, c.p[k - 1].z);
        const glm::vec2 b(c.p[k].x, c.p[k].z);
        const glm::vec2 e(c.p[k + 1].x, c.p[k + 1].z);
        const float twiceArea = std::abs((b.x - a.x) * (e.y - a.y) - (b.y - a.y) * (e.x - a.x));
        // Circumradius of three points: product of the sides over four times the area.
        const float sides = glm::distance(a, b) * glm::distance(b, e) * glm::distance(a, e);
        EXPECT_GE(sides, 15.0f * 2.0f * twiceArea) << "section " << k;
    }
}

// Stretches that are not neighbours along the road keep 8 m apart, or pass 4 m above each other.
TEST_P(RoadTest, DoesNotRunIntoItself) {
    constexpr float kNeighbourM = 40.0f;
    int clashes = 0;
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        for (std::size_t j = i + 1; j < c.p.size(); ++j) {
            if (c.dist[j] - c.dist[i] < kNeighbourM) continue;
            if (Horizontal(c.p[i], c.p[j]) < 8.0f && std::abs(c.p[i].y - c.p[j].y) < 4.0f) {
                if (++clashes <= 5) ADD_FAILURE() << "at " << c.dist[i] << " m and " << c.dist[j] << " m";
            }
        }
    }
    EXPECT_EQ(clashes, 0);
}

// The tables the build baked are what the generation works out in this build, to the bit.
TEST_P(RoadTest, BakedTablesAreTheGeneratedRoad) {
    const std::vector<glm::vec3> generated = content::GenerateRoadVertices(GetParam());
    ASSERT_EQ(generated.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        for (int a = 0; a < 3; ++a)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(v[i][a]), std::bit_cast<std::uint32_t>(generated[i][a]))
                << "vertex " << i << " axis " << a;
    const auto hints = BuildRoadHints(GetParam());
    const auto generatedHints = content::GenerateRoadHints(GetParam());
    ASSERT_EQ(hints.size(), c.p.size());
    ASSERT_EQ(generatedHints.size(), hints.size());
    for (std::size_t k = 0; k < hints.size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(hints[k].curvature),
                  std::bit_cast<std::uint32_t>(generatedHints[k].curvature)) << "section " << k;
        ASSERT_EQ(hints[k].mountainSide, generatedHints[k].mountainSide) << "section " << k;
    }
}

// The segment shapes the build baked for each direction are what the course builder works out from
// the road in this build, to the bit; vertices differing in one bit get none.
TEST_P(RoadTest, BakedCourseShapesAreTheOnesWorkedOutFromTheRoad) {
    content::RegisterBakedCourses();
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        const std::vector<SegmentShape> shapes = CourseShapes(CourseWaypoints(v, reverse));
        ASSERT_EQ(shapes.size(), c.p.size() - 1);
        const std::uint32_t* baked = FindBakedShapes(v, reverse);
        ASSERT_NE(baked, nullptr);
        std::vector<std::uint32_t> words(shapes.size() * kSegmentShapeWords);
        std::memcpy(words.data(), shapes.data(), words.size() * sizeof(std::uint32_t));
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(baked[i], words[i]) << "segment " << i / kSegmentShapeWords << " word " << i % kSegmentShapeWords;

        std::vector<glm::vec3> moved = v;
        moved[moved.size() / 2].y = std::nextafter(moved[moved.size() / 2].y, 1e9f);
        EXPECT_EQ(FindBakedShapes(moved, reverse), nullptr);
        EXPECT_EQ(FindBakedShapes(std::vector<glm::vec3>(v.begin(), v.end() - 2), reverse), nullptr);
    }
}

// The curvature hint is the road's own; the hillside lies towards stretches stacked above and away
// from those below.
TEST_P(RoadTest, HintsFollowTheBendsAndPutTheMountainOnTheSideOfTheStretchesAbove) {
    const auto hints = BuildRoadHints(GetParam());
    ASSERT_EQ(hints.size(), c.p.size());
    const glm::vec3 up{0.0f, 1.0f, 0.0f};
    int checked = 0;
    for (std::size_t k = 0; k + 1 < c.p.size(); ++k) {
        ASSERT_TRUE(hints[k].mountainSide == 1 || hints[k].mountainSide == -1);
        if (k > 0) {
            // Signed curvature through three centres, positive turning right (from +z towards +x).
            const glm::vec2 a(c.p[k - 1].x, c.p[k - 1].z), b(c.p[k].x, c.p[k].z),
                e(c.p[k + 1].x, c.p[k + 1].z);
            const float cross = (b.x - a.x) * (e.y - b.y) - (b.y - a.y) * (e.x - b.x);
            const float measured =
                -2.0f * cross / (glm::distance(a, b) * glm::distance(b, e) * glm::distance(a, e));
            EXPECT_NEAR(hints[k].curvature, measured, 0.003f) << "section " << k;
        }
        // The nearest other stretch, when it lies well to one side and clearly higher or lower.
        std::size_t nearest = k;
        float best = 40.0f;
        for (std::size_t j = 0; j < c.p.size(); ++j) {
            if (std::abs(c.dist[j] - c.dist[k]) < 80.0f) continue;
            const float d = Horizontal(c.p[j], c.p[k]);
            if (d < best) best = d, nearest = j;
        }
        if (nearest == k) continue;
        const glm::vec3 right = glm::normalize(glm::cross(up, c.p[k + 1] - c.p[k]));
        const glm::vec3 off = c.p[nearest] - c.p[k];
        const float lateral = glm::dot(off, right);
        if (std::abs(lateral) < 20.0f || std::abs(off.y) < 3.0f) continue;
        const int expected = (lateral > 0.0f) == (off.y > 0.0f) ? 1 : -1;
        EXPECT_EQ(hints[k].mountainSide, expected) << "section " << k << " at " << c.dist[k] << " m";
        ++checked;
    }
    EXPECT_GT(checked, 100) << "the hairpin stacks give the hint something to check";
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadTest,
                         ::testing::Values(std::string(content::kPassSceneName),
                                           std::string(content::kValleySceneName)),
                         [](const auto& info) { return info.param.substr(0, 6); });

// Race times and records are only comparable on an unchanged road: a change to a road's design must
// be deliberate, and comes with new records.
TEST(RoadsTest, RoadsKeepTheirLengthAndEnds) {
    struct Expected {
        std::string_view scene;
        std::size_t vertices;
        float lengthM;
        glm::vec3 end;
    };
    const Expected roads[] = {
        {content::kPassSceneName, 4384, 3950.913f, {768.187f, 46.064f, 2080.435f}},
        {content::kValleySceneName, 4186, 3769.985f, {-2031.459f, -150.183f, -936.901f}},
    };
    for (const Expected& e : roads) {
        const std::vector<glm::vec3>& v = Road(std::string(e.scene));
        const CentreLine c = Centres(v);
        ASSERT_EQ(v.size(), e.vertices) << e.scene;
        EXPECT_NEAR(c.dist.back(), e.lengthM, 0.05f) << e.scene;
        EXPECT_LT(glm::distance(c.p.back(), e.end), 0.05f) << e.scene;
    }
}

TEST(RoadsTest, UnknownSceneHasNoRoad) {
    EXPECT_TRUE(BuildRoadVertices("MenuScene").empty());
    EXPECT_TRUE(BuildRoadHints("MenuScene").empty());
}

// The race table as the courses see it.
class RaceTest : public ::testing::TestWithParam<content::RaceCourse> {};

// The course builder places barriers at S - 6.183, S - 4.122, S - 2.061 and S, one per segment.
int FinishBarriers(const std::vector<glm::vec3>& v, float finish, bool reverse) {
    std::vector<glm::vec3> wp;
    if (!reverse) {
        for (std::size_t k = 0; k + 1 < v.size(); k += 2) wp.push_back((v[k + 1] + v[k]) / 2.0f);
    } else {
        for (std::size_t k = v.size() - 1; k >= 1; k -= 2) {
            wp.push_back((v[k - 1] + v[k]) / 2.0f);
            if (k < 2) break;
        }
    }
    float g = finish - 6.183f;
    float d = 0.0f;
    int placed = 0;
    for (std::size_t i = 0; i + 1 < wp.size(); ++i) {
        const float lgth = glm::distance(wp[i], wp[i + 1]);
        if (d < g && g < d + lgth) {
            ++placed;
            g += 2.061f;
            if (g > finish + 0.1f) g = -10.0f;
        }
        d += lgth;
    }
    return placed;
}

TEST_P(RaceTest, StartAndFinishFallInsideSegments) {
    const content::RaceCourse race = GetParam();
    const std::vector<glm::vec3>& v = Road(std::string(race.scene));
    const CourseSummary s = DescribeRace(v, race.start, race.dist, race.reverse);
    EXPECT_TRUE(s.startOnCourse);
    EXPECT_TRUE(s.finishOnCourse);
    EXPECT_FALSE(s.startOnWaypoint);
    EXPECT_FALSE(s.finishOnWaypoint);
    EXPECT_EQ(FinishBarriers(v, race.start + race.dist, race.reverse), 4);
}

TEST_P(RaceTest, ClimbsOrDescendsAsItsNameSays) {
    const content::RaceCourse race = GetParam();
    const std::vector<glm::vec3>& v = Road(std::string(race.scene));
    const CourseSummary s = DescribeRace(v, race.start, race.dist, race.reverse);
    if (race.id <= 2) {
        // Both ALPS races finish at the top of the pass, one from each side.
        float top = 0.0f;
        const float range = HeightRange(v, &top);
        EXPECT_GE(s.finishHeightM, top - 0.05f * range);
        EXPECT_GT(s.heightGainM, 4.0f * s.heightLossM);
    } else if (race.id <= 4) {
        EXPECT_GT(s.heightLossM, s.heightGainM) << "DOWNHILL";
    } else {
        EXPECT_GT(s.heightGainM, s.heightLossM) << "MOUNTAIN";
    }
    EXPECT_NEAR(s.finishHeightM - s.startHeightM, s.heightGainM - s.heightLossM, 0.01f);
    EXPECT_LE(s.maxUphill20mPct, 12.5f);
    EXPECT_GE(s.maxDownhill20mPct, -12.5f);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RaceTest, ::testing::ValuesIn(kRaceCourses),
                         [](const auto& info) { return "Race" + std::to_string(info.param.id); });

// DescribeRace on small hand-made strips, where every figure can be worked out.
std::vector<glm::vec3> Strip(const std::vector<glm::vec3>& centres) {
    std::vector<glm::vec3> v;
    for (const glm::vec3& m : centres) {
        v.push_back(m - glm::vec3(2.0f, 0.0f, 0.0f));
        v.push_back(m + glm::vec3(2.0f, 0.0f, 0.0f));
    }
    return v;
}

TEST(DescribeRaceTest, MeasuresTheStretchBetweenStartAndFinish) {
    // 10 m flat, 10 m rising 1 m (10 %), 10 m flat; sections every 2 m of horizontal distance.
    std::vector<glm::vec3> centres;
    for (int k = 0; k <= 15; ++k) {
        const float z = 2.0f * k;
        centres.push_back({0.0f, std::clamp((z - 10.0f) / 10.0f, 0.0f, 1.0f), z});
    }
    const std::vector<glm::vec3> v = Strip(centres);
    const CourseSummary s = DescribeRace(v, 1.0f, 27.0f, false);
    EXPECT_EQ(s.waypointCount, 16);
    EXPECT_NEAR(s.courseLengthM, 20.0f + 10.0f * std::sqrt(1.01f), 1e-4f);
    EXPECT_TRUE(s.startOnCourse);
    EXPECT_TRUE(s.finishOnCourse);
    EXPECT_NEAR(s.startPos.z, 1.0f, 1e-5f);
    EXPECT_NEAR(s.heightGainM, 1.0f, 1e-5f);
    EXPECT_NEAR(s.heightLossM, 0.0f, 1e-6f);
    EXPECT_NEAR(s.maxUphillPct, 10.0f, 1e-3f);
    EXPECT_NEAR(s.maxDownhillPct, 0.0f, 1e-6f);
    EXPECT_NEAR(s.maxUphill20mPct, 100.0f / 19.95f, 0.1f);  // a 20 m window holds about 10 m of rise
    EXPECT_NEAR(s.roomPastFinishM, s.courseLengthM - 28.0f, 1e-4f);

    // The same road the other way: the first waypoint is the last pair's middle, the rise a fall.
    const CourseSummary r = DescribeRace(v, 1.0f, 27.0f, true);
    EXPECT_NEAR(r.startPos.z, 29.0f, 1e-5f);
    EXPECT_NEAR(r.heightLossM, 1.0f, 1e-5f);
    EXPECT_NEAR(r.heightGainM, 0.0f, 1e-6f);
    EXPECT_NEAR(r.maxDownhillPct, -10.0f, 1e-3f);
    EXPECT_NEAR(r.maxUphillPct, 0.0f, 1e-6f);
}

TEST(DescribeRaceTest, OneSteepSegmentShowsPerSegmentButNotOverTwentyMetres) {
    std::vector<glm::vec3> centres;
    for (int k = 0; k <= 30; ++k) centres.push_back({0.0f, k > 15 ? 0.4f : 0.0f, 2.0f * k});
    const CourseSummary s = DescribeRace(Strip(centres), 0.5f, 59.0f, false);
    EXPECT_NEAR(s.maxUphillPct, 20.0f, 1e-3f);
    EXPECT_NEAR(s.maxUphill20mPct, 2.0f, 0.01f);
}

TEST(DescribeRaceTest, FlagsStartAndFinishOnAWaypointOrOffTheCourse) {
    std::vector<glm::vec3> centres;
    for (int k = 0; k <= 10; ++k) centres.push_back({0.0f, 0.0f, 1.0f * k});
    const std::vector<glm::vec3> v = Strip(centres);

    const CourseSummary onWaypoint = DescribeRace(v, 1.0f, 3.0f, false);
    EXPECT_EQ(onWaypoint.waypointCount, 11);
    EXPECT_TRUE(onWaypoint.startOnWaypoint);
    EXPECT_FALSE(onWaypoint.startOnCourse);
    EXPECT_TRUE(onWaypoint.finishOnWaypoint);
    EXPECT_FALSE(onWaypoint.finishOnCourse);

    const CourseSummary beyond = DescribeRace(v, 0.5f, 12.0f, true);
    EXPECT_TRUE(beyond.startOnCourse);
    EXPECT_FALSE(beyond.finishOnCourse);
    EXPECT_FALSE(beyond.finishOnWaypoint);
    EXPECT_NEAR(beyond.roomPastFinishM, -2.5f, 1e-5f);
}

// With an odd count the unpaired vertex is the last one going forward and the first one in reverse.
TEST(DescribeRaceTest, IgnoresTheUnpairedVertexAsTheBuilderDoes) {
    std::vector<glm::vec3> centres;
    for (int k = 0; k <= 10; ++k) centres.push_back({0.0f, 0.0f, 1.0f * k});
    const glm::vec3 stray{99.0f, 99.0f, 99.0f};

    std::vector<glm::vec3> trailing = Strip(centres);
    trailing.push_back(stray);
    const CourseSummary forward = DescribeRace(trailing, 0.5f, 9.0f, false);
    EXPECT_EQ(forward.waypointCount, 11);
    EXPECT_NEAR(forward.courseLengthM, 10.0f, 1e-5f);

    std::vector<glm::vec3> leading = Strip(centres);
    leading.insert(leading.begin(), stray);
    const CourseSummary reverse = DescribeRace(leading, 0.5f, 9.0f, true);
    EXPECT_EQ(reverse.waypointCount, 11);
    EXPECT_NEAR(reverse.courseLengthM, 10.0f, 1e-5f);
    EXPECT_NEAR(reverse.startPos.z, 9.5f, 1e-5f);
}

TEST(DescribeRaceTest, NoVerticesGiveAnEmptySummary) {
    const CourseSummary s = DescribeRace({}, 1.0f, 10.0f, false);
    EXPECT_EQ(s.waypointCount, 0);
    EXPECT_FALSE(s.startOnCourse);
}

}  // namespace
