// The menu shell in its built scene: the slide, the popup's count, the swipes, the colour request, the
// screens opened by the show operations and after a race, the name box and the back button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/SwipeScript.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "platform/ui/Input.h"
#include "platform/ui/UI.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"
#include "support/HeadlessGame.h"
#include "text/TextLanguage.h"

namespace {

constexpr double kTick = 0.05;  // s, the game's fixed tick

class MenuShellTest : public HeadlessGameTest {
protected:
    void SetUp() override {
        HeadlessGameTest::SetUp();
        if (HasFatalFailure()) return;
        eng::Analytics::Reset();
        eng::Input::Reset();
        root_->TL->setCurrentLn("US");
    }

    // Loads the menu scene and runs its Start (a frame without a fixed tick).
    Menu* OpenMenu() {
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        eng::Engine::Frame(0.0);
        Menu* m = root_->GameMenu.get();
        EXPECT_NE(m, nullptr);
        return m;
    }
    static void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) eng::Engine::Frame(kTick);
    }
    static float HolderY(Menu* m) { return m->AllPanel->position().y; }
    int Queued(const std::string& what) const {
        int n = 0;
        for (const std::string& url : root_->KzrApi->wReqs)
            if (url.find(what) != std::string::npos) ++n;
        return n;
    }
    static int Events(const std::string& name) {
        int n = 0;
        for (const auto& e : eng::Analytics::Sent())
            if (e.name == name) ++n;
        return n;
    }
};

TEST_F(MenuShellTest, AFreshMenuSlidesTheHolderFromTheCanvasCentreToOneAndAHalfHeightsInTenTicks) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(root_->reachedMenu);
    // The first tick lays the screens out at Y0 and takes the first step of the slide.
    for (int k = 1; k <= 12; ++k) {
        Tick();
        EXPECT_FLOAT_EQ(HolderY(m), std::min(960.0f + 200.0f * k, 2880.0f)) << "tick " << k;
        EXPECT_FALSE(m->MenuBtn->gameObject()->activeSelf()) << "tick " << k;
    }
    EXPECT_FLOAT_EQ(root_->Portrait_position.y, 960.0f);
    EXPECT_FLOAT_EQ(root_->Portrait_sizeDelta_y * root_->Portrait_localScale_y, 1920.0f);
    // The main menu, one canvas height below the screens, now fills the canvas.
    EXPECT_FLOAT_EQ(m->S_menu->GetComponent<eng::RectTransform>()->position().y, 960.0f);

    // A panel slides back down to Y0 with the back button shown.
    m->ShowMenuPlayer();
    Tick(10);
    EXPECT_FLOAT_EQ(HolderY(m), 960.0f);
    EXPECT_TRUE(m->MenuBtn->gameObject()->activeSelf());

    // The geometry is captured once per run: a later menu scene lays out from what was kept.
    root_->Portrait_position.y = 1000.0f;
    m = OpenMenu();
    ASSERT_NE(m, nullptr);
    Tick();
    EXPECT_FLOAT_EQ(HolderY(m), 1200.0f);
}

TEST_F(MenuShellTest, ThePopupCountsTheWholeSecondsLeftBelowFifteenAndClosesByItself) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    struct Case {
        int life;
        const char* firstCount;  // shown in the first tick that shows one
        int ticksWithoutCount;   // before the first count
    } cases[] = {{10, "10", 0}, {20, "15", 100}, {3, "3", 0}};
    for (const Case& c : cases) {
        m->ShowPopup("title", "msg", true, c.life);
        ASSERT_TRUE(m->S_popup->activeSelf());
        int ticks = 0, blank = 0;
        std::string first, last;
        while (m->S_popup->activeSelf() && ticks < 1000) {
            Tick();
            ++ticks;
            const std::string shown = m->T_popupCount->text;
            if (shown.empty() && first.empty()) ++blank;
            if (!shown.empty() && first.empty()) first = shown;
            if (m->S_popup->activeSelf()) last = shown;
        }
        EXPECT_EQ(first, c.firstCount) << c.life << " s";
        EXPECT_NEAR(blank, c.ticksWithoutCount, 1) << c.life << " s";
        EXPECT_EQ(last, "1") << c.life << " s: the last open tick";
        EXPECT_NEAR(ticks, c.life * 20, 1) << c.life << " s";
    }

    // A closable popup of 0 s stays; one without a close button has none shown.
    m->ShowPopup("t", "m", true, 0);
    Tick(400);
    EXPECT_TRUE(m->S_popup->activeSelf());
    EXPECT_EQ(m->T_popupCount->text, "");
    m->ShowPopup("replaced", "text", false, 3);
    EXPECT_EQ(m->T_popupTitle->text, "replaced");
    EXPECT_FALSE(m->B_close_popup->gameObject()->activeSelf());
}

TEST_F(MenuShellTest, APopupAskedForBeforeTheFirstTickIsShown) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    m->ShowPopup("early", "before any tick", true, 10);
    EXPECT_TRUE(m->S_popup->activeSelf());
    Tick();
    EXPECT_TRUE(m->S_popup->activeSelf());
    EXPECT_EQ(m->T_popupTitle->text, "early");
    EXPECT_EQ(m->T_popupCount->text, "10");
}

TEST_F(MenuShellTest, SwipesNeedMoreThan150PixelsMostlyVerticalAndGiveOneCommandPerPress) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    struct Case {
        float dx, dy;
        bool onDraggable;  // the press started on a slider, scrollbar, open dropdown or input field
        int down, up;      // SwipeDown and SwipeUp log lines
        bool nameBoxOpen = false;
    } cases[] = {
        {0, 150, false, 0, 0},  {0, -150, false, 0, 0}, {0, 151, false, 1, 0},   {0, -151, false, 0, 1},
        {250, 200, false, 0, 0}, {-30, 400, false, 1, 0}, {0, 400, true, 0, 0}, {0, -400, true, 0, 0},
        {0, -400, false, 0, 0, true},
    };
    const eng::Vec2 origin{270, 400};
    for (const Case& c : cases) {
        if (c.nameBoxOpen) m->TogglePanelName();
        eng::Log::StartCapture();
        eng::Input::BeginFrame();
        eng::Input::PointerDown(origin);
        eng::UIEvents::BeginPress(c.onDraggable);  // as the backend's hit test reports the press
        eng::Engine::Frame(0.0);
        // Drag in steps (a recognised swipe goes on being dragged), then hold before lifting.
        for (int i = 1; i <= 4; ++i) {
            eng::Input::BeginFrame();
            eng::Input::PointerMove(origin + eng::Vec2(c.dx, c.dy) * (i / 4.0f));
            eng::Engine::Frame(0.0);
        }
        for (int i = 0; i < 3; ++i) {
            eng::Input::BeginFrame();
            eng::Input::PointerMove(origin + eng::Vec2(c.dx, c.dy));
            eng::Engine::Frame(0.0);
        }
        const bool cancelled = eng::UIEvents::clickCancelled();
        eng::Input::BeginFrame();
        eng::Input::PointerUp(origin + eng::Vec2(c.dx, c.dy));
        eng::UIEvents::EndPress();
        eng::Engine::Frame(0.0);
        const std::string what = std::to_string(c.dx) + "," + std::to_string(c.dy) +
                                 (c.onDraggable ? " on a draggable widget" : "") +
                                 (c.nameBoxOpen ? " with the name box open" : "");
        EXPECT_EQ(eng::Log::CountCaptured("SwipeDown"), c.down) << what;
        EXPECT_EQ(eng::Log::CountCaptured("SwipeUp"), c.up) << what;
        // A recognised swipe calls off the click of the button under the finger; nothing else does.
        EXPECT_EQ(cancelled, c.down + c.up > 0) << what;
        eng::Log::StopCapture();
    }
}

TEST_F(MenuShellTest, SwipesToggleOnlyTowardsTheOtherViewAndRecordTheirEvent) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    m->SwipeDown();  // already on the main menu: the log line only
    EXPECT_FALSE(m->isMenuOn);
    m->SwipeUp();
    EXPECT_TRUE(m->isMenuOn);
    m->SwipeUp();
    EXPECT_TRUE(m->isMenuOn);
    m->SwipeDown();
    EXPECT_FALSE(m->isMenuOn);
    EXPECT_EQ(Events("SwipeUpMenu"), 1);
    EXPECT_EQ(Events("SwipeDownMenu"), 1);
}

TEST_F(MenuShellTest, AfterAColourChangeEveryToggleQueuesTheColourAgainUntilANewMenuScene) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    root_->PlayerProfile->UserKey = "K1";
    m->ToggleMenu();
    EXPECT_EQ(Queued("JSON/updateBikeColor/"), 0);
    root_->PlayerProfile->rider_color = 4;
    m->MarkBikeColorChanged();
    for (int i = 0; i < 3; ++i) m->ToggleMenu();
    EXPECT_EQ(Queued("JSON/updateBikeColor/K1/4"), 3);

    root_->KzrApi->wReqs.clear();
    m = OpenMenu();
    ASSERT_NE(m, nullptr);
    m->ToggleMenu();
    EXPECT_EQ(Queued("JSON/updateBikeColor/"), 0);
}

TEST_F(MenuShellTest, TheRaceRecordsAreAskedForAfterTwoSecondsThenEveryFiveMinutes) {
    root_->PlayerProfile->UserKey = "K9";
    root_->KzrApi->wReqs.clear();
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    // Ticks of 0.05 s summed in floats: each moment is met within a tick.
    Tick(39);
    EXPECT_EQ(Queued("JSON/getRacesLocalRecord/K9"), 0);
    Tick(2);
    EXPECT_EQ(Queued("JSON/getRacesLocalRecord/K9"), 1);
    Tick(20 * 300 - 2);
    EXPECT_EQ(Queued("JSON/getRacesLocalRecord/K9"), 1);
    Tick(2);
    EXPECT_EQ(Queued("JSON/getRacesLocalRecord/K9"), 2);
}

TEST_F(MenuShellTest, EachShowOperationShowsItsScreenAloneAndRecordsItsEvent) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    Tick();
    struct Case {
        void (Menu::*show)();
        eng::Ref<eng::GameObject> Menu::*screen;
        const char* event;
        bool arrows;
    } cases[] = {
        {&Menu::ShowMenuPlayer, &Menu::S_player, "ShowMenuPlayer", true},
        {&Menu::ShowMenuBike, &Menu::S_Bike, "ShowMenuBike", true},
        {&Menu::ShowMenuRaces, &Menu::S_races, "ShowMenuRace", true},
        {&Menu::ShowResult, &Menu::S_Result, "ShowRaceResults", false},
        {&Menu::ShowMenuChampionship, &Menu::S_championship, "ShowMenuRace", false},
        {&Menu::ShowMenuAccount, &Menu::S_Account, "ShowMenuAccount", false},
        {&Menu::ShowTips, &Menu::S_TIPS, "ShowTips", true},
    };
    const eng::Ref<eng::GameObject> Menu::*screens[] = {&Menu::S_player, &Menu::S_Bike, &Menu::S_races,
                                                         &Menu::S_Result, &Menu::S_championship,
                                                         &Menu::S_Account, &Menu::S_TIPS, &Menu::S_Loading};
    for (const Case& c : cases) {
        eng::Analytics::Reset();
        (m->*c.show)();
        EXPECT_TRUE(m->isMenuOn) << c.event;
        for (auto s : screens)
            EXPECT_EQ((m->*s)->activeSelf(), s == c.screen) << c.event << ": " << (m->*s)->name;
        EXPECT_TRUE(m->S_menu->activeSelf());
        EXPECT_EQ(m->B_nextBike->gameObject()->activeSelf(), c.arrows) << c.event;
        EXPECT_EQ(m->B_prevBike->gameObject()->activeSelf(), c.arrows) << c.event;
        EXPECT_EQ(Events(c.event), 1) << c.event;
        m->ToggleMenu();  // back to the main menu for the next case
    }
    // The player screen shows the rider through PlayerCam, the bike screen the bike alone through BikeCam.
    m->ShowMenuBike();
    EXPECT_TRUE(m->BikeCam->enabled);
    EXPECT_FALSE(m->PlayerCam->enabled);
    m->ShowMenuPlayer();
    EXPECT_TRUE(m->PlayerCam->enabled);
    EXPECT_FALSE(m->BikeCam->enabled);
}

TEST_F(MenuShellTest, ARaceThatEndedOpensItsScreenInTheFirstTickWithoutSliding) {
    for (bool fromChampionship : {false, true}) {
        root_->RaceEnded = true;
        root_->RaceFromChampionship = fromChampionship;
        root_->RaceResultPos = 3;
        root_->RaceResultTpos = 70;
        root_->RaceResultTime = "00:41:07";
        Menu* m = OpenMenu();
        ASSERT_NE(m, nullptr);
        Tick();
        EXPECT_FALSE(root_->RaceEnded);
        EXPECT_TRUE(m->isMenuOn);
        EXPECT_EQ(m->S_championship->activeSelf(), fromChampionship);
        EXPECT_EQ(m->S_Result->activeSelf(), !fromChampionship);
        Tick(5);
        EXPECT_FLOAT_EQ(HolderY(m), 960.0f) << "the screen stays on view";
    }
}

TEST_F(MenuShellTest, TheHeaderShowsTheProfileWithDotCaptions) {
    Profile& p = *root_->PlayerProfile;
    p.uName = "Zoé";
    p.lvl = 3;
    p.xp = 40;
    p.nb_races = 12;
    p.skill_avail = 0;
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    Tick();
    EXPECT_EQ(m->T_NAMETITLE->text, ".NAME");
    EXPECT_EQ(m->pName->text, "Zoé");
    EXPECT_EQ(m->T_LVL->text, ".LVL");
    EXPECT_EQ(m->T_LVLVAL->text, "3");
    EXPECT_EQ(m->T_EXPVAL->text, "40 / " + std::to_string(p.GetNextLevelExp()));
    EXPECT_EQ(m->T_race->text, ".RACES:");
    EXPECT_EQ(m->nbRace->text, "12");
    EXPECT_FALSE(m->Skills_light->activeSelf());
    p.skill_avail = 2;
    m->updateVal();
    EXPECT_TRUE(m->Skills_light->activeSelf());
}

TEST_F(MenuShellTest, TheNameBoxOffersTheNameAndSendsItAsTyped) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    root_->PlayerProfile->uName = "Old";
    root_->PlayerProfile->UserKey = "K2";
    m->TogglePanelName();
    ASSERT_TRUE(m->Panel_ChangeName->activeSelf());
    EXPECT_EQ(m->InputF_Name->text(), "Old");
    EXPECT_EQ(Events("ChangeName"), 1);
    // No limit on the name: a long one with spaces and accents goes out whole, one path segment.
    const std::string typed = "Jean-Édouard de la Montagne Noire et des Cols";
    m->InputF_Name->SetText(typed);
    m->Validate_Name();
    EXPECT_FALSE(m->Panel_ChangeName->activeSelf());
    EXPECT_EQ(Queued("JSON/UpgradeName/" + KZRAPI::Segment(typed) + "/K2"), 1);
    EXPECT_EQ(root_->PlayerProfile->uName, "Old") << "the server's answer changes the name";
    m->TogglePanelName();
    m->Cancel_Name();
    EXPECT_FALSE(m->Panel_ChangeName->activeSelf());
}

TEST_F(MenuShellTest, BackClosesTheBoxesThenLeavesThePanelThenQuits) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    Tick();
    m->ShowMenuAccount();
    m->TogglePanelName();
    m->ShowPopup("t", "m", true, 10);

    m->Back();
    EXPECT_FALSE(m->S_popup->activeSelf());
    EXPECT_TRUE(m->Panel_ChangeName->activeSelf());
    m->Back();
    EXPECT_FALSE(m->Panel_ChangeName->activeSelf());
    EXPECT_TRUE(m->isMenuOn);
    m->Back();
    EXPECT_FALSE(m->isMenuOn);
    EXPECT_FALSE(eng::Engine::QuitRequested());
    m->Back();
    EXPECT_TRUE(eng::Engine::QuitRequested());
}

TEST_F(MenuShellTest, TheBannerAndTheMultiplayerButtonFollowTheirState) {
    Menu* m = OpenMenu();
    ASSERT_NE(m, nullptr);
    m->NoNetwork();
    EXPECT_TRUE(m->ConnectionPanel->activeSelf());
    EXPECT_EQ(m->T_Notconnected->text, root_->TL->getTextFor(TextLN_Index::NOT_CONNECTED));
    m->NetworkOn();
    EXPECT_FALSE(m->ConnectionPanel->activeSelf());
    for (bool shown : {true, false, true}) {
        root_->showMultiplayerButton = shown;
        Tick();
        EXPECT_EQ(m->Button_Multiplayer->activeSelf(), shown);
    }
}

}  // namespace
