// Wind shelter: the zones downwind of each rider and the exposure a rider takes from its neighbours'.
#include <cmath>
#include <string>
#include <vector>

#include "RaceFixture.h"

using namespace racetest;

namespace {

class WindTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(10.0f, 150.0f);
        BuildCourse(StraightRoad(200, 1.0f));  // along +z
        AddPeloton();
    }
    // The zone centre is the owner's position plus WindDir; tests move it with the wind vector.
    void SetWindDir(Vec3 dir) {
        for (WPc& w : road->Rwps) w.WindDir = dir;
    }
    // Exposure of the rider with this gID after ranking and rebuilding the zones.
    float ExposureOf(const Cyclist& k) {
        peloton->sortCyclists();
        peloton->UpdateWindExposure();
        for (int i = 0; i < static_cast<int>(peloton->C.size()); ++i)
            if (peloton->C[i].get() == &k) return peloton->GetWindExposure(i);
        ADD_FAILURE() << "rider not in C";
        return -1.0f;
    }
};

TEST_F(WindTest, ShelterFromOneZone) {
    struct Case {
        float aheadM, ownerCDec, ownerAspiration;
        Vec3 wind;
        float X;
        const char* why;
    };
    const Vec3 head(0.0f, 0.0f, -1.0f);
    for (const Case& c : {
             Case{0.0f, 0.0f, 0.0f, head, 100.0f, "alone"},
             Case{1.0f - 1e-3f, 0.0f, 0.0f, head, 50.0f, "at the centre of the zone"},
             Case{0.5f, 0.0f, 0.0f, head, 75.0f, "0.5 m from the centre"},
             Case{0.9f, 0.6f, 0.0f, Vec3(0.0f, 0.0f, -0.9f), 80.0f, "0.6 m from the centre"},
             Case{0.9f, 1.001f, 0.0f, Vec3(0.0f, 0.0f, -0.9f), 100.0f, "1 m from the centre"},
             Case{0.9f, 0.0f, 90.0f, Vec3(0.0f, 0.0f, -0.9f), 20.0f, "the owner passes on a third"},
             Case{0.9f, 1.001f, 90.0f, Vec3(0.0f, 0.0f, -0.9f), 100.0f, "no share outside the zone"},
             Case{1.5f, 0.0f, 0.0f, Vec3(0.0f, 0.0f, -1.5f), 100.0f, "owner 1.5 m ahead is never considered"},
             Case{-1.5f, 0.0f, 0.0f, Vec3(0.0f, 0.0f, 1.5f), 50.0f, "owner 1.5 m behind is"},
             Case{-2.0f, 0.0f, 0.0f, Vec3(0.0f, 0.0f, 2.0f), 100.0f, "owner 2 m behind is not"},
         }) {
        peloton->C.clear();
        SetWindDir(c.wind);
        Cyclist& k = AddRider(50.0f, 0.0f);
        if (c.aheadM != 0.0f) {
            Cyclist& owner = AddRider(50.0f + c.aheadM, c.ownerCDec);
            owner.state_aspiration = c.ownerAspiration;
        }
        EXPECT_NEAR(ExposureOf(k), c.X, 0.1f) << c.why;
    }
}

TEST_F(WindTest, OwnZoneNeverCountsAndExposureStopsAtZero) {
    SetWindDir(Vec3(0.0f));  // every zone centred on its own owner
    Cyclist& k = AddRider(50.0f, 0.0f);
    EXPECT_FLOAT_EQ(ExposureOf(k), 100.0f);

    // Three zones centred on the rider would take 150 points.
    for (float ahead : {0.2f, 0.4f, 0.6f}) {
        Cyclist& other = AddRider(50.0f + ahead, 0.0f);
        other.geo_pos = k.geo_pos;
    }
    EXPECT_FLOAT_EQ(ExposureOf(k), 0.0f);

    // Through the step: aspiration 100 at most.
    root->RaceStarted = false;
    peloton->updateCyclists(1.0f / 30.0f);
    for (const auto& r : peloton->C) {
        EXPECT_GE(r->state_aspiration, 0.0f);
        EXPECT_LE(r->state_aspiration, 100.0f);
    }
}

TEST_F(WindTest, ZonesFollowTheRankingAndLieDownwind) {
    SetWindDir(Vec3(1.0f, 0.0f, 0.0f));  // cross wind blowing to the right
    AddRider(40.0f, 0.5f);
    AddRider(60.0f, -0.5f);
    peloton->sortCyclists();
    peloton->UpdateWindExposure();
    ASSERT_EQ(peloton->Zones().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const WindProtectionZone& z = peloton->Zones()[i];
        const Cyclist& owner = *peloton->C[i];
        EXPECT_EQ(z.cID, i);
        EXPECT_FLOAT_EQ(z.R, 1.0f);
        EXPECT_FLOAT_EQ(z.dist_from_start, owner.geo_dist_from_start);
        EXPECT_FLOAT_EQ(z.center.x, owner.geo_pos.x + 1.0f);
        EXPECT_FLOAT_EQ(z.center.y, 0.0f);
        EXPECT_TRUE(z.reachable);
    }
    EXPECT_FLOAT_EQ(peloton->Zones()[0].dist_from_start, 60.0f);
}

TEST_F(WindTest, ZonesFarOffTheRoadAreUnreachable) {
    struct Case {
        float cDec;
        Vec3 wind;
        bool reachable;
    };
    for (const Case& c :
         {Case{1.9f, Vec3(1, 0, 0), true}, Case{3.0f, Vec3(0, 0, 1), true}, Case{3.5f, Vec3(1, 0, 0), false},
          Case{-3.5f, Vec3(1, 0, 0), true}, Case{-3.5f, Vec3(-1, 0, 0), false}}) {
        peloton->C.clear();
        SetWindDir(c.wind);
        AddRider(50.0f, c.cDec);
        peloton->UpdateWindExposure();
        EXPECT_EQ(peloton->Zones()[0].reachable, c.reachable) << "cDec " << c.cDec;
    }
}

TEST_F(WindTest, ClosedZonesAmongAPeloton) {
    // Riders on both sides of the road and beyond it, the wind across it: the zones of those pushed
    // past reach are closed, and Zones() lists them in ranking order, whether the zones were built
    // four riders at a time, eight, or one by one.
    struct Rider {
        float cDec;
        bool reachable;
    };
    const Rider riders[] = {{1.9f, true},   {3.0f, false}, {3.5f, false}, {-3.5f, true}, {2.6f, true},
                            {-4.8f, false}, {2.8f, false}, {-1.0f, true}, {3.6f, false}, {-4.0f, true},
                            {0.0f, true},   {5.0f, false}, {-2.6f, true}};
    struct Restore {
        ~Restore() { Cyclists::AllowWideLanes(true); }
    } restore;
    for (bool wide : {true, false}) {
        Cyclists::AllowWideLanes(wide);
        peloton->C.clear();
        SetWindDir(Vec3(1, 0, 0));
        for (int i = 0; i < 13; ++i) AddRider(60.0f - static_cast<float>(i), riders[i].cDec);
        peloton->UpdateWindExposure();
        const auto& zones = peloton->Zones();
        ASSERT_EQ(zones.size(), 13u);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(zones[i].reachable, riders[i].reachable)
                << "cDec " << riders[i].cDec << (wide ? "" : ", four");
    }
}

// The exposure scan as written out: over the zones from the rider's own zone, ahead then behind, each pass
// stopping at the first zone outside its window.
float ExposureByTheList(const Cyclists& peloton, int cid) {
    const Cyclist& k = *peloton.C[cid];
    const Vec3 p(k.geo_pos.x, 0.0f, k.geo_pos.z);
    float X = 100.0f;
    auto zone = [&](const WindProtectionZone& z) {
        const Vec3 v = p - z.center;
        const float d = std::sqrt(glm::dot(v, v));
        if (d < z.R) {
            X = X - 50.0f * (1.0f - d);
            X = X - peloton.C[z.cID]->state_aspiration / 3.0f;
        }
    };
    const auto& WZ = peloton.Zones();
    for (int i = cid - 1; i >= 0 && std::fabs(WZ[i].dist_from_start - k.geo_dist_from_start) < 1.0f; --i)
        zone(WZ[i]);
    for (int i = cid + 1;
         i < static_cast<int>(WZ.size()) && std::fabs(WZ[i].dist_from_start - k.geo_dist_from_start) < 2.0f;
         ++i)
        zone(WZ[i]);
    return X < 0.0f ? 0.0f : X;
}

TEST_F(WindTest, CrowdedPelotonsGetTheExposureOfTheScanInOrder) {
    // Seventy riders packed over `spreadM`, wind from each side; every rider's exposure bit for bit
    // that of the scan, asked in ranking order as the step does and then in reverse.
    struct Case {
        float spreadM;
        Vec3 wind;
        bool ranked;
    };
    for (const Case& c : {Case{0.8f, Vec3(0, 0, -1), true}, Case{3.0f, Vec3(0, 0, -1), true},
                          Case{8.0f, Vec3(0, 0, -1), true}, Case{8.0f, Vec3(0.8f, 0, -0.6f), true},
                          Case{25.0f, Vec3(0, 0, 1), true}, Case{60.0f, Vec3(-1, 0, 0), true},
                          Case{8.0f, Vec3(0, 0, -1), false}}) {
        SCOPED_TRACE("spread " + std::to_string(c.spreadM) + (c.ranked ? "" : " unranked"));
        peloton->C.clear();
        SetWindDir(c.wind);
        eng::Random::InitState(static_cast<uint64_t>(c.spreadM * 10.0f));
        for (int i = 0; i < 70; ++i) {
            // Some riders at exactly the same distance as the one before.
            const float dist = i % 9 == 4 ? peloton->C.back()->geo_dist_from_start
                                          : 50.0f + eng::Random::Range(0.0f, c.spreadM);
            Cyclist& r = AddRider(dist, eng::Random::Range(-1.9f, 1.9f));
            r.state_aspiration = eng::Random::Range(0.0f, 100.0f);
        }
        if (c.ranked) peloton->sortCyclists();
        peloton->UpdateWindExposure();
        const int n = static_cast<int>(peloton->C.size());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(peloton->GetWindExposure(i), ExposureByTheList(*peloton, i)) << i;
        for (int i = n - 1; i >= 0; --i)
            EXPECT_EQ(peloton->GetWindExposure(i), ExposureByTheList(*peloton, i)) << i;
        // A rider moved since the zones were built is scanned where it stands.
        Place(*peloton->C[n / 2], peloton->C[n / 2]->geo_dist_from_start - 0.3f, 0.1f);
        EXPECT_EQ(peloton->GetWindExposure(n / 2), ExposureByTheList(*peloton, n / 2));
    }
}

// The step takes every rider's exposure in ranking order, so the riders ahead of it already have
// this step's shelter and those behind the last step's: crowded pelotons end the step with the
// aspiration of that scan, bit for bit, four riders at a time or eight.
TEST_F(WindTest, TheStepShelterIsTheScanInRankingOrder) {
    root->RaceStarted = false;  // no decisions
    struct Case {
        float spreadM;
        Vec3 wind;
        int riders;
        bool wide;
    };
    struct Restore {
        ~Restore() { Cyclists::AllowWideLanes(true); }
    } restore;
    for (const Case& c :
         {Case{0.8f, Vec3(0, 0, -1), 70, true}, Case{3.0f, Vec3(0, 0, -1), 69, true},
          Case{8.0f, Vec3(0.8f, 0, -0.6f), 72, true}, Case{25.0f, Vec3(0, 0, 1), 71, true},
          Case{60.0f, Vec3(-1, 0, 0), 70, true}, Case{1.0f, Vec3(0, 0, -0.3f), 3, true},
          Case{0.8f, Vec3(0, 0, -1), 70, false}, Case{3.0f, Vec3(0, 0, -1), 69, false},
          Case{8.0f, Vec3(0.8f, 0, -0.6f), 71, false}, Case{1.0f, Vec3(0, 0, -0.3f), 3, false}}) {
        SCOPED_TRACE("spread " + std::to_string(c.spreadM) + ", " + std::to_string(c.riders) + " riders" +
                     (c.wide ? "" : ", four lanes"));
        Cyclists::AllowWideLanes(c.wide);
        peloton->C.clear();
        SetWindDir(c.wind);
        eng::Random::InitState(static_cast<uint64_t>(c.spreadM * 10.0f) + 1);
        for (int i = 0; i < c.riders; ++i) {
            const float dist = i % 9 == 4 ? peloton->C.back()->geo_dist_from_start
                                          : 50.0f + eng::Random::Range(0.0f, c.spreadM);
            Cyclist& r = AddRider(dist, eng::Random::Range(-1.9f, 1.9f));
            r.state_aspiration = eng::Random::Range(0.0f, 100.0f);
        }
        peloton->sortCyclists();
        peloton->UpdateWindExposure();
        const int n = static_cast<int>(peloton->C.size());
        std::vector<float> before(n), expected(n);
        for (int i = 0; i < n; ++i) before[i] = peloton->C[i]->state_aspiration;
        for (int i = 0; i < n; ++i) {
            expected[i] = 100.0f - ExposureByTheList(*peloton, i);
            peloton->C[i]->state_aspiration = expected[i];
        }
        std::vector<const Cyclist*> order;
        for (int i = 0; i < n; ++i) {
            peloton->C[i]->state_aspiration = before[i];
            order.push_back(peloton->C[i].get());
        }
        peloton->updateCyclists(1.0f / 30.0f);
        for (int i = 0; i < n; ++i) EXPECT_EQ(order[i]->state_aspiration, expected[i]) << i;
    }
}

}  // namespace
