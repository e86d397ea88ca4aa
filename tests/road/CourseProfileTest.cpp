// The course profile: the band's samples, vertices and triangles, its place under the race camera, the
// marker, and the courses too short or without a start or finish segment, which get no band.
#include "../race/RaceFixture.h"
#include "content/Roads.h"

using namespace racetest;

namespace {

class CourseProfileTest : public RaceFixture {
protected:
    // 1 m segments along +z; waypoint k at height heights(k).
    template <class F>
    void Course(int sections, F heights) {
        std::vector<Vec3> c;
        for (int k = 0; k < sections; ++k) c.push_back(Vec3(0.0f, heights(k), static_cast<float>(k)));
        BuildCourse(RoadFromCentres(c));
    }
    const eng::Mesh& Band() { return *road->meshProfile; }
};

TEST_F(CourseProfileTest, BandSampledEveryTwentiethWaypoint) {
    struct Case {
        float finish;
        int end;
        size_t quads;
    };
    // From the start segment 10: a = (e - s) / 20 = 5 and six samples; when e - s is a multiple of
    // 20 the last sample is left out of the band.
    for (const Case& c : {Case{115.5f, 115, 5}, Case{110.5f, 110, 4}, Case{40.5f, 40, 1}}) {
        eng::Log::StartCapture();
        Course(300, [](int k) { return 0.01f * k; });
        SetRace(10.5f, c.finish - 10.5f);
        road->CreateMeshProfile();
        const int a = (c.end - 10) / 20;
        SCOPED_TRACE("finish " + std::to_string(c.finish));
        EXPECT_EQ(eng::Log::CountCaptured("StartID: 10 endID: " + std::to_string(c.end) + " nb: " +
                                          std::to_string(a + 1) + " nbSeg: " + std::to_string(2 * (a + 1))),
                  1);
        const eng::Mesh& band = Band();
        ASSERT_EQ(band.vertices.size(), static_cast<size_t>(2 * (a + 1)));
        const std::vector<int>& tris = band.GetTriangles();
        ASSERT_EQ(tris.size(), 6 * c.quads);
        // Every sample: bottom 5 m under the top, heights above the lowest waypoint of the race.
        for (int k = 0; k <= a; ++k) {
            const float y = 0.01f * (10 + 20 * k) - 0.1f;
            EXPECT_NEAR(band.vertices[2 * k].x, 2.5f * k, 2e-3f);
            EXPECT_NEAR(band.vertices[2 * k + 1].y, y, 1e-4f);
            EXPECT_NEAR(band.vertices[2 * k].y, y - 5.0f, 1e-4f);
            EXPECT_FLOAT_EQ(band.vertices[2 * k].z, 0.0f);
        }
        // The whole index list reversed: the last quad's second triangle comes first.
        const int k = static_cast<int>(c.quads) - 1;
        EXPECT_EQ(std::vector<int>(tris.begin(), tris.begin() + 6),
                  (std::vector<int>{2 * k + 1, 2 * k + 3, 2 * k + 2, 2 * k + 1, 2 * k + 2, 2 * k}));
        EXPECT_EQ(std::vector<int>(tris.end() - 3, tris.end()), (std::vector<int>{1, 2, 0}));
    }
}

TEST_F(CourseProfileTest, PlacedUnderTheCameraInItsStripWithItsMarker) {
    struct Case {
        float peak;  // height of one waypoint of the race above the others
        float up;    // vertical scale against the horizontal one: profiles over 29 m are squeezed
        float g;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 20.0f}, Case{29.0f, 1.0f, 39.0f},
                          Case{129.0f, 34.0f / 134.0f, 139.0f}}) {
        Course(1200, [&](int k) { return k == 60 ? c.peak : 0.0f; });
        SetRace(10.5f, 1000.0f);
        road->CreateMeshProfile();
        SCOPED_TRACE("peak " + std::to_string(c.peak));
        GameObject* profile = road->GOProfile.get();
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->transform()->parent(), camera->transform());
        const Vec3 p = profile->transform()->localPosition;
        EXPECT_FLOAT_EQ(p.x, -0.0525f);
        EXPECT_FLOAT_EQ(p.z, 0.105f);
        const Vec3 scale = profile->transform()->localScale;
        EXPECT_FLOAT_EQ(scale.x, 0.0005f);
        EXPECT_FLOAT_EQ(scale.z, 0.0005f);
        EXPECT_NEAR(scale.y, 0.0005f * c.up, 1e-8f);
        ASSERT_NE(profile->GetComponent<eng::MeshRenderer>(), nullptr);
        EXPECT_EQ(profile->GetComponent<eng::MeshRenderer>()->sharedMaterial()->name, "UIProfile");
        EXPECT_EQ(profile->GetComponent<eng::MeshFilter>()->sharedMesh, road->meshProfile);

        // Every band, low or high, within the same strip of the view, above the riders.
        float lo = 1e9f, hi = -1e9f;
        for (const Vec3& v : Band().vertices) {
            const float y = p.y + v.y * scale.y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        EXPECT_NEAR(lo, 0.084f, 1e-5f);
        EXPECT_LE(hi, 0.1026f);
        // The HUD draws the band and the marker in its own batch: neither draws in the camera's view,
        // and the profile has no strip of its own there.
        EXPECT_FALSE(profile->GetComponent<eng::MeshRenderer>()->enabled);
        EXPECT_EQ(profile->transform()->Find("RaceProfilePanel"), nullptr);

        GameObject* marker = race->RaceProfileMarker.get();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->transform()->parent(), profile->transform());
        const Vec3 m = marker->transform()->localPosition;
        EXPECT_FLOAT_EQ(m.x, 1.1f);
        EXPECT_NEAR(m.y, c.g * 0.5f - 10.0f, 1e-4f);
        EXPECT_FLOAT_EQ(m.z, -0.7f);
        EXPECT_NEAR(marker->transform()->localScale.y, c.g, 1e-4f);
        if (const auto* r = marker->GetComponent<eng::MeshRenderer>()) {
            EXPECT_FALSE(r->enabled);
        }
    }
}

TEST_F(CourseProfileTest, NoBandButObjectAndMarker) {
    struct Case {
        float start, dist;
        const char* warning;
    };
    for (const Case& c : {
             Case{10.0f, 100.5f,
                  "Course profile: the start of the race lies on no segment of the course; the profile "
                  "has no band."},
             Case{10.5f, 1000.0f,
                  "Course profile: the finish of the race lies on no segment of the course; the "
                  "profile has no band."},
             Case{500.0f, 1000.0f,
                  "Course profile: the start and the finish of the race lie on no segment of the "
                  "course; the profile has no band."},
             Case{10.5f, 20.0f,
                  "Course profile: the finish lies 20 waypoints after the start, too few for a band; "
                  "the profile has no band."},
             Case{10.5f, 5.0f,
                  "Course profile: the finish lies 5 waypoints after the start, too few for a band; the "
                  "profile has no band."},
         }) {
        eng::Log::StartCapture();
        race->RaceProfileMarker = nullptr;
        Course(300, [](int) { return 0.0f; });
        SetRace(c.start, c.dist);
        road->CreateMeshProfile();
        SCOPED_TRACE(c.warning);
        EXPECT_EQ(eng::Log::CountCaptured(c.warning), 1);
        ASSERT_TRUE(road->GOProfile);
        EXPECT_TRUE(road->meshProfile->vertices.empty());
        EXPECT_TRUE(road->meshProfile->GetTriangles().empty());
        EXPECT_TRUE(race->RaceProfileMarker);
    }
    // The step moves the marker all the same.
    AddPeloton();
    FillGrid();
    root->RaceStarted = true;
    peloton->updateCyclists(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(race->RaceProfileMarker->transform()->localPosition.y, 10.0f);
}

TEST_F(CourseProfileTest, RealRoad) {
    SetRace(1.0f, 1936.0f);
    BuildCourse(content::BuildRoadVertices(std::string(content::kPassSceneName)));
    road->CreateMeshProfile();
    const eng::Mesh& band = Band();
    EXPECT_GT(band.vertices.size(), 40u);
    EXPECT_EQ(band.GetTriangles().size() % 6, 0u);
    for (int i : band.GetTriangles()) EXPECT_LT(static_cast<size_t>(i), band.vertices.size());
    // The band spans the race, 8 m of course to a unit, up to its last sample less than 20 waypoints
    // (of at most 1.8 m) before the finish.
    float right = 0.0f;
    for (const Vec3& v : band.vertices) right = std::max(right, v.x);
    EXPECT_GT(right, (1936.0f - 20 * 1.8f) / 8.0f);
    EXPECT_LE(right, 1936.0f / 8.0f);
}

}  // namespace
