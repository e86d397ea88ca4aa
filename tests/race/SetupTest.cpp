// The peloton's set-up: the ten grid rows over ten ticks, the player's rider, the grid places, the
// statistics by difficulty, the liveries, the player's marker, and the placement along the course.
#include "RaceFixture.h"
#include "progression/Profile.h"

using namespace racetest;

namespace {

// Works on a straight course of 800 waypoints 1.5 m apart, so the last one stands at 799 x 1.5 =
// 1198.5 m, with the start at 100 m. SetUp leaves the grid empty: a test first sets the profile,
// difficulty, race or template it is about and then fills the grid, because those values are taken
// up while the riders are built.
class SetupTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(100.0f, 500.0f);
        BuildCourse(StraightRoad(800, 1.5f));
    }
};

// initCyclists places the first seven riders and nine more calls bring the list to 70. The tenth
// call adds nobody and raises C_ready, so a full list is not yet a ready peloton and a caller has
// to wait for the flag.
TEST_F(SetupTest, TenRowsOverTenTicksThenReady) {
    AddPeloton();
    peloton->initCyclists();
    EXPECT_EQ(peloton->C.size(), 7u);
    for (int tick = 0; tick < 9; ++tick) peloton->keepAddingCyclists();
    EXPECT_EQ(peloton->C.size(), 70u);
    EXPECT_FALSE(peloton->C_ready);
    peloton->keepAddingCyclists();
    EXPECT_TRUE(peloton->C_ready);
    EXPECT_EQ(peloton->C.size(), 70u);
    // gID follows the order in which riders were added; only gID 0 is the player, and the two type
    // flags are opposites for every rider.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(peloton->C[i]->gID, i);
        EXPECT_EQ(peloton->C[i]->type_player, i == 0);
        EXPECT_EQ(peloton->C[i]->type_cpu, i != 0);
    }
}

// Riders are stored row by row, seven to a row, so row 10, column 6 is index 9 x 7 + 6 = 69. The
// sideways places fit -1.5 + 0.5 x column in odd rows and 0.25 m less in even ones: row 10, column
// 6 gives -1.75 + 3 = 1.25.
TEST_F(SetupTest, GridPlaces) {
    FillGrid();
    struct Case {
        int row, column;
        float cDec;
    };
    // Rows stand `row` metres ahead of the start; odd rows sit 0.25 m further right.
    for (const Case& c :
         {Case{1, 0, -1.5f}, Case{10, 6, 1.25f}, Case{9, 3, 0.0f}, Case{2, 0, -1.75f}, Case{5, 6, 1.5f}}) {
        const Cyclist& r = *peloton->C[(c.row - 1) * 7 + c.column];
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
        EXPECT_FLOAT_EQ(r.geo_cDec, c.cDec);
        EXPECT_FLOAT_EQ(r.geo_dist_from_start, 100.0f + c.row);
        // The place on the road is held twice, as a total distance and as a waypoint plus the
        // distance into its segment, and both must agree. The world position is then rebuilt from
        // the waypoint: forward by the distance in the segment, sideways by geo_cDec.
        const WPc& w = road->Rwps[r.geo_current_WP];
        EXPECT_NEAR(w.distFromStart + r.geo_dist_in_WP, r.geo_dist_from_start, 1e-3f);
        EXPECT_LE(r.geo_dist_in_WP, w.lgth);
        const Vec3 expected = w.wp + w.rfwd * r.geo_dist_in_WP + w.rRight * c.cDec;
        EXPECT_NEAR(eng::Vector3::Distance(r.geo_pos, expected), 0.0f, 1e-4f);
        EXPECT_NEAR(r.Model->transform()->position().y, r.geo_pos.y + 0.5f, 1e-4f);
    }
    // Index 0 is row 1, column 0, so the player starts at the left end of the back row; row 10
    // stands farthest ahead.
    const Cyclist& player = *peloton->C[0];
    EXPECT_EQ(player.gID, 0);
    EXPECT_TRUE(player.type_player);
    EXPECT_FLOAT_EQ(player.slider_speed, 5.0f);
    EXPECT_FLOAT_EQ(player.state_speed, 5.0f);
}

TEST_F(SetupTest, ComputerStatisticsByDifficulty) {
    struct Case {
        int difficulty;
        float endurance, vmax;
    };
    // Difficulties 0 and 1 have figures of their own, while 2, 7 and -1 share the strongest set,
    // so an unknown number falls back to that one.
    for (const Case& c :
         {Case{0, 34, 64}, Case{1, 38, 75}, Case{2, 40, 82}, Case{7, 40, 82}, Case{-1, 40, 82}}) {
        root->RaceDifficulty = c.difficulty;
        FillGrid();
        SCOPED_TRACE("difficulty " + std::to_string(c.difficulty));
        // Starts at 1 because index 0 is the player, whose statistics come from the profile.
        for (size_t i = 1; i < peloton->C.size(); ++i) {
            EXPECT_FLOAT_EQ(peloton->C[i]->stats_endurance, c.endurance);
            EXPECT_FLOAT_EQ(peloton->C[i]->stats_vmax, c.vmax);
            EXPECT_FLOAT_EQ(peloton->C[i]->stats_bonus_sprint, 0.0f);
        }
        peloton->DestructCyclists();
    }
}

TEST_F(SetupTest, PlayerFromProfileAndLivery) {
    Profile& p = *root->PlayerProfile;
    p.skill_endurance = 38;
    p.skill_maxspeed = 70;
    p.skill_climb = 3;
    p.skill_sprint = 4;
    p.skill_recov = 6;
    struct Case {
        int colour;
        const char* model;
    };
    // The livery number is held within 1..5: 0 ends as team 1 and 9 as team 5. The skills set
    // above lie inside their ranges and must arrive unchanged.
    for (const Case& c :
         {Case{3, "LP_Bike_Team3(Clone)"}, Case{0, "LP_Bike_Team1(Clone)"}, Case{1, "LP_Bike_Team1(Clone)"},
          Case{5, "LP_Bike_Team5(Clone)"}, Case{9, "LP_Bike_Team5(Clone)"}}) {
        p.rider_color = c.colour;
        FillGrid();
        const Cyclist& r = *peloton->C[0];
        EXPECT_EQ(r.Model->name, c.model) << "rider_color " << c.colour;
        EXPECT_FLOAT_EQ(r.stats_endurance, 38.0f);
        EXPECT_FLOAT_EQ(r.stats_vmax, 70.0f);
        EXPECT_FLOAT_EQ(r.stats_bonus_montagne, 3.0f);
        EXPECT_FLOAT_EQ(r.stats_bonus_sprint, 4.0f);
        EXPECT_FLOAT_EQ(r.stats_recuperation, 6.0f);
        peloton->DestructCyclists();
    }
}

TEST_F(SetupTest, ComputerLiveriesAreDrawnFromAllFiveTeams) {
    FillGrid();
    int teams[6] = {};
    for (size_t i = 1; i < peloton->C.size(); ++i) {
        const std::string& name = peloton->C[i]->Model->name;
        // The character right after the prefix is the team digit, so '3' - '0' counts for
        // teams[3]; teams[0] stays unused.
        teams[name[std::string("LP_Bike_Team").size()] - '0'] += 1;
        EXPECT_TRUE(peloton->C[i]->BM);
        const float speed = peloton->C[i]->anim->speed;
        EXPECT_GE(speed, 0.4f);
        EXPECT_LE(speed, 0.6f);
    }
    for (int t = 1; t <= 5; ++t) EXPECT_GT(teams[t], 0) << "team " << t;
}

// Each skill goes to the nearest end of its range: 0 up to 65, 90 down to 40, -3 up to 0. The
// message is expected exactly once for the grid.
TEST_F(SetupTest, DamagedProfileSkillsAreClampedToTheirRanges) {
    Profile& p = *root->PlayerProfile;
    p.skill_maxspeed = 0;
    p.skill_endurance = 90;
    p.skill_climb = -3;
    FillGrid();
    const Cyclist& r = *peloton->C[0];
    EXPECT_FLOAT_EQ(r.stats_vmax, 65.0f);
    EXPECT_FLOAT_EQ(r.stats_endurance, 40.0f);
    EXPECT_FLOAT_EQ(r.stats_bonus_montagne, 0.0f);
    EXPECT_EQ(eng::Log::CountCaptured("Profile skill_maxspeed 0 is outside 65..82; the rider uses 65."), 1);
}

TEST_F(SetupTest, PlayerMarkerSitsUnderTheHeadBone) {
    FillGrid();
    GameObject* marker = peloton->playerMarker();
    ASSERT_NE(marker, nullptr);
    eng::Transform* parent = marker->transform()->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->gameObject()->name, "DEF.Head_1");
    // The root check proves that the bone belongs to the player's own model and not to another
    // rider's, which has bones of the same name.
    EXPECT_EQ(parent->root(), peloton->C[0]->Model->transform());
    const Vec3 lp = marker->transform()->localPosition;
    EXPECT_FLOAT_EQ(lp.x, -0.00086f);
    EXPECT_FLOAT_EQ(lp.y, 0.002f);
    EXPECT_FLOAT_EQ(lp.z, -0.00014f);
    EXPECT_FLOAT_EQ(marker->transform()->localScale.y, 0.0025f);
    const eng::Quat expected = eng::Quaternion::Euler(42.651f, -90.424f, 0.0f);
    EXPECT_LT(eng::Quaternion::Angle(marker->transform()->localRotation, expected), 0.01f);
}

TEST_F(SetupTest, MarkerWithoutHeadBoneStaysAtTheRoot) {
    // Replaces the team 1 model with one whose only child has a shorter name than the head bone.
    // Colour 1 below makes the player use this template, so the search for the bone finds nothing
    // and the marker must still exist, without a parent.
    eng::Resources::RegisterTemplate("Baked/LP_Bike_Team1", [](GameObject& go) {
        GameObject* head = GameObject::Create("DEF.Hea");  // too short to be the head
        head->transform()->SetParent(go.transform(), false);
    });
    root->PlayerProfile->rider_color = 1;
    FillGrid();
    ASSERT_NE(peloton->playerMarker(), nullptr);
    EXPECT_EQ(peloton->playerMarker()->transform()->parent(), nullptr);
}

TEST_F(SetupTest, StartFarIntoTheCourseAndBeyondIt) {
    // 1.5 m segments: the start is reached by walking over as many segments as needed.
    SetRace(700.0f, 100.0f);
    FillGrid();
    const Cyclist& back = *peloton->C[0];
    EXPECT_EQ(back.geo_current_WP, 467);  // 701 m = 467 x 1.5 + 0.5
    EXPECT_NEAR(back.geo_dist_in_WP, 0.5f, 1e-3f);
    peloton->DestructCyclists();

    // Beyond the end of the course (1198.5 m) riders wrap to the first waypoint at distance 0.
    SetRace(1300.0f, 100.0f);
    FillGrid();
    // The rows would stand at 1301 to 1310 m, all past the last waypoint, so the whole grid falls
    // back to the same distance.
    for (const auto& r : peloton->C) {
        EXPECT_EQ(r->geo_current_WP, 0);
        EXPECT_FLOAT_EQ(r->geo_dist_from_start, 0.0f);
    }
}

// Segment 1 runs from 2 to 4 m. The walk moves on only when the distance left exceeds the
// segment's length, so a rider at exactly 4 m belongs to the earlier segment, 2 m in, and not to
// segment 2 at 0 m.
TEST_F(SetupTest, DistanceEqualToTheSegmentStaysOnIt) {
    // 2 m segments; row 1 stands at 4 m, exactly the end of segment 1.
    BuildCourse(StraightRoad(50, 2.0f));
    SetRace(3.0f, 20.0f);
    FillGrid();
    const Cyclist& r = *peloton->C[0];
    EXPECT_EQ(r.geo_current_WP, 1);
    EXPECT_FLOAT_EQ(r.geo_dist_in_WP, 2.0f);
    const Cyclist& row2 = *peloton->C[7];  // 5 m: into segment 2
    EXPECT_EQ(row2.geo_current_WP, 2);
    EXPECT_FLOAT_EQ(row2.geo_dist_in_WP, 1.0f);
}

TEST_F(SetupTest, DestructCyclistsDestroysModelsAndEmptiesLists) {
    FillGrid();
    std::vector<eng::Ref<GameObject>> models;
    for (const auto& r : peloton->C) models.push_back(r->Model);
    // Moves one rider to the arrived list after its model was noted, so the check covers the
    // models of both lists.
    peloton->Arrived_C.push_back(peloton->C.back());
    peloton->C.pop_back();
    eng::Ref<GameObject> marker = peloton->playerMarker();
    peloton->DestructCyclists();
    EXPECT_TRUE(peloton->C.empty());
    EXPECT_TRUE(peloton->Arrived_C.empty());
    EXPECT_TRUE(peloton->Zones().empty());
    EXPECT_TRUE(peloton->Col_Area.empty());
    // Runs a frame of zero length before the handles are tested, so that objects destroyed at the
    // end of a frame are gone too.
    eng::Engine::Frame(0.0);
    for (const auto& m : models) EXPECT_FALSE(m);
    EXPECT_FALSE(marker);
}

}  // namespace
