// Movement along the road: steering, blocking with sidesteps and collisions, crossing segments, the
// road edges, the bend correction and the floor area each move records.
#include <cmath>

#include "RaceFixture.h"

using namespace racetest;

namespace {

constexpr float kDt = 1.0f / 30.0f;

class MoveTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(0.0f, 150.0f);
        BuildCourse(StraightRoad(50, 4.0f));  // 4 m segments along +z
        AddPeloton();
    }
    int IndexOf(const Cyclist& r) {
        for (int i = 0; i < static_cast<int>(peloton->C.size()); ++i)
            if (peloton->C[i].get() == &r) return i;
        return -1;
    }
    void Move(const Cyclist& r, float dist) { peloton->moveCyclistFwd(IndexOf(r), dist, kDt); }
};

TEST_F(MoveTest, FreeRiderFollowsItsSteeringTarget) {
    Cyclist& r = AddRider(10.0f, 0.0f);
    r.slider_turn = 0.3f;
    r.slider_brake = 2.0f;
    Move(r, 0.5f);
    EXPECT_FLOAT_EQ(r.slider_turn, 0.3f);
    EXPECT_NEAR(r.geo_currrent_turn_angle, 0.3f * kDt, 1e-6f);  // 1/30 of the way per step
    EXPECT_FALSE(r.state_collided);
    EXPECT_FLOAT_EQ(r.slider_brake, 0.0f);
    const float h = 0.3f * kDt * 22.5f * eng::Mathf::Deg2Rad;
    EXPECT_NEAR(r.geo_dist_from_start, 10.0f + 0.5f * std::cos(h), 1e-5f);
    EXPECT_NEAR(r.geo_cDec, 0.5f * std::sin(h), 1e-6f);
    // Placed on the road, heading turned by the steering, model 0.07 m up facing it.
    const WPc& w = road->Rwps[r.geo_current_WP];
    EXPECT_NEAR(eng::Vector3::Distance(r.geo_pos, w.wp + w.rfwd * r.geo_dist_in_WP + w.rRight * r.geo_cDec),
                0.0f, 1e-5f);
    EXPECT_NEAR(r.geo_fwd.x, std::sin(h), 1e-5f);
    EXPECT_NEAR(r.Model->transform()->position().y, r.geo_pos.y + 0.07f, 1e-5f);
    EXPECT_NEAR(eng::Vector3::Angle(r.Model->transform()->forward(), r.geo_fwd), 0.0f, 0.05f);
    ASSERT_EQ(peloton->Col_Area.size(), 1u);
    EXPECT_FLOAT_EQ(peloton->Col_Area[0].dist_from_start, r.geo_dist_from_start);
}

TEST_F(MoveTest, BlockedRiderSidestepsLeftFirst) {
    Cyclist& ahead = AddRider(10.2f, 0.2f);
    Cyclist& k = AddRider(10.0f, 0.0f);
    k.slider_turn = 0.0f;
    Move(ahead, 0.0f);  // records its area
    Move(k, 0.3f);
    EXPECT_FALSE(k.state_collided);
    EXPECT_FLOAT_EQ(k.slider_turn, -0.5f);
    EXPECT_FLOAT_EQ(k.geo_currrent_turn_angle, -0.5f);
    EXPECT_NEAR(k.geo_cDec, -0.3f * std::sin(11.25f * eng::Mathf::Deg2Rad), 1e-5f);

    // With the rider ahead a little to the left, straight on and the left are blocked: the right.
    peloton->C.clear();
    peloton->Col_Area.clear();
    Cyclist& a = AddRider(10.2f, -0.2f);
    Cyclist& r = AddRider(10.0f, 0.0f);
    Move(a, 0.0f);
    Move(r, 0.3f);
    EXPECT_FALSE(r.state_collided);
    EXPECT_FLOAT_EQ(r.slider_turn, 0.5f);
    EXPECT_NEAR(r.geo_cDec, 0.3f * std::sin(11.25f * eng::Mathf::Deg2Rad), 1e-5f);
}

TEST_F(MoveTest, BlockedAtTheEdgeCollidesOncePerTimeOut) {
    Cyclist& ahead = AddRider(10.2f, -1.85f);
    Cyclist& k = AddRider(10.0f, -1.85f);
    k.state_speed = 30.0f;
    auto blockedMove = [&] {
        peloton->Col_Area.clear();
        Move(ahead, 0.0f);
        Place(k, 10.0f, -1.85f);
        Move(k, 0.3f);
    };
    // No sidestep to the left from beyond -1.8 m; the right one is blocked too.
    blockedMove();
    EXPECT_TRUE(k.state_collided);
    EXPECT_FLOAT_EQ(k.state_speed, 29.0f);
    EXPECT_FLOAT_EQ(k.collision_time_out, 0.1f);
    EXPECT_NEAR(k.geo_dist_from_start, 10.15f, 1e-5f);  // half the distance
    EXPECT_FLOAT_EQ(k.slider_turn, 0.0f);

    // While the time-out runs, blocked moves are halved but cost no more speed.
    k.collision_time_out = 0.05f;
    blockedMove();
    EXPECT_FLOAT_EQ(k.state_speed, 29.0f);
    EXPECT_NEAR(k.geo_dist_from_start, 10.15f, 1e-5f);
    // Still flagged from the earlier block, a free path is halved as well.
    peloton->Col_Area.clear();
    Place(k, 10.0f, -1.85f);
    Move(k, 0.3f);
    EXPECT_NEAR(k.geo_dist_from_start, 10.15f, 1e-5f);
    // Once the time-out is over the next block costs 1 km/h again.
    k.collision_time_out = -0.01f;
    blockedMove();
    EXPECT_FLOAT_EQ(k.state_speed, 28.0f);
}

TEST_F(MoveTest, CrossingIntoTheNextSegment) {
    Cyclist& r = AddRider(7.0f, 0.0f);  // 1 m before the end of segment 1
    Move(r, 3.0f);
    EXPECT_EQ(r.geo_current_WP, 2);
    EXPECT_NEAR(r.geo_dist_in_WP, 2.0f, 1e-5f);
    EXPECT_NEAR(r.geo_dist_from_start, road->Rwps[2].distFromStart + 2.0f, 1e-5f);
    Move(r, 9.0f);  // over two whole segments
    EXPECT_EQ(r.geo_current_WP, 4);
    EXPECT_NEAR(r.geo_dist_in_WP, 3.0f, 1e-4f);
}

TEST_F(MoveTest, EdgesStopTheLateralMove) {
    Cyclist& r = AddRider(10.0f, 0.0f);
    r.slider_turn = r.geo_currrent_turn_angle = 20.0f / 22.5f;
    Move(r, 0.3f);
    EXPECT_NEAR(r.geo_cDec, 0.3f * std::sin(20.0f * eng::Mathf::Deg2Rad), 1e-5f);  // 0.103 m

    peloton->Col_Area.clear();
    Place(r, 10.0f, 1.85f);
    Move(r, 0.3f);
    EXPECT_FLOAT_EQ(r.geo_cDec, 1.9f);
    EXPECT_FLOAT_EQ(r.slider_turn, 0.0f);
    EXPECT_NEAR(r.geo_currrent_turn_angle, 20.0f / 22.5f, 1e-6f);  // decays through later steps

    r.slider_turn = r.geo_currrent_turn_angle = -1.0f;
    peloton->Col_Area.clear();
    Place(r, 10.0f, -1.8f);
    Move(r, 1.0f);
    EXPECT_FLOAT_EQ(r.geo_cDec, -1.9f);
    EXPECT_FLOAT_EQ(r.slider_turn, 0.0f);
}

TEST_F(MoveTest, ZeroMoveKeepsThePlaceAndRecordsTheArea) {
    Cyclist& r = AddRider(10.0f, 0.7f);
    const Vec3 before = r.geo_pos;
    Move(r, 0.0f);
    EXPECT_FLOAT_EQ(r.geo_dist_from_start, 10.0f);
    EXPECT_FLOAT_EQ(r.geo_cDec, 0.7f);
    EXPECT_NEAR(eng::Vector3::Distance(r.geo_pos, before), 0.0f, 1e-5f);
    EXPECT_EQ(peloton->Col_Area.size(), 1u);
}

TEST_F(MoveTest, TheInsideOfABendIsShorter) {
    BuildCourse(BendRoad(10, 30, 10.0f, 2.0f));  // 2 m segments, 10 degrees right at each from 8 on
    struct Case {
        float cDec, distInNext;
    };
    const float t = std::tan(10.0f * eng::Mathf::Deg2Rad);  // 0.176 m per metre of offset
    for (const Case& c : {Case{1.0f, 1.0f + t}, Case{-1.0f, 1.0f - t}, Case{0.0f, 1.0f}}) {
        peloton->C.clear();
        Cyclist& r = AddRider(road->Rwps[12].distFromStart, c.cDec);
        Move(r, 3.0f);
        EXPECT_EQ(r.geo_current_WP, 13) << "cDec " << c.cDec;
        EXPECT_NEAR(r.geo_dist_in_WP, c.distInNext, 1e-3f) << "cDec " << c.cDec;
    }
    // On a straight the correction is nil.
    peloton->C.clear();
    Cyclist& s = AddRider(road->Rwps[2].distFromStart, 1.0f);
    Move(s, 3.0f);
    EXPECT_NEAR(s.geo_dist_in_WP, 1.0f, 1e-4f);
}

TEST_F(MoveTest, EndOfTheCourseWrapsToTheStart) {
    // 1 m to the last waypoint, which has no segment: the rest of the move goes on from the first.
    Cyclist& r = AddRider(road->Rwps[48].distFromStart + 3.0f, 0.0f);
    Move(r, 1.5f);
    EXPECT_EQ(r.geo_current_WP, 0);
    EXPECT_NEAR(r.geo_dist_from_start, 0.5f, 1e-4f);
}

TEST_F(MoveTest, CourseWithoutLengthDoesNotHang) {
    BuildCourse(std::vector<Vec3>(8, Vec3(1.0f, 2.0f, 3.0f)));
    Cyclist& r = AddRider(0.0f, 0.0f);
    Move(r, 5.0f);
    EXPECT_FLOAT_EQ(r.geo_dist_from_start, 0.0f);

    BuildCourse(StraightRoad(1));  // a single waypoint
    peloton->C.clear();
    Cyclist& s = AddRider(0.0f, 0.0f);
    Move(s, 5.0f);
    EXPECT_EQ(s.geo_current_WP, 0);
}

TEST_F(MoveTest, PoseGoesToTheModelTheRiderHasNow) {
    // The move keeps the model's transform from one step to the next: a model replaced or destroyed
    // in between must get, or lose, the pose and the area as if it were looked up afresh.
    Cyclist& r = AddRider(10.0f, 0.0f);
    Move(r, 1.0f);
    GameObject* first = r.Model.get();
    const Vec3 firstAt = first->transform()->position();
    GameObject* second = eng::Instantiate(eng::Resources::Load(kRiderTemplate));
    r.Model = second;
    peloton->Col_Area.clear();
    Move(r, 1.0f);
    EXPECT_NEAR(second->transform()->position().z, r.geo_pos.z, 1e-5f);
    EXPECT_EQ(first->transform()->position(), firstAt);
    EXPECT_EQ(peloton->Col_Area.size(), 1u);

    eng::Destroy(second);
    eng::Engine::Frame(0.0);
    peloton->Col_Area.clear();
    Move(r, 1.0f);
    EXPECT_NEAR(r.geo_dist_from_start, 13.0f, 1e-5f);
    EXPECT_TRUE(peloton->Col_Area.empty());  // no model, no footprint
}

TEST_F(MoveTest, CrowdedPelotonMovesAsWithParentedModels) {
    // A packed peloton steering into each other on a bend, moved in ranking order step after step:
    // with root models the areas are kept as rows and filled only when a test comes near; with
    // models under a holder every area is a full record made from the transform. Both give every
    // rider the same state, bit for bit.
    BuildCourse(BendRoad(10, 60, 4.0f, 1.5f));
    struct State {
        int wp;
        float dist, din, dec, turn, slider, speed;
        bool collided;
        bool operator==(const State&) const = default;
    };
    auto run = [&](bool parented) {
        peloton->C.clear();
        peloton->Col_Area.clear();
        eng::Random::InitState(11);
        GameObject* holder = parented ? GameObject::Create("Holder") : nullptr;
        for (int i = 0; i < 40; ++i) {
            Cyclist& r = AddRider(8.0f + eng::Random::Range(0.0f, 3.0f), eng::Random::Range(-1.7f, 1.7f));
            r.slider_turn = eng::Random::Range(-1.2f, 1.2f);
            r.state_speed = eng::Random::Range(20.0f, 45.0f);
            if (holder) r.Model->transform()->SetParent(holder->transform(), true);
        }
        std::vector<State> states;
        int blocked = 0;
        for (int step = 0; step < 90; ++step) {
            peloton->sortCyclists();
            peloton->Col_Area.clear();
            for (int i = 0; i < static_cast<int>(peloton->C.size()); ++i) {
                Cyclist& r = *peloton->C[i];
                const float turn = r.slider_turn;
                r.state_collided = false;
                Move(r, r.state_speed * kDt / 3.6f);
                blocked += r.state_collided || r.slider_turn != turn;
                if (step % 20 == 7) r.slider_turn = -r.slider_turn;  // steer across the others
                states.push_back({r.geo_current_WP, r.geo_dist_from_start, r.geo_dist_in_WP, r.geo_cDec,
                                  r.geo_currrent_turn_angle, r.slider_turn, r.state_speed, r.state_collided});
            }
            EXPECT_EQ(peloton->Col_Area.flat(), !parented);
        }
        EXPECT_GT(blocked, 100) << "the riders must block each other for the comparison to mean anything";
        return states;
    };
    const std::vector<State> rows = run(false);
    const std::vector<State> records = run(true);
    ASSERT_EQ(rows.size(), records.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_TRUE(rows[i] == records[i]) << "move " << i;
    // A record read from the list is the area the move made.
    ASSERT_FALSE(peloton->Col_Area.empty());
    const Cyclist& last = *peloton->C.back();
    EXPECT_EQ(peloton->Col_Area.back().dist_from_start, last.geo_dist_from_start);
}

}  // namespace
