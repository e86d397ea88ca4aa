// The menu scene's table: the check finds each kind of fault, the game's own table has none, and the
// built scene fills every reference of Menu and binds every button to a live operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/menu/MenuScenery.h"
#include "content/menu/MenuTable.h"
#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"
#include "road/BikeAutoRun.h"
#include "road/camFollowRoad.h"
#include "support/HeadlessGame.h"

using namespace content::menu;

namespace {

bool Mentions(const std::vector<std::string>& faults, const std::string& what) {
    for (const std::string& f : faults)
        if (f.find(what) != std::string::npos) return true;
    return false;
}

TEST(MenuTable, TheGameTableHasNoFault) {
    const std::vector<Element> table = Table();
    const std::vector<std::string> faults = CheckTable(table, OperationRegistry());
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

// A sound table of the required screens, to which each case adds one bad row.
std::vector<Element> SoundBase() {
    std::vector<Element> t = {
        {.name = "Canvas", .parent = "", .kind = Kind::Canvas},
        {.name = "AllPanel", .parent = "Canvas", .kind = Kind::Group},
    };
    for (const char* s : {"S_menu", "S_player", "S_Bike", "S_races", "S_Result", "S_championship", "S_Account",
                          "S_TIPS", "S_Loading"})
        t.push_back({.name = s, .parent = "AllPanel", .kind = Kind::Screen});
    return t;
}

TEST(MenuTable, TheCheckNamesEachKindOfFault) {
    Operations ops;
    ops.Add("Known.Op", [](const Built&) { return Operations::Action([] {}); });
    ASSERT_TRUE(CheckTable(SoundBase(), ops).empty());

    struct Case {
        const char* what;
        Element row;
        const char* expected;
    } cases[] = {
        {"missing parent", {.name = "X", .parent = "Nowhere", .kind = Kind::Label}, "parent Nowhere"},
        {"screen outside the holder", {.name = "S_Extra", .parent = "Canvas", .kind = Kind::Screen},
         "a screen outside AllPanel"},
        {"unknown operation", {.name = "B", .parent = "S_menu", .kind = Kind::Button, .op = "Nope.Op"},
         "unknown operation Nope.Op"},
        {"operation on a label", {.name = "L", .parent = "S_menu", .kind = Kind::Label, .op = "Known.Op"},
         "takes no operation"},
        {"unknown text key", {.name = "T", .parent = "S_menu", .kind = Kind::Label, .textKey = 116},
         "unknown text key 116"},
        {"negative text key", {.name = "T", .parent = "S_menu", .kind = Kind::Label, .textKey = -5},
         "unknown text key -5"},
        {"duplicate", {.name = "S_player", .parent = "AllPanel", .kind = Kind::Screen}, "named twice"},
        {"UI row at the root", {.name = "Loose", .parent = "", .kind = Kind::Image}, "needs a parent"},
        {"3D object under the canvas", {.name = "Cam", .parent = "Canvas", .kind = Kind::Camera},
         "other world"},
    };
    for (const Case& c : cases) {
        std::vector<Element> t = SoundBase();
        t.push_back(c.row);
        EXPECT_TRUE(Mentions(CheckTable(t, ops), c.expected)) << c.what;
    }

    // S_menu moved out of the holder, and a required screen missing altogether.
    std::vector<Element> t = SoundBase();
    for (Element& e : t)
        if (e.name == "S_menu") e.parent = "Canvas";
    std::erase_if(t, [](const Element& e) { return e.name == "S_TIPS"; });
    const std::vector<std::string> faults = CheckTable(t, ops);
    EXPECT_TRUE(Mentions(faults, "S_menu: a screen outside AllPanel"));
    EXPECT_TRUE(Mentions(faults, "S_TIPS: no such screen"));
}

class MenuSceneBuild : public HeadlessGameTest {};

TEST_F(MenuSceneBuild, EveryMenuReferenceIsSetAndEveryBindingHasATarget) {
    eng::SceneManager::LoadSceneImmediate("MenuScene");
    auto menus = eng::FindObjectsOfType<Menu>(true);
    ASSERT_EQ(menus.size(), 1u);
    menus[0]->ForEachReference([](std::string_view name, bool set) {
        EXPECT_TRUE(set) << "Menu." << name << " is not set by the table";
    });
    // Every bound row got its handler (an operation whose target is missing binds nothing).
    const Operations& ops = OperationRegistry();
    for (const Element& e : Table()) {
        if (e.op.empty() || e.kind != Kind::Button) continue;
        eng::GameObject* go = nullptr;
        for (eng::Button* b : eng::FindObjectsOfType<eng::Button>(true))
            if (b->gameObject()->name == e.name) go = b->gameObject();
        ASSERT_NE(go, nullptr) << e.name;
        EXPECT_EQ(go->GetComponent<eng::Button>()->onClick.count(), 1u) << e.name << " -> " << e.op;
        EXPECT_TRUE(ops.Has(e.op));
    }
}

// The scenery steps one cross-section of the road's own mesh a frame: edge pairs a road's width apart,
// evenly spaced, and far more of them than the riders' random start (an even index up to 40).
TEST_F(MenuSceneBuild, TheSceneryRidesAnEdgePairRoadWithItsCameraAndRiders) {
    eng::SceneManager::LoadSceneImmediate("MenuScene");
    eng::GameObject* road = eng::FindGameObject("MenuRoad");
    ASSERT_NE(road, nullptr);
    auto* filter = road->GetComponent<eng::MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh);
    const std::vector<eng::Vec3>& v = filter->sharedMesh->vertices;
    ASSERT_EQ(v.size(), 2u * kMenuRoadSections);
    EXPECT_GT(v.size(), 400u);
    for (size_t k = 0; k < v.size() / 2; ++k) {
        ASSERT_NEAR(glm::length(v[2 * k + 1] - v[2 * k]), content::kRoadWidthM, 1e-3f) << "section " << k;
        if (k > 0) {
            const eng::Vec3 step = (v[2 * k] + v[2 * k + 1] - v[2 * k - 2] - v[2 * k - 1]) * 0.5f;
            ASSERT_NEAR(glm::length(eng::Vec3(step.x, 0, step.z)), kMenuRoadSpacingM, 1e-3f) << "section " << k;
        }
    }
    auto cams = eng::FindObjectsOfType<camFollowRoad>(true);
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0]->road.get(), road);
    auto riders = eng::FindObjectsOfType<BikeAutoRun>(true);
    EXPECT_EQ(riders.size(), static_cast<size_t>(kSceneryRiders));
    for (BikeAutoRun* r : riders) EXPECT_EQ(r->road.get(), road);
}

}  // namespace
