// Ranking and finish: the sort by distance with gID for ties, computer riders leaving at the line,
// the player's place recorded once, and the championship credits.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "RaceFixture.h"
#include "progression/IOLocalGameData.h"
#include "progression/SaveData.h"

using namespace racetest;

namespace {

constexpr float kFinish = 110.0f;  // start 10 + 100

class RankingTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        SetRace(10.0f, 100.0f);
        BuildCourse(StraightRoad(300, 1.0f));
        FillGrid();
    }
    void StartChampionship() {
        LocalChampionship cmp;
        cmp.nbRaces = 3;
        for (int i = 0; i < 70; ++i) cmp.Players.push_back(CmpPlayerData{i, "P" + std::to_string(i), 0.0f});
        root->IOLocalGameData->championship = cmp;
        root->RaceFromChampionship = true;
    }
    Cyclist& Rider(int gID) {
        for (const auto& r : peloton->C)
            if (r->gID == gID) return *r;
        throw std::runtime_error("no rider " + std::to_string(gID));
    }
};

TEST_F(RankingTest, SortByDistanceThenGID) {
    Rider(5).geo_dist_from_start = 50.0f;
    Rider(3).geo_dist_from_start = 50.0f;
    Rider(40).geo_dist_from_start = 50.0f;
    Rider(0).geo_dist_from_start = 200.0f;
    peloton->sortCyclists();
    EXPECT_EQ(peloton->C[0]->gID, 0);
    for (size_t i = 1; i < peloton->C.size(); ++i) {
        const Cyclist& a = *peloton->C[i - 1];
        const Cyclist& b = *peloton->C[i];
        EXPECT_TRUE(a.geo_dist_from_start > b.geo_dist_from_start ||
                    (a.geo_dist_from_start == b.geo_dist_from_start && a.gID < b.gID));
    }
    EXPECT_EQ(peloton->C.back()->geo_dist_from_start, 11.0f);  // the back row
}

// The step ranks the riders as they end their moves: from a shuffled grid (rows of riders level
// with each other) with riders at random speeds, some standing, and from a standing grid whose rows
// are in reverse gID order (level riders only), every step ends in order.
TEST_F(RankingTest, EveryStepEndsRanked) {
    root->RaceStarted = false;  // no decisions: the speeds stay as set
    auto& C = peloton->C;
    for (const bool shuffled : {true, false}) {
        SCOPED_TRACE(shuffled ? "shuffled" : "rows reversed");
        FillGrid();
        eng::Random::InitState(11);
        if (shuffled) {
            for (size_t i = C.size(); i > 1; --i)
                std::swap(C[i - 1], C[static_cast<size_t>(eng::Random::Range(0, static_cast<int>(i)))]);
        } else {
            for (size_t row = 0; row < C.size(); row += Cyclists::kGridColumns)
                std::reverse(C.begin() + static_cast<std::ptrdiff_t>(row),
                             C.begin() + static_cast<std::ptrdiff_t>(row + Cyclists::kGridColumns));
        }
        for (const auto& r : C) {
            const bool stands = !shuffled || eng::Random::Range(0.0f, 1.0f) < 0.3f;
            r->state_speed = stands ? 0.0f : eng::Random::Range(5.0f, 60.0f);
            r->slider_speed = stands ? 0.0f : 5.0f;
        }
        for (int step = 0; step < 5; ++step) {
            peloton->updateCyclists(1.0f / 30.0f);
            ASSERT_EQ(C.size(), 70u);
            for (size_t i = 1; i < C.size(); ++i) {
                const Cyclist& a = *C[i - 1];
                const Cyclist& b = *C[i];
                EXPECT_TRUE(a.geo_dist_from_start > b.geo_dist_from_start ||
                            (a.geo_dist_from_start == b.geo_dist_from_start && a.gID < b.gID))
                    << "step " << step << ", place " << i;
            }
        }
    }
}

TEST_F(RankingTest, PlayerCrossingFirst) {
    root->raceTimer = 83.456f;
    Rider(0).geo_dist_from_start = kFinish + 0.01f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    EXPECT_TRUE(race->canEnd);
    EXPECT_EQ(root->RaceResultPos, 1);
    EXPECT_EQ(root->RaceResultTpos, 70);
    EXPECT_EQ(root->RaceResultTimeInt, 12345);
    EXPECT_EQ(root->RaceResultTime, "01:23:45");
    EXPECT_EQ(peloton->C.size(), 70u);  // the player stays on the road

    // Recorded once: later checks with the player still past the line change nothing.
    root->raceTimer = 99.0f;
    Rider(0).geo_dist_from_start += 5.0f;
    peloton->checkForWinner();
    EXPECT_EQ(root->RaceResultTimeInt, 12345);
    EXPECT_EQ(root->RaceResultPos, 1);
}

TEST_F(RankingTest, ComputerRidersLeaveAtTheLine) {
    // Exactly at the finish is not past it.
    Rider(7).geo_dist_from_start = kFinish;
    Rider(8).geo_dist_from_start = kFinish + 0.5f;
    Rider(9).geo_dist_from_start = kFinish + 2.0f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    ASSERT_EQ(peloton->Arrived_C.size(), 2u);
    EXPECT_EQ(peloton->Arrived_C[0]->gID, 9);  // the farther one first
    EXPECT_EQ(peloton->Arrived_C[1]->gID, 8);
    EXPECT_FALSE(peloton->Arrived_C[0]->Model->activeSelf());
    EXPECT_EQ(peloton->C.size(), 68u);
    EXPECT_EQ(peloton->C[0]->gID, 7);
    EXPECT_FALSE(race->canEnd);
}

TEST_F(RankingTest, PlayerPlaceCountsTheArrivedRiders) {
    for (int g = 1; g <= 12; ++g) Rider(g).geo_dist_from_start = kFinish + g;
    peloton->sortCyclists();
    peloton->checkForWinner();
    ASSERT_EQ(peloton->Arrived_C.size(), 12u);
    Rider(0).geo_dist_from_start = kFinish + 1.0f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    EXPECT_EQ(root->RaceResultPos, 13);
    EXPECT_EQ(root->RaceResultTpos, 70);
}

TEST_F(RankingTest, ComputerRiderAheadInTheSameStepArrivesFirst) {
    Rider(20).geo_dist_from_start = kFinish + 3.0f;
    Rider(0).geo_dist_from_start = kFinish + 1.0f;
    Rider(21).geo_dist_from_start = kFinish + 0.5f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    EXPECT_EQ(root->RaceResultPos, 2);
    EXPECT_EQ(root->RaceResultTpos, 70);
    EXPECT_EQ(peloton->Arrived_C.size(), 2u);
}

TEST_F(RankingTest, ChampionshipStagesCreditTheRaceClock) {
    StartChampionship();
    root->raceTimer = 245.3f;
    Rider(17).geo_dist_from_start = kFinish + 1.0f;
    Rider(0).geo_dist_from_start = kFinish + 0.5f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    const auto& players = root->IOLocalGameData->championship->Players;
    EXPECT_FLOAT_EQ(players[17].totalTime, 245.3f);
    EXPECT_FLOAT_EQ(players[0].totalTime, 245.3f);
    for (int i = 1; i < 70; ++i) {
        if (i == 17) continue;
        EXPECT_FLOAT_EQ(players[i].totalTime, 0.0f) << i;
    }
}

TEST_F(RankingTest, OutsideAChampionshipNoParticipantChanges) {
    StartChampionship();
    root->RaceFromChampionship = false;
    root->raceTimer = 245.3f;
    Rider(17).geo_dist_from_start = kFinish + 1.0f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    for (const CmpPlayerData& p : root->IOLocalGameData->championship->Players)
        EXPECT_FLOAT_EQ(p.totalTime, 0.0f);

    // A championship stage without a championship in memory, or with too few participants.
    root->RaceFromChampionship = true;
    root->IOLocalGameData->championship->Players.resize(10);
    Rider(30).geo_dist_from_start = kFinish + 1.0f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    root->IOLocalGameData->championship.reset();
    Rider(31).geo_dist_from_start = kFinish + 1.0f;
    peloton->sortCyclists();
    peloton->checkForWinner();
    EXPECT_EQ(peloton->Arrived_C.size(), 3u);
}

}  // namespace
