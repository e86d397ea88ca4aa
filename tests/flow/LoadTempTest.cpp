// The loading scene's rule: the wait for the server and its version, the way to the menu, the advert
// due before a race (shown, waited for with its countdown, given up at 15 s, or never waited for with
// advertising off), the race scene by race id and the progress text of its background load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/GameRoot.h"
#include "flow/LoadTemp.h"
#include "platform/core/Engine.h"
#include "platform/services/Analytics.h"
#include "progression/Profile.h"
#include "support/HeadlessGame.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

using namespace eng;

namespace {

class LoadTempTest : public HeadlessGameTest {
protected:
    void Frame() { Engine::Frame(1.0 / 60.0); }
    std::string Shown() {
        LoadTemp* lt = FindObjectOfType<LoadTemp>();
        return lt && lt->T_loading ? lt->T_loading->text : "<no loading scene>";
    }
    std::string Key(int k) { return root_->TL->getTextFor(k); }
    std::string Scene() { return SceneManager::GetActiveScene().name; }
    int Events(const std::string& name) {
        int n = 0;
        for (auto& e : Analytics::Sent()) n += e.name == name;
        return n;
    }
    // The player comes back from the menu to start race `id`, the loading scene starting afresh.
    void GoToRace(int id, bool advertDue) {
        // The loading scene is built at the end of this frame and reads the fields when it starts.
        root_->LoadTempScene();
        Frame();
        ASSERT_EQ(Scene(), "TempScene");
        root_->ReceivedMsgFromServer = true;
        root_->CurrentVersionIsOk = true;
        root_->Ad_Initialized = true;  // the start-up request is the fixed tick's, tested in GameRootTest
        root_->reachedMenu = true;
        root_->RaceId = id;
        root_->GoingToRace = true;
        root_->PlayerProfile->ShouldShowAdAtNextRace = advertDue;
    }
    // Frames until the scene is `name`, at most `limit`; the texts shown on the way, each once.
    std::vector<std::string> RunUntilScene(const std::string& name, int limit) {
        std::vector<std::string> texts;
        for (int f = 0; f < limit && Scene() != name; ++f) {
            Frame();
            if (Scene() == "TempScene" && (texts.empty() || texts.back() != Shown())) texts.push_back(Shown());
        }
        return texts;
    }
};

TEST_F(LoadTempTest, FirstLaunchWaitsOnTheServerThenGoesToTheMenuWithoutAdvert) {
    root_->PlayerProfile->ShouldShowAdAtNextRace = true;  // whatever the flag says
    for (int f = 0; f < 120; ++f) Frame();
    EXPECT_EQ(Scene(), "TempScene");
    EXPECT_EQ(Shown(), Key(TextLN_Index::WAITING_FOR_SERVER));
    root_->ReceivedMsgFromServer = true;
    root_->CurrentVersionIsOk = true;
    Frame();
    EXPECT_EQ(Scene(), "MenuScene");
    EXPECT_EQ(Events("ShowAd") + Events("RequestAd"), 0);
}

TEST_F(LoadTempTest, AnotherServerVersionKeepsTheUpdateMessage) {
    root_->ReceivedMsgFromServer = true;
    root_->CurrentVersionIsOk = false;
    for (int f = 0; f < 600; ++f) Frame();
    EXPECT_EQ(Scene(), "TempScene");
    EXPECT_EQ(Shown(), Key(TextLN_Index::UPDATE_THE_GAME));
}

TEST_F(LoadTempTest, RacesLoadTheirSceneInTheBackgroundWithTheProgressText) {
    for (auto [id, scene] : {std::pair{2, "Scene2_512512"}, std::pair{3, "Scene3_512512"}}) {
        GoToRace(id, false);
        std::vector<std::string> texts = RunUntilScene(scene, 30);
        EXPECT_EQ(Scene(), scene);
        // Three steps (road and camera 2.0, silent sound 0.01, HUD and controller 0.07): the text follows
        // the progress a frame late (0, then 96 twice), and the frame that reaches 100 % activates the
        // race scene.
        const std::string w = Key(TextLN_Index::LOADING) + " ";
        EXPECT_EQ(texts, (std::vector<std::string>{"", w + "0 %", w + "96 %"})) << scene;
        EXPECT_EQ(Events("ShowAd"), 0);
    }
}

TEST_F(LoadTempTest, ADueAdvertIsShownAndWaitedForUntilClosed) {
    InterstitialAd::loadSeconds = 0.5f;
    InterstitialAd::showSeconds = 4.0f;
    root_->RequestBanner();  // as quitRace does after the race before
    GoToRace(1, true);
    for (int f = 0; f < 60 * 3; ++f) Frame();
    ASSERT_TRUE(root_->showIA);
    EXPECT_EQ(Events("ShowAd"), 1);
    EXPECT_EQ(Scene(), "TempScene");
    EXPECT_NE(FindGameObject("AdCard"), nullptr);
    RunUntilScene("Scene2_512512", 60 * 3);
    EXPECT_EQ(Scene(), "Scene2_512512");
    EXPECT_EQ(Events("CloseAd"), 1);
    EXPECT_EQ(FindGameObject("AdCard"), nullptr);
}

TEST_F(LoadTempTest, AnAdvertThatNeverLoadsIsWaitedFor15SecondsWithItsCountdown) {
    InterstitialAd::fill = InterstitialAd::Fill::NoNetwork;
    root_->RequestBanner();
    GoToRace(1, true);
    const std::string blocked = Key(TextLN_Index::BlockedAd);
    Frame();
    EXPECT_EQ(Shown(), blocked + "\n[15s]");
    for (int f = 0; f < 60 * 10; ++f) Frame();
    EXPECT_EQ(Shown(), blocked + "\n[05s]");
    for (int f = 0; f < 60 * 4 + 50; ++f) Frame();
    EXPECT_EQ(Shown(), blocked + "\n[00s]");
    EXPECT_EQ(Scene(), "TempScene");
    RunUntilScene("Scene2_512512", 60);
    EXPECT_EQ(Scene(), "Scene2_512512");
    EXPECT_EQ(Events("CloseAd"), 1);  // the advert object was there, never loaded
    EXPECT_EQ(Events("ShowAd"), 0);
}

TEST_F(LoadTempTest, WithAdvertisingOffTheLoadingSceneNeverWaits) {
    InterstitialAd::fill = InterstitialAd::Fill::NoNetwork;
    root_->showAds_scode = false;
    root_->RequestBanner();
    GoToRace(1, true);
    RunUntilScene("Scene2_512512", 10);
    EXPECT_EQ(Scene(), "Scene2_512512");
}

TEST(LoadTempText, TheAdvertCountdownRoundsToWholeSecondsWithTwoDigits) {
    const std::vector<std::pair<float, std::string>> cases = {
        {15.0f, "x\n[15s]"}, {14.6f, "x\n[15s]"}, {9.4f, "x\n[09s]"}, {0.4f, "x\n[00s]"}, {0.6f, "x\n[01s]"}};
    for (const auto& [t, text] : cases) EXPECT_EQ(LoadTemp::AdWaitText("x", t), text) << t;
}

}  // namespace
