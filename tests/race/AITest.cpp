// The computer riders' strategy: the table's efforts by energy, rank and phase with their boundaries,
// and the three steering modes (shelter search, break-out, keeping off the edges).
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RaceFixture.h"

using namespace racetest;

namespace {

constexpr float kTenOrNine = -1.0f;
constexpr float kBurst = -2.0f;  // 8.5, or 10 one time in five on a climb or the flat

class AITest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(0.0f, 1000.0f);  // distance still to ride = 1000 - distance along the course
        BuildCourse(StraightRoad(1100, 1.0f));
        SetWindDir(Vec3(0.0f, 0.0f, -1.0f));  // head wind: zones lie 1 m behind their owners
        AddPeloton();
    }
    void SetWindDir(Vec3 dir) {
        for (WPc& w : road->Rwps) w.WindDir = dir;
    }
    void Decide(const Cyclist& r) {
        peloton->sortCyclists();
        peloton->UpdateWindExposure();
        for (int i = 0; i < static_cast<int>(peloton->C.size()); ++i)
            if (peloton->C[i].get() == &r) return peloton->UpdateCyclistAction(i);
        ADD_FAILURE() << "rider not in C";
    }
};

TEST_F(AITest, EffortByEnergyRankAndPhase) {
    // [band][rank: leader, front, back][phase: far, approach, final]
    const float table[4][3][3] = {
        {{3.5f, 3.5f, 10}, {3.5f, 3.5f, 10}, {3.5f, 5.5f, kTenOrNine}},
        {{5.5f, 3.5f, 10}, {5.5f, 3.5f, 10}, {5.5f, 5.5f, kTenOrNine}},
        {{5.5f, 5.5f, 10}, {5.5f, 5.5f, 10}, {8.5f, 9.0f, kTenOrNine}},
        {{kBurst, 8.5f, 10}, {kBurst, 9.5f, 10}, {9.0f, 10.0f, kTenOrNine}},
    };
    // Four riders: index 0 leads, 1 is in the front half, 2 and 3 in the back half. Each band is
    // tried at both of its bounds; each phase at the distances that bound it.
    const float bandEnergies[4][2] = {{5.0f, 24.99f}, {25.0f, 49.99f}, {50.0f, 74.99f}, {75.0f, 100.0f}};
    const float phaseToGo[3][2] = {{900.0f, 1000.0f}, {200.0f, 899.9f}, {0.0f, 199.9f}};
    for (int band = 0; band < 4; ++band)
        for (int phase = 0; phase < 3; ++phase)
            for (int bound = 0; bound < 2; ++bound) {
                peloton->C.clear();
                const float dist = 1000.0f - phaseToGo[phase][bound];
                // Far apart so the riders ahead neither shelter nor crowd the one deciding.
                for (int i = 0; i < 4; ++i) AddRider(dist + 30.0f * (3 - i), 0.0f);
                for (int rank = 0; rank < 3; ++rank) {
                    Cyclist& r = *peloton->C[rank];
                    r.state_energy_mmt = bandEnergies[band][bound];
                    r.state_aspiration = 50.0f;
                    r.geo_dist_from_start = dist;  // the phase is read from this distance only
                    const float expected = table[band][rank][phase];
                    SCOPED_TRACE("band " + std::to_string(band) + " rank " + std::to_string(rank) +
                                 " phase " + std::to_string(phase) + " bound " + std::to_string(bound));
                    peloton->UpdateWindExposure();
                    peloton->UpdateCyclistAction(rank);
                    if (expected == kTenOrNine)
                        EXPECT_TRUE(r.slider_speed == 10.0f || r.slider_speed == 9.0f) << r.slider_speed;
                    else if (expected == kBurst)
                        EXPECT_TRUE(r.slider_speed == 8.5f || r.slider_speed == 10.0f) << r.slider_speed;
                    else
                        EXPECT_FLOAT_EQ(r.slider_speed, expected);
                }
            }
}

TEST_F(AITest, EmptyRiderSoftPedalsOffTheEdge) {
    Cyclist& r = AddRider(100.0f, -1.9f);
    r.state_energy_mmt = 4.9f;
    Decide(r);
    EXPECT_FLOAT_EQ(r.slider_speed, 0.5f);
    EXPECT_FLOAT_EQ(r.slider_turn, 2.0f / 3.0f);
    Place(r, 100.0f, 1.86f);
    Decide(r);
    EXPECT_FLOAT_EQ(r.slider_turn, -2.0f / 3.0f);
    Place(r, 100.0f, 1.85f);
    Decide(r);
    EXPECT_FLOAT_EQ(r.slider_turn, 0.0f);
}

TEST_F(AITest, RandomEntriesMixTheirTwoEfforts) {
    // The sprint of the back half gives 10 two times in five; the fresh leader's bursts come one time
    // in five, and never on a descent.
    AddRider(900.0f, 0.0f);
    Cyclist& back = AddRider(850.0f, 0.0f);
    int tens = 0;
    for (int i = 0; i < 2000; ++i) {
        back.state_energy_mmt = 60.0f;
        Decide(back);
        tens += back.slider_speed == 10.0f;
    }
    EXPECT_NEAR(tens / 2000.0, 0.4, 0.05);

    peloton->C.clear();
    Cyclist& leader = AddRider(100.0f, 0.0f);
    leader.state_energy_mmt = 90.0f;
    int bursts = 0;
    for (int i = 0; i < 2000; ++i) {
        Decide(leader);
        bursts += leader.slider_speed == 10.0f;
    }
    EXPECT_NEAR(bursts / 2000.0, 0.2, 0.04);
    for (WPc& w : road->Rwps) w.incli = -0.5f;
    for (int i = 0; i < 200; ++i) {
        Decide(leader);
        EXPECT_FLOAT_EQ(leader.slider_speed, 8.5f);
    }
}

TEST_F(AITest, RankGroupsSplitAtHalfThePeloton) {
    for (int i = 0; i < 70; ++i) AddRider(600.0f - 2.0f * i, 0.0f);
    for (const auto& r : peloton->C) {
        r->state_energy_mmt = 60.0f;  // good energy, approach: front half 5.5, back half 9
        r->state_aspiration = 50.0f;
    }
    peloton->UpdateWindExposure();
    peloton->UpdateCyclistAction(34);
    EXPECT_FLOAT_EQ(peloton->C[34]->slider_speed, 5.5f);
    peloton->UpdateCyclistAction(35);
    EXPECT_FLOAT_EQ(peloton->C[35]->slider_speed, 9.0f);
}

TEST_F(AITest, ExposedRiderSeeksTheNearestZoneAhead) {
    // Back half, medium energy, 1000 m to go: effort 5.5 and shelter search within 5 m.
    AddRider(10.0f, 0.0f);  // 10 m ahead: outside the window
    AddRider(4.0f, 1.0f);   // zone centre (1, 3 m ahead): 3.16 m away
    AddRider(3.0f, -0.5f);  // zone centre (-0.5, 2 m ahead): 2.06 m away
    Cyclist& k = AddRider(0.0f, 0.0f);
    k.state_energy_mmt = 30.0f;
    k.state_aspiration = 0.0f;
    Decide(k);
    EXPECT_FLOAT_EQ(k.slider_speed, 5.5f);
    EXPECT_NEAR(k.slider_turn, -std::atan2(0.5f, 2.0f) * eng::Mathf::Rad2Deg / 22.5f, 1e-4f);

    // With any shelter the same rider only keeps off the edges.
    k.state_aspiration = 0.25f;
    Decide(k);
    EXPECT_FLOAT_EQ(k.slider_turn, 0.0f);
}

TEST_F(AITest, EqualShelterDistancesGoToTheFirstZoneInRankingOrder) {
    // Two owners side by side 3 m ahead: their zones are equally far from the rider; the owner
    // ranked first (lower gID at equal distance) wins, whichever side it is on.
    for (bool leftFirst : {true, false}) {
        peloton->C.clear();
        AddRider(103.0f, leftFirst ? -0.5f : 0.5f);
        AddRider(103.0f, leftFirst ? 0.5f : -0.5f);
        Cyclist& k = AddRider(100.0f, 0.0f);
        k.state_energy_mmt = 30.0f;
        k.state_aspiration = 0.0f;
        Decide(k);
        EXPECT_NEAR(k.slider_turn,
                    (leftFirst ? -1.0f : 1.0f) * std::atan2(0.5f, 2.0f) * eng::Mathf::Rad2Deg / 22.5f, 1e-4f);
    }
}

TEST_F(AITest, BeforeTheFirstRankingTheSearchEndsAtTheFirstZoneNotAhead) {
    // The grid's creation order puts riders behind first: the search stops at once.
    Cyclist& behind = AddRider(98.0f, 0.0f);
    AddRider(103.0f, 1.0f);
    Cyclist& k = AddRider(100.0f, -1.9f);
    (void)behind;
    k.state_energy_mmt = 30.0f;
    k.state_aspiration = 0.0f;
    peloton->UpdateWindExposure();  // not ranked
    peloton->UpdateCyclistAction(2);
    EXPECT_FLOAT_EQ(k.slider_turn, 2.0f / 3.0f);  // kept off the edge, no zone found
    peloton->sortCyclists();
    peloton->UpdateWindExposure();
    peloton->UpdateCyclistAction(1);
    EXPECT_GT(peloton->C[1]->slider_turn, 2.0f / 3.0f);  // now it steers to the zone on its right
}

TEST_F(AITest, ShelterSearchWindowAndClamp) {
    struct Case {
        float ownerAhead, ownerCDec;
        float turn;
        const char* why;
    };
    for (const Case& c : {
             Case{0.25f, 0.0f, 2.0f / 3.0f, "a zone exactly 0.25 m ahead ends the search"},
             Case{1.0f, 0.0f, 0.0f, "straight ahead: zone centre on the rider"},
             Case{1.0f, 1.0f, 1.0f, "a zone straight to the right is clamped to one unit"},
             Case{1.0f, -1.0f, -1.0f, "and to the left"},
             Case{5.5f, -1.0f, 2.0f / 3.0f, "beyond the 5 m window: keep off the edges"},
         }) {
        peloton->C.clear();
        Cyclist& k = AddRider(100.0f, -1.9f);
        AddRider(100.0f + c.ownerAhead, -1.9f + c.ownerCDec);
        k.state_energy_mmt = 30.0f;  // back half (index 1 of 2)
        k.state_aspiration = 0.0f;
        Decide(k);
        EXPECT_NEAR(k.slider_turn, c.turn, 1e-4f) << c.why;
    }
}

TEST_F(AITest, BreakOutHeadsAwayFromTheGroup) {
    struct Case {
        float mean, cDec, turn;
    };
    // One neighbour 0.5 m ahead at 2m - c makes the mean m.
    for (const Case& c : {Case{-1.5f, -0.5f, 1.0f}, Case{-1.5f, 0.5f, 0.5f}, Case{-1.5f, 1.2f, 0.0f},
                          Case{-0.5f, -1.7f, 0.0f}, Case{-0.5f, -1.2f, -0.5f}, Case{-0.5f, 0.0f, 0.5f},
                          Case{-0.5f, 1.2f, 0.0f}, Case{0.5f, -0.2f, 0.0f}, Case{0.5f, 0.5f, -0.5f},
                          Case{0.5f, 1.2f, 0.5f}, Case{0.5f, 1.7f, 0.0f}, Case{1.5f, 0.5f, -1.0f},
                          Case{1.5f, -0.5f, -0.5f}, Case{1.5f, -1.2f, 0.0f}}) {
        peloton->C.clear();
        AddRider(200.0f, 0.0f);  // the leader, far ahead
        AddRider(100.5f, 0.0f);
        Cyclist& k = AddRider(100.0f, 0.0f);
        peloton->C[1]->geo_cDec = 2.0f * c.mean - c.cDec;
        k.geo_cDec = c.cDec;
        k.state_energy_mmt = 60.0f;  // back half, good energy, far: 8.5 with shelter search or break-out
        k.state_aspiration = 50.0f;
        Decide(k);
        EXPECT_FLOAT_EQ(k.slider_turn, c.turn) << "mean " << c.mean << " cDec " << c.cDec;
    }

    // Neighbours at -1.5 and -1.2 less than 1.5 m ahead, the rider at -1.0: mean -1.233, turn 1; a
    // rider 1.5 m ahead is not part of the group.
    peloton->C.clear();
    AddRider(101.5f, 1.9f);
    AddRider(101.0f, -1.5f);
    AddRider(100.5f, -1.2f);
    Cyclist& k = AddRider(100.0f, -1.0f);
    k.state_energy_mmt = 60.0f;
    k.state_aspiration = 50.0f;
    Decide(k);
    EXPECT_FLOAT_EQ(k.slider_turn, 1.0f);
}

TEST_F(AITest, ExposedRidersOfACrowdedPelotonSteerToTheZoneTheSearchFinds) {
    // Seventy exposed riders of medium energy far from the finish (shelter search within 2.5 m in
    // the front half, 5 m in the back half), some off the road so that their zones are closed: each
    // steers as the search written out over the zones says, bit for bit.
    for (float spreadM : {6.0f, 20.0f, 80.0f}) {
        for (bool offRoad : {false, true}) {
            SCOPED_TRACE("spread " + std::to_string(spreadM) + (offRoad ? " with closed zones" : ""));
            peloton->C.clear();
            SetWindDir(Vec3(1.0f, 0.0f, 0.0f));
            eng::Random::InitState(static_cast<uint64_t>(spreadM));
            for (int i = 0; i < 70; ++i) {
                const float cDec = offRoad && i % 7 == 3 ? 3.5f : eng::Random::Range(-1.9f, 1.9f);
                Cyclist& r = AddRider(10.0f + eng::Random::Range(0.0f, spreadM), cDec);
                // Headings off the road's line, some climbing or descending.
                const float across = eng::Random::Range(-0.4f, 0.4f);
                const float up = i % 3 ? eng::Random::Range(-0.1f, 0.1f) : 0.0f;
                r.geo_fwd = eng::Vector3::Normalize(Vec3(across, up, 1.0f));
            }
            peloton->sortCyclists();
            peloton->UpdateWindExposure();
            const int n = static_cast<int>(peloton->C.size());
            int steered = 0;
            for (int i = 0; i < n; ++i) {
                Cyclist& r = *peloton->C[i];
                r.state_energy_mmt = 30.0f;
                r.state_aspiration = 0.0f;
                const float window = i < n / 2 ? 2.5f : 5.0f;
                const Vec3 p(r.geo_pos.x, 0.0f, r.geo_pos.z);
                float best = 500.0f;
                Vec3 target(0.0f);
                for (const WindProtectionZone& z : peloton->Zones()) {
                    if (!(z.dist_from_start > r.geo_dist_from_start + 0.25f)) break;
                    if (!z.reachable || z.dist_from_start - r.geo_dist_from_start >= window) continue;
                    const Vec3 c(z.center.x, 0.0f, z.center.z);
                    const float d = std::sqrt(glm::dot(c - p, c - p));
                    if (d < best) {
                        best = d;
                        target = z.center;
                    }
                }
                float turn = r.geo_cDec < -1.85f ? 2.0f / 3.0f : r.geo_cDec > 1.85f ? -2.0f / 3.0f : 0.0f;
                if (best < 500.0f) {
                    const Vec3 dir = eng::Vector3::Normalize(target - p);
                    turn = eng::Mathf::Clamp(eng::Vector3::SignedAngle(r.geo_fwd, dir, eng::Vector3::up),
                                             -22.5f, 22.5f) /
                           22.5f;
                    ++steered;
                }
                peloton->UpdateCyclistAction(i);
                EXPECT_EQ(r.slider_speed, 5.5f) << i;
                EXPECT_EQ(r.slider_turn, turn) << i;
            }
            EXPECT_GT(steered, 20);
        }
    }
}

TEST_F(AITest, DecisionsInTheStepAreThoseEachRiderTakesInTurn) {
    // The step works the decisions out for the whole peloton before the moves, several riders at a
    // time: each must be, bit for bit, the decision the rider takes on its own, at the table's bounds
    // too (energies on them, a rider exactly 900 or 200 m from the line, riders past the edges,
    // sheltered and exposed riders), with zones closed or not yet ranked, with four lanes or eight.
    struct Case {
        float rowM;        // rows of one to three riders this far apart (no rider blocks another)
        float lineAfterM;  // the line this far after the tenth rider
        bool closed;       // some riders off the road: their zones are closed
        bool ranked;
        int riders;
        bool wide;
    };
    const Case cases[] = {
        {1.0f, 900.0f, false, true, 70, true}, {1.0f, 900.0f, false, true, 70, false},
        {1.6f, 200.0f, false, true, 67, true}, {1.6f, 200.0f, false, true, 67, false},
        {1.3f, 900.0f, true, true, 70, true},  {1.3f, 200.0f, false, false, 70, true},
        {1.0f, 200.0f, false, true, 5, true},
    };
    struct Restore {
        ~Restore() { Cyclists::AllowWideLanes(true); }
    } restore;
    const float energies[] = {0.0f, 4.9f, 5.0f, 24.9f, 25.0f, 50.0f, 74.9f, 75.0f, 100.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.rowM) + " m, line " + std::to_string(c.lineAfterM) + " m" +
                     (c.closed ? ", closed zones" : "") + (c.ranked ? "" : ", not ranked") + ", " +
                     std::to_string(c.riders) + " riders" + (c.wide ? "" : ", four lanes"));
        Cyclists::AllowWideLanes(c.wide);
        peloton->C.clear();
        SetWindDir(Vec3(1.0f, 0.0f, 0.0f));  // side wind: a zone lies 1 m beside its owner
        eng::Random::InitState(static_cast<uint64_t>(c.rowM * 10.0f) + static_cast<uint64_t>(c.riders));
        float rowDist = 10.0f + c.rowM * 40.0f;
        for (int i = 0; i < c.riders; rowDist -= c.rowM) {
            const int inRow = 1 + static_cast<int>(eng::Random::Range(0.0f, 2.99f));
            for (int k = 0; k < inRow && i < c.riders; ++k, ++i) {
                const float cDec =
                    c.closed && i % 9 == 4 ? 3.5f : -1.95f + 1.3f * k + eng::Random::Range(0.0f, 0.3f);
                Cyclist& r = AddRider(rowDist, cDec);
                r.geo_fwd = eng::Vector3::Normalize(Vec3(eng::Random::Range(-0.5f, 0.5f), 0.0f, 1.0f));
                r.fb_energy_mmt = (i % 3 ? eng::Random::Range(0.0f, 100.0f) : energies[i / 3 % 9]) / 100.0f;
                r.state_energy_mmt = r.stats_energy * r.fb_energy_mmt;
                r.state_aspiration = 0.0f;
            }
        }
        const float lineAt = 10.0f + c.rowM * 30.0f + c.lineAfterM;
        SetRace(0.0f, lineAt);
        if (c.ranked) peloton->sortCyclists();
        const int n = static_cast<int>(peloton->C.size());

        // Each rider's decision in its turn, from the shelter the step will work out.
        peloton->UpdateWindExposure();
        for (int i = 0; i < n; ++i) peloton->C[i]->state_aspiration = 100.0f - peloton->GetWindExposure(i);
        std::vector<std::pair<float, float>> expected;
        int sheltered = 0, steered = 0;
        eng::Random::InitState(5);
        for (int i = 0; i < n; ++i) {
            Cyclist& r = *peloton->C[i];
            sheltered += r.state_aspiration >= 0.25f;
            peloton->UpdateCyclistAction(i);
            expected.emplace_back(r.slider_speed, r.slider_turn);
            steered += r.slider_turn != 0.0f && std::fabs(r.slider_turn) != 2.0f / 3.0f;
            r.state_aspiration = 0.0f;
            r.slider_speed = 5.0f;
            r.slider_turn = 0.0f;
        }
        if (n == 70) {
            EXPECT_GT(sheltered, 10);
            EXPECT_GT(steered, 10);
        }

        // The step's, without moving anyone.
        std::vector<Cyclist*> order;
        for (const auto& r : peloton->C) order.push_back(r.get());
        root->RaceStarted = true;
        eng::Random::InitState(5);
        peloton->updateCyclists(0.0f);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(std::bit_cast<uint32_t>(order[i]->slider_speed),
                      std::bit_cast<uint32_t>(expected[i].first))
                << i << ": " << order[i]->slider_speed << " for " << expected[i].first;
            EXPECT_EQ(std::bit_cast<uint32_t>(order[i]->slider_turn),
                      std::bit_cast<uint32_t>(expected[i].second))
                << i << ": " << order[i]->slider_turn << " for " << expected[i].second;
        }
        root->RaceStarted = false;
    }
}

}  // namespace
