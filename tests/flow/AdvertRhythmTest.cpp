// The advert rhythm over whole races through the loading scene: a new profile rides race 1 without an
// advert, race 2 after one, race 3 without, also when the game is restarted between races; the start-up
// request waits for the server and 3 s; advertising switched off skips it and never holds the loading
// scene, yet an advert that the end of a race asked for is still shown once loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "progression/Profile.h"
#include "race/Cyclists.h"
#include "support/HeadlessGame.h"

using namespace eng;

namespace {

class AdvertRhythmTest : public HeadlessGameTest {
protected:
    void SetUp() override {
        HeadlessGameTest::SetUp();
        if (HasFatalFailure()) return;
        Answered();
    }
    // The server's first reply with the current version, as the link would bring it.
    void Answered() {
        root_->ReceivedMsgFromServer = true;
        root_->CurrentVersionIsOk = true;
        InterstitialAd::loadSeconds = 0.5f;
        InterstitialAd::showSeconds = 1.0f;
    }
    void Restart() {
        flow::StopGame();
        flow::StartOptions o;
        o.dataDir = dataDir_;
        o.deterministic = true;
        o.logToFile = false;
        flow::StartGame(o);
        flow::CutServerLink();
        root_ = GameRoot::Instance();
        Answered();
    }
    std::string Scene() { return SceneManager::GetActiveScene().name; }
    int Events(const std::string& name) {
        int n = 0;
        for (auto& e : Analytics::Sent()) n += e.name == name;
        return n;
    }
    bool RunUntil(const std::function<bool()>& done, int limit) {
        for (int f = 0; f < limit; ++f) {
            if (done()) return true;
            Engine::Frame(1.0 / 60.0);
        }
        return done();
    }
    // From the menu, as the race panel starts a race; ridden by the autopilot to the line and back to
    // the menu. The adverts shown on the way there.
    int RideFromTheMenu(int raceId) {
        EXPECT_TRUE(RunUntil([&] { return Scene() == "MenuScene" && root_->reachedMenu; }, 60 * 30));
        const int before = Events("ShowAd");
        const RaceData& d = root_->Races[raceId - 1];
        root_->RaceStartPos = d.race_start;
        root_->RaceArrivalDistFromStart = d.race_dist;
        root_->RaceReverse = d.race_reverse;
        root_->RaceId = d.race_id;
        root_->GoingToRace = true;
        root_->RaceFromChampionship = false;
        root_->LoadTempScene();
        const bool finished = RunUntil(
            [&] {
                if (root_->Cyclists) root_->Cyclists->playerAutopilot = true;
                return root_->RaceEnded && Scene() == "MenuScene";
            },
            60 * 60 * 20);
        EXPECT_TRUE(finished) << "race " << raceId << " still in " << Scene();
        root_->RaceEnded = false;
        return Events("ShowAd") - before;
    }
};

TEST_F(AdvertRhythmTest, EverySecondRaceAlsoAcrossARestart) {
    ASSERT_FALSE(root_->PlayerProfile->ShouldShowAdAtNextRace);
    EXPECT_EQ(RideFromTheMenu(1), 0);
    EXPECT_TRUE(root_->PlayerProfile->ShouldShowAdAtNextRace);
    EXPECT_EQ(Events("RequestAd"), 1);  // the end of race 1 asks for race 2's
    Restart();
    // The start-up request: only once the server has answered and 3 s of real time have passed.
    EXPECT_EQ(Events("RequestAd"), 0);
    for (int f = 0; f < 60 * 2; ++f) Engine::Frame(1.0 / 60.0);
    EXPECT_EQ(Events("RequestAd"), 0);
    EXPECT_EQ(RideFromTheMenu(2), 1);
    EXPECT_EQ(Events("RequestAd"), 1);
    EXPECT_EQ(Events("CloseAd"), 1);
    EXPECT_FALSE(root_->PlayerProfile->ShouldShowAdAtNextRace);
    EXPECT_EQ(RideFromTheMenu(3), 0);
    EXPECT_EQ(Events("RequestAd"), 2);  // the end of race 3 asks for race 4's
}

TEST_F(AdvertRhythmTest, AdvertisingOffSkipsTheStartUpRequestButShowsTheOneARaceAskedFor) {
    root_->showAds_scode = false;
    root_->PlayerProfile->ShouldShowAdAtNextRace = true;  // race 1 is due an advert, and none is asked for
    for (int f = 0; f < 60 * 4; ++f) Engine::Frame(1.0 / 60.0);
    EXPECT_TRUE(root_->Ad_Initialized);
    EXPECT_EQ(Events("RequestAd"), 0);
    EXPECT_EQ(RideFromTheMenu(1), 0);  // the loading scene did not wait for it
    EXPECT_EQ(RideFromTheMenu(2), 0);  // nor after race 2 flipped the flag back on
    // Race 2's end asked for one. Race 3's loading scene does not wait for it, but shows it once it has
    // loaded and the scene's first second has passed, here while a slow race scene loads.
    EXPECT_EQ(Events("RequestAd"), 1);
    SceneManager::RegisterSceneInSteps("Scene3_512512", [](SceneSteps& steps) {
        for (int i = 0; i < 120; ++i) steps.Add([] {});
    });
    ASSERT_TRUE(RunUntil([&] { return Scene() == "MenuScene"; }, 60));
    root_->RaceId = 3;
    root_->GoingToRace = true;
    root_->LoadTempScene();
    int frames = 0;
    EXPECT_TRUE(RunUntil([&] { return ++frames, Scene() == "Scene3_512512"; }, 60 * 5));
    EXPECT_EQ(Events("ShowAd"), 1);
    EXPECT_LE(frames, 125);  // the load's own frames, no wait for the advert to close
}

}  // namespace
