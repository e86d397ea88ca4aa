// Race scenes and resources: the HUD table, every object the race controller and the simulation step
// refer to, the road mesh, the sound object, the templates the peloton and the course load.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "content/RaceScenes.h"
#include "content/RaceTemplates.h"
#include "content/Sounds.h"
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
    static bool IsBelow(const GameObject* go, const std::string& ancestor) {
        for (Transform* t = go->transform()->parent(); t; t = t->parent())
            if (t->gameObject()->name == ancestor) return true;
        return false;
    }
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

        // The road's vertices are world positions: identity transform, the generated edge pairs, a strip.
        const Transform* rt = rr->Road->transform();
        EXPECT_EQ(rt->position(), Vector3::zero);
        EXPECT_EQ(rt->rotation(), Quaternion::identity());
        EXPECT_EQ(rt->lossyScale(), Vector3::one);
        const MeshFilter* mf = rr->Road->GetComponent<MeshFilter>();
        ASSERT_NE(mf, nullptr);
        ASSERT_NE(mf->sharedMesh, nullptr);
        EXPECT_NE(rr->Road->GetComponent<MeshRenderer>(), nullptr);
        const auto expected = content::BuildRoadVertices(std::string(sceneName));
        ASSERT_GT(expected.size(), 4u);
        ASSERT_EQ(mf->sharedMesh->vertices.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(mf->sharedMesh->vertices[i], expected[i]) << i;
        const std::vector<int> tris = mf->sharedMesh->triangles();
        EXPECT_EQ(tris.size(), (expected.size() / 2 - 1) * 6);
        for (int i : tris) ASSERT_TRUE(i >= 0 && static_cast<size_t>(i) < expected.size());
        // Front faces up: the road is seen from above.
        ASSERT_FALSE(mf->sharedMesh->normals.empty());
        EXPECT_GT(mf->sharedMesh->normals[0].y, 0.9f);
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

TEST_F(RaceScenesTest, RiderTemplatesCarryBikeModelAnimatorAndHeadBone) {
    for (std::string_view path : content::kRiderTemplatePaths) {
        SCOPED_TRACE(std::string(path));
        const Template* tpl = Resources::Load(std::string(path));
        ASSERT_NE(tpl, nullptr);
        GameObject* go = Instantiate(tpl);
        const BikeModel* bm = go->GetComponent<BikeModel>();
        ASSERT_NE(bm, nullptr);
        for (const GameObject* part : {bm->Front.get(), bm->Wheel_F.get(), bm->Wheel_R.get()}) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->transform()->root(), go->transform());
            EXPECT_NE(part->GetComponent<MeshFilter>(), nullptr);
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
    for (std::string_view path : {content::kPlayerMarkerTemplate, content::kArrivalBarrierTemplate,
                                  content::kProfileMarkerTemplate}) {
        const Template* tpl = Resources::Load(std::string(path));
        ASSERT_NE(tpl, nullptr) << path;
        GameObject* go = Instantiate(tpl);
        EXPECT_NE(go->GetComponentInChildren<MeshRenderer>(), nullptr) << path;
    }
    EXPECT_NE(Resources::LoadMaterial(std::string(content::kProfileMaterial)), nullptr);
}

}  // namespace
