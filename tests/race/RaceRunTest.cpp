// Whole races on a real road in the fixture: the start-up path, seventy riders, the player's finish,
// the same race from the same seed, and no heap allocation in the step once the race runs.
#include <atomic>
#include <cstdlib>
#include <new>

#include "RaceFixture.h"
#include "content/Roads.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced new takes its memory from malloc, so free is the matching release (a delete here would
// recurse). Inlined into callers, GCC cannot see that pairing and warns; the pairing is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace racetest;

namespace {

struct Outcome {
    std::vector<int> arrivals;  // gIDs in order of arrival
    int place = 0, riders = 0, timeInt = 0;
    int ticks = 0;
};

class RaceRunTest : public RaceFixture {
protected:
    // Race 1 on the pass road, the player on autopilot, run by the fixed tick until the player is home.
    Outcome RunRace(uint64_t seed, int difficulty) {
        eng::Random::InitState(seed);
        SetRace(1.0f, 1936.0f, false, difficulty);
        StartRaceScene(content::BuildRoadVertices(std::string(content::kPassSceneName)));
        peloton = root->Cyclists.get();
        EXPECT_NE(peloton, nullptr);
        Outcome out;
        if (!peloton) return out;
        peloton->playerAutopilot = true;
        root->RaceStarted = true;
        root->raceTimer = 0.0f;
        for (; out.ticks < 20 * 600 && !race->canEnd; ++out.ticks) eng::Engine::Frame(0.05);
        for (const auto& r : peloton->Arrived_C) out.arrivals.push_back(r->gID);
        out.place = root->RaceResultPos;
        out.riders = root->RaceResultTpos;
        out.timeInt = root->RaceResultTimeInt;
        return out;
    }
};

TEST_F(RaceRunTest, StartUpBuildsTheCourseThePelotonAndTheProfile) {
    SetRace(1.0f, 1936.0f);
    StartRaceScene(content::BuildRoadVertices(std::string(content::kPassSceneName)));
    ASSERT_TRUE(root->RoadWP);
    EXPECT_GT(root->RoadWP->Rwps.size(), 1000u);
    EXPECT_EQ(eng::Log::CountCaptured("Creating waypoints"), 1);
    ASSERT_TRUE(root->Cyclists);
    EXPECT_EQ(root->Cyclists->C.size(), 7u);  // the first row; one more per fixed tick
    EXPECT_TRUE(root->RoadWP->GOProfile);
    EXPECT_TRUE(race->RaceProfileMarker);
    EXPECT_GT(root->RoadWP->meshProfile->GetTriangles().size(), 0u);
    EXPECT_EQ(eng::FindObjectsOfType<roadWP>().size(), 1u);

    // Ten ticks fill the grid, the eleventh runs the first step.
    for (int tick = 0; tick < 9; ++tick) eng::Engine::Frame(0.05);
    EXPECT_EQ(root->Cyclists->C.size(), 70u);
    EXPECT_FALSE(root->Cyclists->C_ready);
    eng::Engine::Frame(0.05);
    EXPECT_TRUE(root->Cyclists->C_ready);
    const std::shared_ptr<Cyclist> front = root->Cyclists->C.back();  // creation order: the front row
    const float before = front->geo_dist_from_start;
    eng::Engine::Frame(0.05);
    EXPECT_GT(front->geo_dist_from_start, before);
    EXPECT_LT(root->Cyclists->C.back()->geo_dist_from_start, 3.0f);  // ranked now: the back row last
}

TEST_F(RaceRunTest, WholeRaceIsTheSameFromTheSameSeed) {
    const Outcome first = RunRace(42, 0);
    EXPECT_TRUE(race->canEnd) << "the player did not finish in " << first.ticks << " ticks";
    EXPECT_EQ(first.riders, 70);
    EXPECT_GE(first.place, 1);
    EXPECT_LE(first.place, 70);
    EXPECT_EQ(first.place, static_cast<int>(first.arrivals.size()) + 1);
    EXPECT_EQ(peloton->C.size() + peloton->Arrived_C.size(), 70u);
    EXPECT_GT(first.timeInt, 0);
    for (const auto& r : peloton->C) {
        EXPECT_GE(r->geo_cDec, -1.9f);
        EXPECT_LE(r->geo_cDec, 1.9f);
        EXPECT_GE(r->fb_energy_mmt, 0.0f);
        EXPECT_LE(r->fb_energy_mmt, 1.0f);
    }

    TearDown();
    SetUp();
    const Outcome second = RunRace(42, 0);
    EXPECT_EQ(second.arrivals, first.arrivals);
    EXPECT_EQ(second.place, first.place);
    EXPECT_EQ(second.timeInt, first.timeInt);
    EXPECT_EQ(second.ticks, first.ticks);
}

TEST_F(RaceRunTest, TheStepDoesNotAllocateOnceTheRaceRuns) {
    SetRace(1.0f, 1936.0f);
    StartRaceScene(content::BuildRoadVertices(std::string(content::kPassSceneName)));
    peloton = root->Cyclists.get();
    ASSERT_NE(peloton, nullptr);
    while (!peloton->C_ready) peloton->keepAddingCyclists();
    peloton->playerAutopilot = true;
    root->RaceStarted = true;
    const float dt = 0.05f / 1.5f;
    for (int step = 0; step < 300; ++step) peloton->updateCyclists(dt);  // the HUD texts find their size

    g_allocations = 0;
    g_counting = true;
    for (int step = 0; step < 600; ++step) peloton->updateCyclists(dt);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_FALSE(race->canEnd);  // still racing: the finish itself may allocate (result texts)
}

}  // namespace
