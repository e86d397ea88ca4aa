// The menu's bike model and the shared arrow buttons: livery wrap with the rider shown or hidden, the
// colour reaching the server on the next toggle, paging races and tips, and a colour out of range.
#include <gtest/gtest.h>

#include <string>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/MenuRace.h"
#include "menu/MenuTips.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "progression/GameFixture.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"
#include "support/HeadlessGame.h"

namespace {

class MenuBikeModelTest : public HeadlessGameTest {
protected:
    void SetUp() override {
        HeadlessGameTest::SetUp();
        if (HasFatalFailure()) return;
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        eng::Engine::Frame(1.0 / 60);  // Menu::Start puts the profile's model in place
        menu = root_->GameMenu.get();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->BikeModel);
        root_->PlayerProfile->UserKey = "k1";
    }
    Profile& P() { return *root_->PlayerProfile; }
    // Active flag of the first object of that name inside the current model.
    bool PartActive(const std::string& name) const {
        std::function<eng::GameObject*(eng::Transform*)> find = [&](eng::Transform* t) -> eng::GameObject* {
            if (t->gameObject()->name == name) return t->gameObject();
            for (eng::Transform* c : t->children())
                if (auto* g = find(c)) return g;
            return nullptr;
        };
        eng::GameObject* go = find(menu->BikeModel->transform());
        EXPECT_NE(go, nullptr) << name;
        return go && go->activeInHierarchy();
    }
    int Events(const std::string& name) const {
        int n = 0;
        for (const auto& e : eng::Analytics::Sent()) n += e.name == name;
        return n;
    }
    int ColourRequests(const std::string& colour) const {
        int n = 0;
        for (const std::string& url : root_->KzrApi->wReqs)
            n += url.ends_with("JSON/updateBikeColor/k1/" + colour);
        return n;
    }
    Menu* menu = nullptr;
};

TEST_F(MenuBikeModelTest, ArrowsWrapTheLiveryKeepThePlaceAndHideTheRiderOnTheBikeScreen) {
    menu->BikeModel->transform()->SetPosition(eng::Vec3(3, 1, -2));
    menu->BikeModel->transform()->SetEulerAngles(eng::Vec3(0, 40, 0));
    const eng::Vec3 place = menu->BikeModel->transform()->position();

    P().rider_color = 5;
    menu->ShowMenuBike();
    eng::GameObject* before = menu->BikeModel.get();
    menu->NextBikeModel();
    EXPECT_EQ(P().rider_color, 1);
    EXPECT_EQ(menu->BikeModel->name, "LP_Bike_Team1(Clone)");
    EXPECT_NE(menu->BikeModel.get(), before);
    EXPECT_TRUE(before->IsDestroyPending());
    EXPECT_NEAR(glm::distance(menu->BikeModel->transform()->position(), place), 0.0f, 1e-4f);
    EXPECT_NEAR(menu->BikeModel->transform()->eulerAngles().y, 40.0f, 1e-3f);
    EXPECT_FALSE(PartActive("Body"));
    EXPECT_TRUE(PartActive("Frame"));
    EXPECT_TRUE(PartActive("Crankset"));
    EXPECT_EQ(Events("SelectNextBike"), 1);

    // The colour goes out with the next toggle, and with every toggle after it.
    EXPECT_EQ(ColourRequests("1"), 0);
    menu->ToggleMenu();
    menu->ToggleMenu();
    EXPECT_EQ(ColourRequests("1"), 2);

    menu->ShowMenuPlayer();
    P().rider_color = 1;
    menu->PrevBikeModel();
    EXPECT_EQ(P().rider_color, 5);
    EXPECT_EQ(menu->BikeModel->name, "LP_Bike_Team5(Clone)");
    EXPECT_TRUE(PartActive("Body"));
    EXPECT_EQ(Events("SelectPrevBike"), 1);
}

TEST_F(MenuBikeModelTest, OnTheRacesAndTipsScreensTheArrowsPageAndLeaveTheLiveryAlone) {
    P().rider_color = 3;
    const eng::GameObject* model = menu->BikeModel.get();
    menu->ShowTips();
    // The tips panel as the scene gives it, or a bare one with three pages.
    auto* tips = menu->MenuTips->GetComponent<MenuTips>();
    if (!tips) tips = menu->MenuTips->AddComponent<MenuTips>();
    for (auto* page : {&tips->TipsA, &tips->TipsB, &tips->TipsC})
        if (!*page) *page = eng::GameObject::Create("page");
    tips->curTip = 2;
    menu->NextBikeModel();
    EXPECT_EQ(tips->curTip, 0);
    EXPECT_TRUE(tips->TipsA->activeSelf());
    EXPECT_FALSE(tips->TipsC->activeSelf());
    menu->PrevBikeModel();
    EXPECT_EQ(tips->curTip, 2);

    menu->ShowMenuRaces();
    auto* races = menu->MenuRace->GetComponent<MenuRace>();
    ASSERT_NE(races, nullptr);
    races->current_race = 6;
    menu->NextBikeModel();
    EXPECT_EQ(races->current_race, 0);
    menu->PrevBikeModel();
    EXPECT_EQ(races->current_race, 6);

    EXPECT_EQ(P().rider_color, 3);
    EXPECT_EQ(menu->BikeModel.get(), model);
    EXPECT_EQ(Events("SelectNextBike") + Events("SelectPrevBike"), 0);
}

TEST_F(MenuBikeModelTest, AColourOutOfRangeFromTheServerShowsTheRacesTeamAndKeepsTheField) {
    eng::Log::StartCapture();
    const std::pair<int, const char*> cases[] = {{9, "LP_Bike_Team5(Clone)"},
                                                 {0, "LP_Bike_Team1(Clone)"},
                                                 {-4, "LP_Bike_Team1(Clone)"},
                                                 {5, "LP_Bike_Team5(Clone)"}};
    for (auto [colour, model] : cases) {
        SCOPED_TRACE(colour);
        const Profile& p = P();
        root_->PlayerProfile->updatePlayerData(p.uName, p.nb_races, p.skill_sprint, p.skill_climb,
                                               p.skill_recov, p.skill_avail, colour, p.skill_endurance,
                                               p.skill_maxspeed, p.lvl, p.xp);
        EXPECT_EQ(P().rider_color, colour);
        ASSERT_TRUE(menu->BikeModel);
        EXPECT_EQ(menu->BikeModel->name, model);
    }
    int warned = 0;
    for (const auto& e : eng::Log::Captured()) warned += e.text.find("outside 1 to 5") != std::string::npos;
    EXPECT_EQ(warned, 3);
    eng::Log::StopCapture();

    // The arrows step from the livery on view: Next from a colour of 9 (shown as team 5) gives team 1.
    P().rider_color = 9;
    menu->ShowMenuBike();
    menu->NextBikeModel();
    EXPECT_EQ(P().rider_color, 1);
}

}  // namespace

namespace {

// Without the model resources (no content registered here) a colour change keeps the model on view.
class MenuWithoutModelsTest : public GameFixture {};

TEST_F(MenuWithoutModelsTest, AMissingModelResourceKeepsTheCurrentModelAndIsLogged) {
    Root();
    auto* menu = eng::GameObject::Create("Menu")->AddComponent<Menu>();
    eng::GameObject* model = eng::GameObject::Create("current model");
    menu->BikeModel = model;
    Player().rider_color = 4;
    menu->UpdateBikeModel();
    EXPECT_EQ(menu->BikeModel.get(), model);
    EXPECT_FALSE(model->IsDestroyPending());
    EXPECT_EQ(Logged("Baked/LP_Bike_Team4 is missing"), 1);
}

}  // namespace
