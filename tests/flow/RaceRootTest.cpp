// RaceRoot: the two time forms, the countdown and the clock's start, the result time and XP, the 3 s
// wait after the finish, and the championship times of the riders still on the road.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/services/Analytics.h"
#include "platform/core/Engine.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/SaveData.h"
#include "race/Cyclists.h"
#include "server/KZRAPI.h"
#include "support/HeadlessGame.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

using namespace eng;

namespace {

TEST(RaceTimeForms, TextAndIntegerFormsTruncateEachPart) {
    struct Case {
        float t;
        const char* text;
        int asInt;
    };
    const Case cases[] = {
        {0.0f, "00:00:00", 0},        {59.999f, "00:59:99", 5999},     {60.0f, "01:00:00", 10000},
        {83.456f, "01:23:45", 12345}, {6000.0f, "100:00:00", 1000000}, {342.99f, "05:42:98", 54298},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaceTimeText(c.t), c.text) << c.t;
        EXPECT_EQ(RaceTimeInt(c.t), c.asInt) << c.t;
    }
}

TEST(ChampionshipEstimate, AverageSpeedExtrapolationAndTheStalledRider) {
    EXPECT_FLOAT_EQ(ChampionshipEstimate(100.0f, 968.0f, 1936.0f, 7.0f), 200.0f);
    EXPECT_FLOAT_EQ(ChampionshipEstimate(100.0f, 1936.0f, 1936.0f, 7.0f), 100.0f);
    // No distance covered (still on the line, or wrapped back past the start): the fallback, never
    // an infinite or negative time.
    EXPECT_EQ(ChampionshipEstimate(100.0f, 0.0f, 1936.0f, 250.0f), 250.0f);
    EXPECT_EQ(ChampionshipEstimate(100.0f, -0.5f, 1936.0f, 250.0f), 250.0f);
    EXPECT_EQ(ChampionshipEstimate(100.0f, -1500.0f, 1936.0f, 250.0f), 250.0f);
}

// A race scene of race 1, started as the race panel would start it. Frames of 0.25 s keep the
// countdown's arithmetic exact.
class RaceRootTest : public HeadlessGameTest {
protected:
    static constexpr double kFrame = 0.25;

    void SetUp() override {
        HeadlessGameTest::SetUp();
        if (HasFatalFailure()) return;
        const RaceData& d = root_->Races.front();
        root_->RaceId = d.race_id;
        root_->RaceStartPos = d.race_start;
        root_->RaceArrivalDistFromStart = d.race_dist;
        root_->RaceReverse = d.race_reverse;
        root_->RaceDifficulty = 2;
        root_->GoingToRace = true;
    }
    RaceRoot* Load() {
        SceneManager::LoadSceneImmediate("Scene2_512512");
        RaceRoot* rr = FindObjectOfType<RaceRoot>();
        EXPECT_NE(rr, nullptr);
        return rr;
    }
    // Loads the scene and runs the countdown out (21 frames of 0.25 s).
    RaceRoot* LoadAndStart() {
        RaceRoot* rr = Load();
        for (int i = 0; i < 21; ++i) Engine::Frame(kFrame);
        EXPECT_TRUE(root_->RaceStarted);
        return rr;
    }
    static int Events(const std::string& name) {
        int n = 0;
        for (const auto& e : Analytics::Sent()) n += e.name == name;
        return n;
    }
    std::string Text(int key) const { return root_->TL->getTextFor(key); }
};

TEST_F(RaceRootTest, CountdownShowsThreeTwoOneGoAndStartsTheClockBelowZero) {
    RaceRoot* rr = Load();
    const std::string sceneText = rr->T_CountDown->text;
    const bool adFlag = root_->PlayerProfile->ShouldShowAdAtNextRace;
    // countDown after frame k is 5 - 0.25 k: the scene's text down to 4, then the integer part below 4,
    // "GO !" below 1, the start below 0 (frame 21).
    for (int k = 1; k <= 21; ++k) {
        Engine::Frame(kFrame);
        SCOPED_TRACE("frame " + std::to_string(k));
        const std::string expected = k <= 4    ? sceneText
                                     : k <= 8  ? "3"
                                     : k <= 12 ? "2"
                                     : k <= 16 ? "1"
                                               : Text(TextLN_Index::GO);
        EXPECT_EQ(rr->T_CountDown->text, expected);
        EXPECT_EQ(root_->RaceStarted, k == 21);
        EXPECT_EQ(rr->T_CountDown->gameObject()->activeSelf(), k < 21);
        if (k < 21) {
            EXPECT_EQ(rr->T_time->text, "00:00:00");
        }
    }
    EXPECT_EQ(root_->raceTimer, 0.0f);  // reset in the start frame, after that frame's ticks
    EXPECT_EQ(Events("RaceStart"), 1);
    EXPECT_NE(root_->PlayerProfile->ShouldShowAdAtNextRace, adFlag);
    // The clock then runs with the fixed tick and shows in the text form.
    for (int i = 0; i < 4; ++i) Engine::Frame(kFrame);
    EXPECT_NEAR(root_->raceTimer, 1.0f, 1e-4f);
    EXPECT_EQ(rr->T_time->text, RaceTimeText(root_->raceTimer));
    EXPECT_EQ(Events("RaceStart"), 1);
}

TEST_F(RaceRootTest, StopRaceTimerRecordsTheResultTimeAndAwardsTheRaceXp) {
    RaceRoot* rr = LoadAndStart();
    root_->raceTimer = 83.456f;
    root_->RaceResultPos = 2;
    root_->RaceResultTpos = 70;
    const int lvl = root_->PlayerProfile->lvl, xp = root_->PlayerProfile->xp;
    rr->StopRaceTimer();
    EXPECT_EQ(root_->RaceResultTimeInt, 12345);
    EXPECT_EQ(root_->RaceResultTime, "01:23:45");
    EXPECT_EQ(rr->RaceXpAwarded, 270);  // second place, pro
    EXPECT_TRUE(root_->PlayerProfile->lvl > lvl || root_->PlayerProfile->xp == xp + 270);
}

TEST_F(RaceRootTest, AfterTheFinishTheRaceWaitsThreeSecondsThenIsLeft) {
    RaceRoot* rr = LoadAndStart();
    ASSERT_TRUE(root_->Cyclists);
    rr->canEnd = true;
    for (int k = 1; k <= 11; ++k) {
        Engine::Frame(kFrame);
        ASSERT_FALSE(root_->RaceEnded) << "left after " << k * kFrame << " s";
        EXPECT_TRUE(rr->T_CountDown->gameObject()->activeSelf());
        EXPECT_EQ(rr->T_CountDown->text, Text(TextLN_Index::FINISH));
    }
    EXPECT_EQ(Events("RaceEnd"), 0);
    Engine::Frame(kFrame);  // endGameTimer reaches 0
    EXPECT_TRUE(root_->RaceEnded);
    EXPECT_FALSE(root_->RaceStarted);
    EXPECT_FALSE(root_->GoingToRace);
    EXPECT_FALSE(root_->Cyclists);
    EXPECT_EQ(Events("RaceEnd"), 1);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "TempScene");
    // The result is queued for the server; with the link cut, nothing was sent.
    ASSERT_FALSE(root_->KzrApi->wReqs.empty());
    EXPECT_NE(root_->KzrApi->wReqs.back().find("JSON/localraceOverwLvl/"), std::string::npos);
    EXPECT_FALSE(root_->KzrApi->WaitingRequest);
}

// A championship stage ending with the riders frozen where the test puts them (gameSpeed 0 stops
// both the clock and the step's movement; the controller's frames still run).
class RaceRootChampionshipTest : public RaceRootTest {
protected:
    void SetUp() override {
        RaceRootTest::SetUp();
        LocalChampionship c;
        c.nbRaces = 3;
        c.finishedRaces = 1;
        c.difficulty = 2;
        for (int i = 0; i < 70; ++i) c.Players.push_back(CmpPlayerData{i, "P" + std::to_string(i), 1000.0f});
        root_->IOLocalGameData->championship = c;
        root_->RaceFromChampionship = true;
    }
    // By pId: leaving the race sorts the participants by total time.
    float Total(int gID) const {
        for (const CmpPlayerData& p : root_->IOLocalGameData->championship->Players)
            if (p.pId == gID) return p.totalTime;
        ADD_FAILURE() << "no participant " << gID;
        return 0.0f;
    }
    Cyclist& Rider(int gID) {
        for (auto& r : root_->Cyclists->C)
            if (r->gID == gID) return *r;
        ADD_FAILURE() << "no rider " << gID;
        return *root_->Cyclists->C.front();
    }
    // Every computer rider halfway unless `covered` says otherwise.
    RaceRoot* FreezeAt(float clock, std::initializer_list<std::pair<int, float>> covered) {
        RaceRoot* rr = LoadAndStart();
        root_->gameSpeed = 0.0f;
        root_->raceTimer = clock;
        for (auto& r : root_->Cyclists->C)
            if (!r->type_player) r->geo_dist_from_start = root_->RaceStartPos + 968.0f;
        for (auto [gID, m] : covered) Rider(gID).geo_dist_from_start = root_->RaceStartPos + m;
        return rr;
    }
    void EndStage(RaceRoot* rr) {
        rr->canEnd = true;
        for (int i = 0; i < 12 && !root_->RaceEnded; ++i) Engine::Frame(kFrame);
        ASSERT_TRUE(root_->RaceEnded);
    }
};

TEST_F(RaceRootChampionshipTest, RidersOnTheRoadGetTheirEstimateAndAStalledOneTheStagesLargestTime) {
    RaceRoot* rr = FreezeAt(100.0f, {{5, 484.0f}, {7, 0.0f}, {9, -30.0f}});
    EndStage(rr);
    EXPECT_FLOAT_EQ(Total(1), 1000.0f + 200.0f);  // halfway at 100 s: 200 s for the whole race
    EXPECT_FLOAT_EQ(Total(5), 1000.0f + 400.0f);  // a quarter: 400 s, the largest of the stage
    EXPECT_FLOAT_EQ(Total(7), 1000.0f + 400.0f);  // nothing covered: the stage's largest time
    EXPECT_FLOAT_EQ(Total(9), 1000.0f + 400.0f);  // behind its start: the same
    EXPECT_FLOAT_EQ(Total(0), 1000.0f);           // the player is credited at the line, not here
    EXPECT_EQ(root_->IOLocalGameData->championship->finishedRaces, 2);
    EXPECT_FALSE(root_->shouldAddChampionshipXP);
    EXPECT_TRUE(std::filesystem::exists(dataDir_ + "/cmp.dat"));
}

TEST_F(RaceRootChampionshipTest, WithEveryoneStalledTheFallbackIsThePlayersCreditThenTheClock) {
    RaceRoot* rr = FreezeAt(50.0f, {});
    for (auto& r : root_->Cyclists->C)
        if (!r->type_player) r->geo_dist_from_start = root_->RaceStartPos;
    root_->raceTimer = 42.0f;  // the player crosses
    root_->RaceResultPos = 1;
    rr->StopRaceTimer();
    root_->raceTimer = 45.0f;
    EndStage(rr);
    EXPECT_FLOAT_EQ(Total(3), 1000.0f + 42.0f);
}

TEST_F(RaceRootChampionshipTest, NothingCreditedFallsBackToTheRaceClock) {
    RaceRoot* rr = FreezeAt(45.0f, {});
    for (auto& r : root_->Cyclists->C)
        if (!r->type_player) r->geo_dist_from_start = root_->RaceStartPos - 1.0f;
    EndStage(rr);
    EXPECT_FLOAT_EQ(Total(69), 1000.0f + 45.0f);
}

TEST_F(RaceRootChampionshipTest, TheLastStageRaisesTheChampionshipXpFlagOnce) {
    root_->IOLocalGameData->championship->finishedRaces = 2;
    RaceRoot* rr = FreezeAt(100.0f, {});
    EndStage(rr);
    EXPECT_EQ(root_->IOLocalGameData->championship->finishedRaces, 3);
    EXPECT_TRUE(root_->shouldAddChampionshipXP);
}

}  // namespace
