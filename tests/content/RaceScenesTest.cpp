// Race scenes and resources: the HUD table and what it explains, the spent-energy warning, the two
// markers' shapes, every object the race controller and the simulation step
// refer to, the road mesh, the sound object, the templates the peloton and the course load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "content/RaceScenes.h"
#include "content/Markers.h"
#include "content/RaceTemplates.h"
#include "content/RiderModel.h"
#include "content/Scenery.h"
#include "content/Sounds.h"
#include "flow/RaceHudHints.h"
#include "progression/Profile.h"
#include "text/TextLanguage.h"
#include "content/Roads.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/services/Audio.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"
#include "presentation/AudioScript.h"
#include "presentation/BikeModel.h"
#include "race/Cyclists.h"
#include "road/roadWP.h"
#include "support/HeadlessGame.h"
#include "text/TextLN.h"

using namespace eng;

namespace {

class RaceScenesTest : public HeadlessGameTest {
protected:
    // Loads a race scene for catalogue race `raceId` as the race panel would have set it up.
    RaceRoot* LoadRace(const std::string& scene, int raceId) {
        for (const RaceData& d : root_->Races)
            if (d.race_id == raceId) {
                root_->RaceId = d.race_id;
                root_->RaceStartPos = d.race_start;
                root_->RaceArrivalDistFromStart = d.race_dist;
                root_->RaceReverse = d.race_reverse;
            }
        SceneManager::LoadSceneImmediate(scene);
        auto all = FindObjectsOfType<RaceRoot>();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? nullptr : all.front();
    }
    // The race scene as the windowed game builds it, scenery included; drawn scenes end with the test.
    RaceRoot* LoadDrawnRace(const std::string& scene, int raceId) {
        content::EnableScenery(true);
        drawn_ = true;
        return LoadRace(scene, raceId);
    }
    void TearDown() override {
        if (drawn_) content::EnableScenery(false);
        HeadlessGameTest::TearDown();
    }
    static const Mesh* LandscapeMesh() {
        for (const MeshRenderer* r : FindObjectsOfType<MeshRenderer>())
            if (r->gameObject()->name == "Landscape") return r->GetComponent<MeshFilter>()->sharedMesh.get();
        return nullptr;
    }
    static bool IsBelow(const GameObject* go, const std::string& ancestor) {
        for (Transform* t = go->transform()->parent(); t; t = t->parent())
            if (t->gameObject()->name == ancestor) return true;
        return false;
    }

private:
    bool drawn_ = false;
};

TEST(RaceHudLayout, NamesAreUniqueParentsComeFirstAndTextKeysExistInBothTables) {
    const TextLN_US us("sender@example.org");
    const TextLN_FR fr("sender@example.org");
    std::set<std::string_view> seen;
    for (const content::HudElement& e : content::RaceHudLayout()) {
        EXPECT_TRUE(seen.insert(e.name).second) << "duplicate " << e.name;
        if (!e.parent.empty()) {
            const std::string_view head = e.parent.substr(0, e.parent.find('/'));
            EXPECT_TRUE(seen.count(head)) << e.name << " comes before its parent " << e.parent;
        }
        if (e.textKey != content::kNoTextKey) {
            ASSERT_GE(e.textKey, 0);
            ASSERT_LT(static_cast<size_t>(e.textKey), TextLN::TextCount);
            EXPECT_FALSE(us.getText(e.textKey).empty()) << e.name;
            EXPECT_FALSE(fr.getText(e.textKey).empty()) << e.name;
        }
        if (e.kind == content::HudKind::Slider) {
            EXPECT_LT(e.minValue, e.maxValue) << e.name;
        }
    }
}

// Reference-pixel rect (x0, y0, x1, y1, y up) of a table element on the 1080 x 1920 canvas.
bool TableRect(std::string_view name, float out[4]) {
    for (const content::HudElement& e : content::RaceHudLayout()) {
        if (e.name != name) continue;
        float p[4] = {0, 0, 1080, 1920};
        if (!e.parent.empty() && !TableRect(e.parent.substr(0, e.parent.find('/')), p)) return false;
        const float ax0 = p[0] + e.anchorMin.x * (p[2] - p[0]), ay0 = p[1] + e.anchorMin.y * (p[3] - p[1]);
        const float ax1 = p[0] + e.anchorMax.x * (p[2] - p[0]), ay1 = p[1] + e.anchorMax.y * (p[3] - p[1]);
        const float cx = (ax0 + ax1) / 2 + e.position.x, cy = (ay0 + ay1) / 2 + e.position.y;
        const float sx = (ax1 - ax0) + e.size.x, sy = (ay1 - ay0) + e.size.y;
        out[0] = cx - sx / 2, out[1] = cy - sy / 2, out[2] = cx + sx / 2, out[3] = cy + sy / 2;
        return true;
    }
    return false;
}

const content::HudElement* TableEntry(std::string_view name) {
    for (const content::HudElement& e : content::RaceHudLayout())
        if (e.name == name) return &e;
    return nullptr;
}

TEST(RaceHudLayout, ExplainsItselfAndKeepsTheEffortHandleOffTheSteering) {
    // The effort value rides on the handle, over both of its looks.
    const content::HudElement* effort = TableEntry("T_Effort");
    ASSERT_NE(effort, nullptr);
    EXPECT_EQ(effort->parent, "P_S_Speed/Handle Slide Area/Handle");
    EXPECT_EQ(effort->kind, content::HudKind::Label);
    // The energy bar's icon sits beside it, the distance to go beside the profile's strip.
    ASSERT_NE(TableEntry("EnergyIcon"), nullptr);
    EXPECT_FALSE(TableEntry("EnergyIcon")->sprite.empty());
    float icon[4], bar[4];
    ASSERT_TRUE(TableRect("EnergyIcon", icon));
    ASSERT_TRUE(TableRect("EnergyFrame", bar));
    EXPECT_LE(icon[2], bar[0]);
    EXPECT_LT(std::abs((icon[1] + icon[3]) - (bar[1] + bar[3])) / 2, 1.0f);
    ASSERT_NE(TableEntry("T_DistLeft"), nullptr);
    // The wind dial as the tips describe it: a circle, the player in its middle, and the red sheltered
    // area and wind arrow turning with UI_Wind_ProgressBar.
    for (const char* part : {"WindShelter", "WindArrow"}) {
        const content::HudElement* e = TableEntry(part);
        ASSERT_NE(e, nullptr) << part;
        EXPECT_EQ(e->parent, "WindFrame") << part;
        EXPECT_GT(e->color.r, 0.9f) << part;
        EXPECT_LT(e->color.g, 0.3f) << part;
    }
    ASSERT_NE(TableEntry("WindFrame"), nullptr);
    EXPECT_EQ(TableEntry("WindFrame")->parent, "UI_Wind_ProgressBar");
    EXPECT_EQ(TableEntry("WindCircle")->sprite, "circle");
    float dial[4], player[4];
    ASSERT_TRUE(TableRect("WindDial", dial));
    ASSERT_TRUE(TableRect("WindPlayer", player));
    EXPECT_FLOAT_EQ(dial[0] + dial[2], player[0] + player[2]);
    EXPECT_FLOAT_EQ(dial[1] + dial[3], player[1] + player[3]);
    // The warning: hidden at the start, the tips' advice as its text.
    ASSERT_NE(TableEntry("EnergyOut"), nullptr);
    EXPECT_FALSE(TableEntry("EnergyOut")->active);
    EXPECT_EQ(TableEntry("T_EnergyOut")->textKey, TextLN_Index::TIPS_EFF_ADV);
    // At effort 0 the handle (as long as the slider is thick) is centred on the track's bottom end;
    // it stays above the steering slider.
    float speed[4], turn[4];
    ASSERT_TRUE(TableRect("P_S_Speed", speed));
    ASSERT_TRUE(TableRect("P_S_Turn", turn));
    const float handleBottom = speed[1] - (speed[2] - speed[0]) / 2;
    EXPECT_GT(handleBottom, turn[3] + 20.0f);
}

TEST_F(RaceScenesTest, WindDialsArrowPointsWhereTheWindBlowsAndTheRedAreaLiesUpwind) {
    RaceRoot* rr = LoadRace("Scene2_512512", 1);
    ASSERT_NE(rr, nullptr);
    Transform* bar = rr->UI_Wind_ProgressBar->transform();
    Transform* arrow = bar->Find("WindFrame/WindArrow");
    Transform* shelter = bar->Find("WindFrame/WindShelter");
    ASSERT_TRUE(arrow && shelter);
    struct Case {
        float a;          // signed angle from the wind's direction to the road's, degrees
        Vec2 downwind;    // on screen: up is the rider's way, right its right
    };
    for (const Case& c : {Case{0, {0, 1}}, Case{90, {-1, 0}}, Case{-90, {1, 0}}, Case{180, {0, -1}},
                          Case{45, {-0.7071f, 0.7071f}}}) {
        SCOPED_TRACE("a " + std::to_string(c.a));
        // As the simulation step turns the indicator.
        bar->SetRotation(Quaternion::Euler(0.0f, 180.0f, 157.5f - c.a));
        const Vec3 up = arrow->rotation() * Vec3(0, 1, 0);
        EXPECT_NEAR(up.x, c.downwind.x, 1e-4f);
        EXPECT_NEAR(up.y, c.downwind.y, 1e-4f);
        // The red area and the arrow's tail lie on the side the wind comes from.
        for (Transform* t : {arrow, shelter}) {
            const Vec2 at = TableEntry(t->gameObject()->name)->position;  // from the dial's middle
            const Vec3 d = t->parent()->rotation() * Vec3(at, 0.0f);
            EXPECT_LT(d.x * c.downwind.x + d.y * c.downwind.y, -20.0f) << t->gameObject()->name;
        }
    }
}

TEST_F(RaceScenesTest, SpentEnergyShowsTheAdviceAndFlashesTheBarUntilTheRiderRecovers) {
    RaceRoot* rr = LoadRace("Scene2_512512", 1);
    ASSERT_NE(rr, nullptr);
    auto* hints = rr->gameObject()->GetComponent<RaceHudHints>();
    ASSERT_NE(hints, nullptr);
    ASSERT_TRUE(hints->EnergyOut && hints->EnergyFrame && hints->EnergyIcon && hints->T_Effort);
    EXPECT_EQ(hints->EnergyOut->GetComponentInChildren<Text>(true)->text,
              root_->TL->getTextFor(TextLN_Index::TIPS_EFF_ADV));
    const Color frame = hints->EnergyFrame->color;
    // A new player holds a high effort from the start, as on race 1, until the energy is gone.
    rr->P_S_Speed->SetValue(10.0f);
    std::shared_ptr<Cyclist> player;
    int frames = 0;
    for (; frames < 60 * 60; ++frames) {
        Engine::Frame(1.0 / 60.0);
        if (!player && root_->Cyclists)
            for (const auto& c : root_->Cyclists->C)
                if (c->type_player) player = c;
        if (player && player->state_energy_mmt <= 0.0f) break;
        EXPECT_FALSE(hints->EnergyOut->activeSelf()) << "before the energy ran out, frame " << frames;
    }
    ASSERT_TRUE(player);
    ASSERT_LE(player->state_energy_mmt, 0.0f) << "energy never ran out";
    EXPECT_EQ(rr->T_Speed->text.empty(), false);
    EXPECT_EQ(hints->T_Effort->text, "10.0");
    // Beside the profile: the metres still to ride, rounded up.
    const float left = root_->RaceStartPos + root_->RaceArrivalDistFromStart - player->geo_dist_from_start;
    EXPECT_EQ(hints->T_DistLeft->text, std::to_string(static_cast<int>(std::ceil(left))) + " m");
    // The frame after: the warning is up, the handle red, and the bar's frame and icon turn red and
    // back again.
    bool red = false, usual = false;
    for (int i = 0; i < 30; ++i) {
        Engine::Frame(1.0 / 60.0);
        EXPECT_TRUE(hints->EnergyOut->activeInHierarchy());
        red |= hints->EnergyFrame->color.r > 0.9f && hints->EnergyFrame->color.g < 0.2f;
        usual |= hints->EnergyFrame->color == frame;
    }
    EXPECT_TRUE(red && usual);
    EXPECT_TRUE(rr->P_S_SpeedHandle_Red->activeSelf());
    // Easing off: still shown while the energy is in the red band, gone once it is back to 25.
    rr->P_S_Speed->SetValue(0.0f);
    auto tick = [] {  // three frames make one tick of the step
        for (int i = 0; i < 3; ++i) Engine::Frame(1.0 / 60.0);
    };
    player->fb_energy_mmt = 0.2f;
    tick();
    EXPECT_TRUE(hints->EnergyOut->activeSelf());
    player->fb_energy_mmt = 0.3f;
    tick();
    EXPECT_FALSE(hints->EnergyOut->activeSelf());
    EXPECT_EQ(hints->EnergyFrame->color, frame);
    EXPECT_EQ(hints->T_Effort->text, "0.0");
}

TEST_F(RaceScenesTest, PlayersMarkerIsADownwardArrowInTheTeamColourOverTheHead) {
    for (int colour : {0, 3, 9}) {  // outside 1 to 5 the race gives the nearest team
        SCOPED_TRACE("rider_color " + std::to_string(colour));
        root_->PlayerProfile->rider_color = colour;
        const int team = content::PlayerTeam(colour);
        GameObject* model = Instantiate(Resources::Load(std::string(content::kRiderTemplatePaths[team - 1])));
        model->transform()->SetPosition(Vec3(5, 2, -3));
        model->transform()->SetForward(Vec3(1, 0, 0));
        std::function<Transform*(Transform*)> head = [&](Transform* t) -> Transform* {
            if (t->gameObject()->name.rfind("DEF.Head", 0) == 0) return t;
            for (Transform* c : t->children())
                if (Transform* r = head(c)) return r;
            return nullptr;
        };
        Transform* bone = head(model->transform());
        ASSERT_NE(bone, nullptr);
        // Placed as the peloton places it.
        GameObject* marker = Instantiate(Resources::Load(std::string(content::kPlayerMarkerTemplate)));
        marker->transform()->SetParent(bone, false);
        marker->transform()->localPosition = Vec3(-0.00086f, 0.002f, -0.00014f);
        marker->transform()->localScale = Vec3(0.002f, 0.0025f, 0.01f);
        marker->transform()->localRotation = Quaternion::Euler(42.651f, -90.424f, 0.0f);
        Engine::Frame(1.0 / 60.0);
        const Mesh& mesh = *marker->GetComponent<MeshFilter>()->sharedMesh;
        ASSERT_FALSE(mesh.vertices.empty());
        // In the rider's space: the lowest point is the tip, over the head's middle; it widens upwards.
        const Mat4 toRider =
            model->transform()->worldToLocalMatrix() * marker->transform()->localToWorldMatrix();
        Vec3 tip(0, 1e9f, 0);
        float top = -1e9f, widest = 0, widestAt = 0;
        for (const Vec3& v : mesh.vertices) {
            const Vec3 r = Vec3(toRider * Vec4(v, 1.0f));
            if (r.y < tip.y) tip = r;
            top = std::max(top, r.y);
            if (std::abs(r.x) > widest) widest = std::abs(r.x), widestAt = r.y;
        }
        EXPECT_NEAR(tip.x, 0.0f, 0.01f);
        EXPECT_GT(tip.y, 1.55f);  // above the helmet
        EXPECT_LT(top, 2.0f);
        EXPECT_GT(widest, 0.08f);
        EXPECT_GT(widestAt, tip.y + 0.05f);
        // Seen from behind it faces the camera: the shape lies across the rider's way, not along it.
        float zmin = 1e9f, zmax = -1e9f;
        for (const Vec3& v : mesh.vertices) {
            const float z = Vec3(toRider * Vec4(v, 1.0f)).z;
            zmin = std::min(zmin, z), zmax = std::max(zmax, z);
        }
        EXPECT_LT(zmax - zmin, 0.05f);
        // The front face carries the team's jersey colour.
        const Color jersey = content::TeamLivery(team).jersey;
        auto byte = [](float v) { return static_cast<uint8_t>(v * 255 + 0.5f); };
        const Color32 want{byte(jersey.r), byte(jersey.g), byte(jersey.b), 255};
        EXPECT_NE(std::find(mesh.colors32.begin(), mesh.colors32.end(), want), mesh.colors32.end());
        Destroy(model);
        Engine::Frame(1.0 / 60.0);
    }
}

TEST_F(RaceScenesTest, ProfileMarkerStaysWithinTheBandsHeightAsTheRaceMovesIt) {
    RaceRoot* rr = LoadRace("Scene2_512512", 1);  // a 137 m climb: the marker's placement spans more
    ASSERT_NE(rr, nullptr);
    for (int i = 0; i < 60 * 8; ++i) Engine::Frame(1.0 / 60.0);  // past the start signal
    ASSERT_TRUE(root_->RaceStarted);
    GameObject* marker = rr->RaceProfileMarker.get();
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->transform()->localPosition.y, 10.0f);
    float lo = 1e9f, hi = -1e9f;
    for (const Vec3& v : root_->RoadWP->meshProfile->vertices) lo = std::min(lo, v.y), hi = std::max(hi, v.y);
    const Mesh& bar = *marker->GetComponent<MeshFilter>()->sharedMesh;
    ASSERT_FALSE(bar.vertices.empty());
    const Mat4 toBand =
        marker->transform()->parent()->worldToLocalMatrix() * marker->transform()->localToWorldMatrix();
    float blo = 1e9f, bhi = -1e9f;
    for (const Vec3& v : bar.vertices) {
        const float y = Vec3(toBand * Vec4(v, 1.0f)).y;
        blo = std::min(blo, y), bhi = std::max(bhi, y);
    }
    EXPECT_NEAR(blo, lo - 1.0f, 0.01f);
    EXPECT_NEAR(bhi, hi + 1.0f, 0.01f);

    // The HUD's strip shows the profile: its panel across the strip, the hillside and the band (all
    // inside the strip), and the marker last, over the band's height, where the race has moved it.
    GameObject* hud = FindGameObject(std::string(content::kHudCanvasName));
    ASSERT_NE(hud, nullptr);
    Transform* stripGo = hud->transform()->Find(std::string(content::kProfileStripElement));
    ASSERT_NE(stripGo, nullptr);
    const UIShape& strip = *stripGo->gameObject()->GetComponent<UIShape>();
    const Vec2 size = stripGo->gameObject()->GetComponent<RectTransform>()->rectSize();
    const size_t bandVertices = root_->RoadWP->meshProfile->vertices.size();
    ASSERT_EQ(strip.points.size(), 4 + 2 * bandVertices + 4);  // panel, hillside, band, marker
    EXPECT_EQ(strip.points[2], size);
    for (const Vec2& p : strip.points) {
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, size.x);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, size.y);
    }
    const auto bandColour = Resources::LoadMaterial(std::string(content::kProfileMaterial))->color;
    EXPECT_EQ(strip.colors[4 + bandVertices].a, static_cast<uint8_t>(bandColour.a * 255 + 0.5f));
    const float squeeze =
        root_->RoadWP->GOProfile->transform()->localScale.y / root_->RoadWP->GOProfile->transform()->localScale.x;
    auto markerCentre = [&] {
        const size_t m = strip.points.size() - 4;
        return (strip.points[m] + strip.points[m + 2]) * 0.5f;
    };
    auto expectMarkerWhereTheRaceHasIt = [&] {
        const float x = marker->transform()->localPosition.x;
        EXPECT_NEAR(markerCentre().x, content::kProfileLeftPx + x * content::kProfileUnitPx, 1e-3f);
        const size_t m = strip.points.size() - 4;
        EXPECT_NEAR(strip.points[m].y, content::kProfileFloorPx - content::kProfileUnitPx * squeeze, 1e-3f);
        EXPECT_NEAR(strip.points[m + 2].y,
                    content::kProfileFloorPx + (hi + 1.0f - lo) * content::kProfileUnitPx * squeeze, 1e-3f);
    };
    expectMarkerWhereTheRaceHasIt();
    const float before = markerCentre().x;
    for (int i = 0; i < 60 * 4; ++i) Engine::Frame(1.0 / 60.0);
    EXPECT_GT(markerCentre().x, before);
    expectMarkerWhereTheRaceHasIt();
}

TEST_F(RaceScenesTest, EverySceneReferenceExistsWithItsNameKindAndRange) {
    content::EnableSound(true);
    struct SoundOff {
        ~SoundOff() { content::EnableSound(false); }
    } soundOff;
    for (std::string_view sceneName : content::kRaceSceneNames) {
        SCOPED_TRACE(std::string(sceneName));
        RaceRoot* rr = LoadRace(std::string(sceneName), sceneName == "Scene2_512512" ? 1 : 3);
        ASSERT_NE(rr, nullptr);

        struct Named {
            const GameObject* go;
            const char* name;
            bool inHud;
        };
        const Named refs[] = {
            {rr->Road.get(), "Road", false},
            {rr->Camera.get(), "RaceCamera", false},
            {rr->ArrivalLine.get(), "ArrivalLine", false},
            {rr->T_Speed ? rr->T_Speed->gameObject() : nullptr, "T_Speed", true},
            {rr->T_Pos ? rr->T_Pos->gameObject() : nullptr, "T_Pos", true},
            {rr->T_PosTotal ? rr->T_PosTotal->gameObject() : nullptr, "T_PosTotal", true},
            {rr->T_Debug ? rr->T_Debug->gameObject() : nullptr, "T_Debug", true},
            {rr->T_CountDown ? rr->T_CountDown->gameObject() : nullptr, "T_CountDown", true},
            {rr->T_time ? rr->T_time->gameObject() : nullptr, "T_time", true},
            {rr->P_S_Turn ? rr->P_S_Turn->gameObject() : nullptr, "P_S_Turn", true},
            {rr->P_S_Speed ? rr->P_S_Speed->gameObject() : nullptr, "P_S_Speed", true},
            {rr->P_S_SpeedHandle_Normal.get(), "P_S_SpeedHandle_Normal", true},
            {rr->P_S_SpeedHandle_Red.get(), "P_S_SpeedHandle_Red", true},
            {rr->UI_Energy_ProgressBar ? rr->UI_Energy_ProgressBar->gameObject() : nullptr,
             "UI_Energy_ProgressBar", true},
            {rr->UI_Wind_ProgressBar ? rr->UI_Wind_ProgressBar->gameObject() : nullptr, "UI_Wind_ProgressBar",
             true},
        };
        for (const Named& r : refs) {
            ASSERT_NE(r.go, nullptr) << r.name;
            EXPECT_EQ(r.go->name, r.name);
            EXPECT_EQ(IsBelow(r.go, std::string(content::kHudCanvasName)), r.inHud) << r.name;
            if (r.inHud) {
                EXPECT_NE(r.go->GetComponent<RectTransform>(), nullptr) << r.name;
            }
        }
        GameObject* canvas = FindGameObject(std::string(content::kHudCanvasName));
        ASSERT_NE(canvas, nullptr);
        EXPECT_NE(canvas->GetComponent<Canvas>(), nullptr);
        // Every element of the table, with the widget of its kind.
        std::function<GameObject*(Transform*, std::string_view)> find =
            [&](Transform* t, std::string_view name) -> GameObject* {
            if (t->gameObject()->name == name) return t->gameObject();
            for (Transform* c : t->children())
                if (GameObject* g = find(c, name)) return g;
            return nullptr;
        };
        for (const content::HudElement& e : content::RaceHudLayout()) {
            const GameObject* go = find(canvas->transform(), e.name);
            ASSERT_NE(go, nullptr) << e.name;
            EXPECT_EQ(go->activeSelf(), e.active) << e.name;
            switch (e.kind) {
                case content::HudKind::Label:
                    EXPECT_NE(go->GetComponent<Text>(), nullptr) << e.name;
                    break;
                case content::HudKind::Slider:
                    EXPECT_NE(go->GetComponent<Slider>(), nullptr) << e.name;
                    break;
                case content::HudKind::Drawing:
                    EXPECT_NE(go->GetComponent<UIShape>(), nullptr) << e.name;
                    break;
                default:
                    EXPECT_NE(go->GetComponent<Image>(), nullptr) << e.name;
            }
        }

        // The model's ranges: effort 0..10 (what the computer riders use), steering -1..1 (22.5 deg units).
        EXPECT_EQ(rr->P_S_Speed->minValue, 0.0f);
        EXPECT_EQ(rr->P_S_Speed->maxValue, 10.0f);
        EXPECT_FALSE(rr->P_S_Speed->wholeNumbers);
        EXPECT_EQ(rr->P_S_Turn->minValue, -1.0f);
        EXPECT_EQ(rr->P_S_Turn->maxValue, 1.0f);
        EXPECT_EQ(rr->P_S_Turn->value(), 0.0f);
        ASSERT_TRUE(rr->P_S_Speed->handleRect);
        const GameObject* handle = rr->P_S_Speed->handleRect->gameObject();
        EXPECT_EQ(rr->P_S_SpeedHandle_Normal->transform()->parent(), handle->transform());
        EXPECT_EQ(rr->P_S_SpeedHandle_Red->transform()->parent(), handle->transform());
        EXPECT_TRUE(rr->P_S_SpeedHandle_Normal->activeSelf());
        EXPECT_FALSE(rr->P_S_SpeedHandle_Red->activeSelf());
        for (const Image* bar : {rr->UI_Energy_ProgressBar.get(), rr->UI_Wind_ProgressBar.get()}) {
            EXPECT_EQ(bar->type, Image::Type::Filled);
            EXPECT_EQ(bar->fillAmount, 1.0f);
        }

        const Camera* cam = rr->Camera->GetComponent<Camera>();
        ASSERT_NE(cam, nullptr);
        EXPECT_LT(cam->nearClipPlane, 0.1f);

        // Five distinct sources, one per sound.
        auto audios = FindObjectsOfType<AudioScript>();
        ASSERT_EQ(audios.size(), 1u);
        const AudioScript* a = audios.front();
        std::set<const AudioSource*> sources{a->Nature.get(), a->Breathing.get(), a->Gears.get(),
                                             a->Pedaling.get(), a->Freewheel.get()};
        EXPECT_EQ(sources.size(), 5u);
        for (const AudioSource* s : sources) {
            ASSERT_NE(s, nullptr);
            ASSERT_NE(s->clip, nullptr);
            EXPECT_FALSE(s->clip->samples.empty());
        }
        EXPECT_TRUE(a->Nature->loop);
        EXPECT_FALSE(a->Gears->loop);

        // The road's vertices are world positions: identity transform, the generated edge pairs.
        const Transform* rt = rr->Road->transform();
        EXPECT_EQ(rt->position(), Vector3::zero);
        EXPECT_EQ(rt->rotation(), Quaternion::identity());
        EXPECT_EQ(rt->lossyScale(), Vector3::one);
        const MeshFilter* mf = rr->Road->GetComponent<MeshFilter>();
        ASSERT_NE(mf, nullptr);
        ASSERT_NE(mf->sharedMesh, nullptr);
        const auto expected = content::BuildRoadVertices(std::string(sceneName));
        ASSERT_GT(expected.size(), 4u);
        ASSERT_EQ(mf->sharedMesh->vertices.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(mf->sharedMesh->vertices[i], expected[i]) << i;
    }
}

TEST_F(RaceScenesTest, StartedSceneHandsItsHudToTheRootAndTheStepWritesIt) {
    RaceRoot* rr = LoadRace("Scene2_512512", 1);
    ASSERT_NE(rr, nullptr);
    Engine::Frame(1.0 / 60.0);
    EXPECT_EQ(root_->RaceRoot.get(), rr);
    EXPECT_EQ(root_->Camera.get(), rr->Camera.get());
    EXPECT_EQ(root_->Road.get(), rr->Road.get());
    EXPECT_EQ(root_->T_Speed.get(), rr->T_Speed.get());
    EXPECT_EQ(root_->T_Pos.get(), rr->T_Pos.get());
    EXPECT_EQ(root_->T_PosTotal.get(), rr->T_PosTotal.get());
    EXPECT_EQ(root_->T_Debug.get(), rr->T_Debug.get());
    EXPECT_EQ(root_->P_S_Turn.get(), rr->P_S_Turn.get());
    EXPECT_EQ(root_->P_S_Speed.get(), rr->P_S_Speed.get());
    EXPECT_EQ(root_->P_S_SpeedHandle_normal.get(), rr->P_S_SpeedHandle_Normal.get());
    EXPECT_EQ(root_->P_S_SpeedHandle_Red.get(), rr->P_S_SpeedHandle_Red.get());
    EXPECT_EQ(root_->UI_Energy_ProgressBar.get(), rr->UI_Energy_ProgressBar.get());
    EXPECT_EQ(root_->UI_Wind_ProgressBar.get(), rr->UI_Wind_ProgressBar.get());
    EXPECT_EQ(root_->gameSpeed, 1.0f);
    ASSERT_TRUE(root_->RoadWP);
    ASSERT_TRUE(root_->Audio);

    // Course, finish line, profile and peloton follow within a second.
    for (int i = 0; i < 60; ++i) Engine::Frame(1.0 / 60.0);
    const size_t vertices = rr->Road->GetComponent<MeshFilter>()->sharedMesh->vertices.size();
    EXPECT_EQ(root_->RoadWP->Rwps.size(), vertices / 2);
    EXPECT_NE(rr->ArrivalLine->transform()->position(), Vector3::zero);
    ASSERT_TRUE(rr->RaceProfileMarker);
    ASSERT_TRUE(root_->RoadWP->GOProfile);
    EXPECT_EQ(root_->RoadWP->GOProfile->transform()->parent(), rr->Camera->transform());
    ASSERT_TRUE(root_->Cyclists);
    EXPECT_TRUE(root_->Cyclists->C_ready);
    EXPECT_EQ(root_->Cyclists->C.size(), 70u);
    EXPECT_EQ(rr->T_PosTotal->text, "/70");
    EXPECT_FALSE(rr->T_Speed->text.empty());
    EXPECT_FALSE(rr->T_Debug->text.empty());
    EXPECT_TRUE(root_->Audio->Nature->isPlaying());
}

// In a drawn scene everything static around the road is one mesh in stretches that tile its
// triangles in order, each holding its own vertices within its bounds; the finish (line, arch and the
// four barriers the course places) is one mesh too.
TEST_F(RaceScenesTest, DrawnSceneIsOneLandscapeInStretchesAndOneFinish) {
    RaceRoot* rr = LoadDrawnRace("Scene2_512512", 1);
    ASSERT_NE(rr, nullptr);
    for (int i = 0; i < 60; ++i) Engine::Frame(1.0 / 60.0);

    std::vector<const MeshRenderer*> drawn;
    for (const MeshRenderer* r : FindObjectsOfType<MeshRenderer>())
        if (r->enabledRender && r->gameObject()->activeInHierarchy() && r->gameObject()->name == "Landscape")
            drawn.push_back(r);
    ASSERT_EQ(drawn.size(), 1u);
    const Mesh& land = *drawn[0]->GetComponent<MeshFilter>()->sharedMesh;
    ASSERT_EQ(land.submeshes.size(), 1u);
    const std::vector<int>& tris = land.submeshes[0];
    EXPECT_GT(land.chunks.size(), 40u);
    int next = 0;
    for (const Mesh::Chunk& c : land.chunks) {
        ASSERT_EQ(c.firstIndex, next);
        next += c.indexCount;
        for (int i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) {
            const Vec3 v = land.vertices[tris[i]];
            ASSERT_TRUE(glm::all(glm::greaterThanEqual(v, c.boundsMin)) && glm::all(glm::lessThanEqual(v, c.boundsMax)))
                << "index " << i;
        }
    }
    EXPECT_EQ(next, static_cast<int>(tris.size()));
    const MeshRenderer* road = rr->Road->GetComponent<MeshRenderer>();
    EXPECT_TRUE(road == nullptr || !road->enabledRender);

    // The finish line's mesh holds the four barriers where the course put them.
    std::vector<Vec3> barriers;
    for (Transform* t : FindObjectsOfType<Transform>())
        if (t->gameObject()->name == "ArrivalBarriere(Clone)") {
            barriers.push_back(t->position());
            EXPECT_EQ(t->gameObject()->GetComponentInChildren<MeshRenderer>(), nullptr);
        }
    ASSERT_EQ(barriers.size(), 4u);
    const Mesh& finish = *rr->ArrivalLine->GetComponent<MeshFilter>()->sharedMesh;
    const Mat4 toWorld = rr->ArrivalLine->transform()->localToWorldMatrix();
    // Each barrier's two red boards (24 vertices each), 2.45 m either side of its place.
    auto board = [&](size_t i) {
        const Color32 c = finish.colors32[i];
        return c.r == 210 && c.g == 30 && c.b == 40;
    };
    int boards = 0;
    for (size_t i = 0; i < finish.vertices.size(); ++i) boards += board(i);
    EXPECT_EQ(boards, 4 * 48);
    for (const Vec3& b : barriers) {
        int near = 0;
        for (size_t i = 0; i < finish.vertices.size(); ++i)
            if (board(i) && glm::distance(Vec3(toWorld * Vec4(finish.vertices[i], 1.0f)), b) < 3.6f) ++near;
        EXPECT_GE(near, 48) << b.x << "," << b.z;
    }
}

// A landscape piece that gives way to a coarser one from a distance on shares its bounds with it, so
// exactly one of the two shows; and a tile of terrain seen from afar has the same outline as seen from
// close by (one may cut an edge in two where the other does not, on the same line), so that whichever
// level each of two neighbouring tiles shows, they meet without a gap.
TEST_F(RaceScenesTest, LandscapeLevelsOfAPlaceShareBoundsAndTheTerrainTheirOutline) {
    ASSERT_NE(LoadDrawnRace("Scene2_512512", 1), nullptr);
    const Mesh* land = LandscapeMesh();
    ASSERT_NE(land, nullptr);
    const std::vector<Mesh::Chunk>& chunks = land->chunks;

    // Levels: (near, far) by the distance where one gives way, each pair with the same bounds.
    std::map<float, std::vector<std::pair<size_t, size_t>>> levels;
    for (size_t f = 0; f < chunks.size(); ++f) {
        if (chunks[f].fromM <= 0.0f) continue;
        int twins = 0;
        for (size_t n = 0; n < chunks.size(); ++n)
            if (chunks[n].toM == chunks[f].fromM && chunks[n].boundsMin == chunks[f].boundsMin &&
                chunks[n].boundsMax == chunks[f].boundsMax) {
                ++twins;
                levels[chunks[f].fromM].push_back({n, f});
            }
        EXPECT_EQ(twins, 1) << "piece " << f << " shown from " << chunks[f].fromM << " m";
    }
    ASSERT_FALSE(levels.empty());

    auto distanceToSegment = [](Vec3 p, Vec3 a, Vec3 b) {
        const Vec3 ab = b - a;
        const float t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-12f), 0.0f, 1.0f);
        return glm::length(p - (a + ab * t));
    };
    // The edges that only one triangle of a piece has, by position (a tree is closed and has none),
    // less the seams inside it where a coarse cell's edge meets the two halves of a fine one's.
    using Edge = std::pair<Vec3, Vec3>;
    auto outline = [&](const Mesh::Chunk& c) {
        auto key = [](Vec3 v) { return std::make_tuple(v.x, v.y, v.z); };
        std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>,
                 std::pair<int, Edge>>
            seen;
        const std::vector<int>& tris = land->submeshes[0];
        for (int i = c.firstIndex; i < c.firstIndex + c.indexCount; i += 3)
            for (int k = 0; k < 3; ++k) {
                Vec3 a = land->vertices[tris[i + k]], b = land->vertices[tris[i + (k + 1) % 3]];
                if (key(b) < key(a)) std::swap(a, b);
                auto& e = seen[{key(a), key(b)}];
                ++e.first;
                e.second = {a, b};
            }
        std::vector<Edge> once;
        for (const auto& [k, e] : seen)
            if (e.first == 1) once.push_back(e.second);
        std::vector<bool> seam(once.size(), false);
        auto joins = [](const Edge& e, Vec3 p, Vec3 q) {
            return (e.first == p && e.second == q) || (e.first == q && e.second == p);
        };
        for (size_t i = 0; i < once.size(); ++i)
            for (size_t j = 0; j < once.size(); ++j) {
                if (j == i) continue;
                const auto [a, b] = once[i];
                const Vec3 m = once[j].first == a ? once[j].second : once[j].second == a ? once[j].first : a;
                if (m == a || distanceToSegment(m, a, b) > 1e-3f) continue;
                for (size_t k = 0; k < once.size(); ++k)
                    if (joins(once[k], m, b)) seam[i] = seam[j] = seam[k] = true;
            }
        std::vector<Edge> out;
        for (size_t i = 0; i < once.size(); ++i)
            if (!seam[i]) out.push_back(once[i]);
        return out;
    };
    // Every corner of one outline lies on the other.
    auto onOutline = [&](const std::vector<Edge>& from, const std::vector<Edge>& to) {
        for (const Edge& e : from)
            for (Vec3 p : {e.first, e.second}) {
                float best = 1e9f;
                for (const Edge& f : to) best = std::min(best, distanceToSegment(p, f.first, f.second));
                if (best > 1e-3f) return false;
            }
        return true;
    };
    // The terrain's tiles are the most numerous pieces in two levels.
    const auto& tiles = std::max_element(levels.begin(), levels.end(), [](const auto& a, const auto& b) {
                            return a.second.size() < b.second.size();
                        })->second;
    EXPECT_GT(tiles.size(), 100u);
    int checked = 0;
    for (const auto& [n, f] : tiles) {
        const std::vector<Edge> nearOutline = outline(chunks[n]), farOutline = outline(chunks[f]);
        if (nearOutline.empty() || farOutline.empty()) continue;
        EXPECT_TRUE(onOutline(nearOutline, farOutline))
            << "tile " << n << ": a corner seen from close by is off the outline seen from afar";
        EXPECT_TRUE(onOutline(farOutline, nearOutline))
            << "tile " << f << ": a corner seen from afar is off the outline seen from close by";
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// From each place along the road the landscape leaves out what the ground hides from all of it: a
// piece left out from a place is behind the terrain on every ray from a camera there to its corners,
// and the pieces under the camera always show. Some are left out, or the places would be for nothing.
TEST_F(RaceScenesTest, LandscapeLeavesOutFromEachPlaceOnlyWhatTheGroundHides) {
    RaceRoot* rr = LoadDrawnRace("Scene2_512512", 1);
    ASSERT_NE(rr, nullptr);
    const Mesh* land = LandscapeMesh();
    ASSERT_NE(land, nullptr);
    const std::vector<Vec3>& edges = rr->Road->GetComponent<MeshFilter>()->sharedMesh->vertices;
    ASSERT_EQ(land->viewCells.size(), edges.size() / 2 - 1);  // one a gap between sections
    std::vector<int> sides;
    for (const auto& h : content::BuildRoadHints("Scene2_512512")) sides.push_back(h.mountainSide);
    const content::TerrainField field = content::BuildTerrainField(edges, sides);
    auto ground = [&](float x, float z) {
        const float u = (x - field.originX) / field.cell, v = (z - field.originZ) / field.cell;
        const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
        if (i < 0 || j < 0 || i + 1 >= field.nx || j + 1 >= field.nz) return -1e9f;
        auto h = [&](int a, int b) { return field.Has(a, b) ? field.height[b * field.nx + a] : -1e9f; };
        const float fu = u - i, fv = v - j;
        return (h(i, j) * (1 - fu) + h(i + 1, j) * fu) * (1 - fv) + (h(i, j + 1) * (1 - fu) + h(i + 1, j + 1) * fu) * fv;
    };
    // Whether the ground covers the way from `eye` to `p` (the last metres, on the piece, aside).
    auto behindGround = [&](Vec3 eye, Vec3 p) {
        const float length = glm::distance(eye, p);
        for (float t = 1.0f; t < length - 3.0f; t += 1.0f) {
            const Vec3 q = eye + (p - eye) * (t / length);
            if (q.y < ground(q.x, q.z)) return true;
        }
        return false;
    };
    const size_t words = (land->chunks.size() + 31) / 32;
    size_t leftOut = 0, checked = 0;
    for (size_t v = 0; v < land->viewCells.size(); v += 61) {
        const Mesh::ViewCell& cell = land->viewCells[v];
        ASSERT_LE(cell.firstWord + words, land->visibleChunks.size());
        const uint32_t* seen = land->visibleChunks.data() + cell.firstWord;
        Vec2 middle(0.0f);
        for (Vec2 c : cell.corners) middle += c * 0.25f;
        std::vector<Vec3> eyes;  // a rider's camera over the middle and towards each corner
        for (int k = -1; k < 4; ++k) {
            const Vec2 at = k < 0 ? middle : glm::mix(middle, cell.corners[k], 0.9f);
            eyes.push_back({at.x, cell.topY - 1.5f, at.y});
        }
        for (size_t c = 0; c < land->chunks.size(); ++c) {
            const Mesh::Chunk& ch = land->chunks[c];
            if (seen[c / 32] >> (c % 32) & 1u) continue;
            ++leftOut;
            EXPECT_FALSE(middle.x >= ch.boundsMin.x && middle.x <= ch.boundsMax.x && middle.y >= ch.boundsMin.z &&
                         middle.y <= ch.boundsMax.z)
                << "piece " << c << " under place " << v;
            for (int i = ch.firstIndex; i < ch.firstIndex + ch.indexCount; i += 7) {
                const Vec3 p = land->vertices[land->submeshes[0][i]];
                for (const Vec3& eye : eyes) {
                    if (glm::distance(eye, p) > content::kFogEndM) continue;
                    ++checked;
                    ASSERT_TRUE(behindGround(eye, p)) << "piece " << c << " from place " << v << " at " << eye.x
                                                      << "," << eye.y << "," << eye.z << " to " << p.x << "," << p.y
                                                      << "," << p.z;
                }
            }
        }
    }
    EXPECT_GT(leftOut, 0u);
    EXPECT_GT(checked, 1000u);
}

TEST_F(RaceScenesTest, RiderTemplatesCarryBikeModelAnimatorAndHeadBone) {
    for (std::string_view path : content::kRiderTemplatePaths) {
        SCOPED_TRACE(std::string(path));
        const Template* tpl = Resources::Load(std::string(path));
        ASSERT_NE(tpl, nullptr);
        GameObject* go = Instantiate(tpl);
        const BikeModel* bm = go->GetComponent<BikeModel>();
        ASSERT_NE(bm, nullptr);
        // The parts are objects of the model that its mesh's pieces follow.
        auto* drawn = go->GetComponentInChildren<SkinnedMeshRenderer>();
        ASSERT_NE(drawn, nullptr);
        for (const GameObject* part : {bm->Front.get(), bm->Wheel_F.get(), bm->Wheel_R.get()}) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->transform()->root(), go->transform());
            bool isBone = false;
            for (const auto& bone : drawn->bones) isBone |= bone.get() == part->transform();
            EXPECT_TRUE(isBone) << part->name;
        }
        EXPECT_NE(go->GetComponentInChildren<Animator>(), nullptr);
        // The peloton's search: depth first, first eight characters "DEF.Head".
        std::function<Transform*(Transform*)> head = [&](Transform* t) -> Transform* {
            const std::string& n = t->gameObject()->name;
            if (n.size() > 7 && n.compare(0, 8, "DEF.Head") == 0) return t;
            for (Transform* c : t->children())
                if (Transform* r = head(c)) return r;
            return nullptr;
        };
        Transform* bone = head(go->transform());
        ASSERT_NE(bone, nullptr);
        // The marker's placement under the bone lands it a little above the head.
        const Vec3 marker = bone->TransformPoint(Vec3(-0.00086f, 0.002f, -0.00014f));
        EXPECT_GT(marker.y, bone->position().y + 0.1f);
        EXPECT_LT(marker.y, 2.5f);
    }
    // The finish barrier has no renderer of its own: the finish line draws it (see above).
    for (std::string_view path : {content::kPlayerMarkerTemplate, content::kProfileMarkerTemplate}) {
        const Template* tpl = Resources::Load(std::string(path));
        ASSERT_NE(tpl, nullptr) << path;
        GameObject* go = Instantiate(tpl);
        EXPECT_NE(go->GetComponentInChildren<MeshRenderer>(), nullptr) << path;
    }
    EXPECT_NE(Resources::Load(std::string(content::kArrivalBarrierTemplate)), nullptr);
    EXPECT_NE(Resources::LoadMaterial(std::string(content::kProfileMaterial)), nullptr);
}

}  // namespace
