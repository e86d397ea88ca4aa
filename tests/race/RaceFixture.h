// Test fixture for the race and the course: a game root, stand-in race templates, a road object with
// a mesh, a (dormant) race controller with HUD objects and sounds, and helpers that build courses and
// riders by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/io/Application.h"
#include "platform/services/Audio.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"
#include "presentation/AudioScript.h"
#include "presentation/BikeModel.h"
#include "race/Cyclists.h"
#include "road/roadWP.h"
#include "server/KZRAPI.h"

namespace racetest {

using eng::GameObject;
using eng::Vec3;

inline constexpr float kHalfRoadM = 2.0f;

// Road vertices from centre points: left edge then right edge of each cross-section (right as seen
// riding towards the next centre).
inline std::vector<Vec3> RoadFromCentres(const std::vector<Vec3>& centres) {
    std::vector<Vec3> v;
    for (size_t k = 0; k < centres.size(); ++k) {
        const Vec3 a = centres[k == 0 ? 0 : k - 1], b = centres[k == 0 ? (centres.size() > 1 ? 1 : 0) : k];
        Vec3 fwd = eng::Vector3::Normalize(Vec3(b.x - a.x, 0.0f, b.z - a.z));
        if (fwd == eng::Vector3::zero) fwd = eng::Vector3::forward;
        const Vec3 right(fwd.z, 0.0f, -fwd.x);
        v.push_back(centres[k] - right * kHalfRoadM);
        v.push_back(centres[k] + right * kHalfRoadM);
    }
    return v;
}

// A straight road along +z: `sections` cross-sections `spacing` metres apart, rising `gradePct`.
inline std::vector<Vec3> StraightRoad(int sections, float spacing = 1.0f, float gradePct = 0.0f) {
    std::vector<Vec3> c;
    for (int k = 0; k < sections; ++k) c.push_back(Vec3(0.0f, k * spacing * gradePct / 100.0f, k * spacing));
    return RoadFromCentres(c);
}

// A straight of `straight` sections along +z, then sections turning right by `bendDeg` each.
inline std::vector<Vec3> BendRoad(int straight, int bendSections, float bendDeg, float spacing = 1.0f) {
    std::vector<Vec3> c;
    Vec3 p(0.0f);
    float heading = 0.0f;
    for (int k = 0; k < straight + bendSections; ++k) {
        c.push_back(p);
        if (k >= straight - 1) heading += bendDeg;
        p += Vec3(std::sin(heading * eng::Mathf::Deg2Rad), 0.0f, std::cos(heading * eng::Mathf::Deg2Rad)) *
             spacing;
    }
    return RoadFromCentres(c);
}

class RaceFixture : public ::testing::Test {
protected:
    static constexpr const char* kRiderTemplate = "Baked/LP_Bike_Team1";

    void SetUp() override {
        eng::Engine::Reset();
        GameRoot::ResetStaticsForTests();
        eng::Engine::SetDeterministic(true);
        eng::Log::SetQuiet(true);
        eng::Log::StartCapture();
        eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English);
        eng::Application::SetPersistentDataPath(::testing::TempDir() + "racesim_" +
                                                std::to_string(::getpid()));
        eng::Random::InitState(1);
        RegisterStandIns();
        eng::SceneManager::RegisterScene("RaceTest", [] {});
        eng::SceneManager::LoadSceneImmediate("RaceTest");
        root = GameRoot::Instance();
        root->KzrApi->enabled = false;  // no server in these tests
        MakeSceneObjects();
    }

    void TearDown() override {
        eng::Log::StopCapture();
        eng::Log::SetQuiet(false);
        eng::Application::ClearLanguageOverride();
        eng::Engine::Reset();
        GameRoot::ResetStaticsForTests();
    }

    // Stand-ins for the race's resources: a rider with its head bone and animator, and empty markers.
    static void RegisterStandIns() {
        for (int team = 1; team <= 5; ++team)
            eng::Resources::RegisterTemplate(
                "Baked/LP_Bike_Team" + std::to_string(team), [team](GameObject& go) {
                    go.AddComponent<BikeModel>();
                    GameObject* armature = GameObject::Create("Armature");
                    armature->transform()->SetParent(go.transform(), false);
                    GameObject* head = GameObject::Create("DEF.Head_" + std::to_string(team));
                    head->transform()->SetParent(armature->transform(), false);
                    head->transform()->localPosition = Vec3(0.0f, 1.6f, 0.0f);
                    armature->AddComponent<eng::Animator>();
                });
        for (const char* path : {"PlayerMarkerArrow", "ArrivalBarriere", "RaceProfilePosition"})
            eng::Resources::RegisterTemplate(path, [](GameObject&) {});
        auto m = std::make_shared<eng::Material>();
        m->name = "UIProfile";
        eng::Resources::RegisterMaterial("UIProfile", m);
    }

    // What the race scene provides: camera, finish line, the dormant controller, HUD and sounds.
    void MakeSceneObjects() {
        camera = GameObject::Create("RaceCamera");
        camera->AddComponent<eng::Camera>();
        root->Camera = camera;
        arrivalLine = GameObject::Create("ArrivalLine");
        GameObject* controller = GameObject::Create("RaceRoot");
        race = controller->AddComponent<RaceRoot>();
        race->enabled = false;  // its start-up would start a course of its own
        race->ArrivalLine = arrivalLine;
        root->RaceRoot = race;

        auto text = [](const char* name) { return GameObject::Create(name)->AddComponent<eng::Text>(); };
        root->T_Speed = text("T_Speed");
        root->T_Pos = text("T_Pos");
        root->T_PosTotal = text("T_PosTotal");
        root->T_Debug = text("T_Debug");
        auto slider = [](const char* name, float lo, float hi, float value) {
            auto* s = GameObject::Create(name)->AddComponent<eng::Slider>();
            s->minValue = lo;
            s->maxValue = hi;
            s->SetValueWithoutNotify(value);
            return s;
        };
        root->P_S_Speed = slider("P_S_Speed", 0.0f, 10.0f, 5.0f);
        root->P_S_Turn = slider("P_S_Turn", -1.0f, 1.0f, 0.0f);
        root->P_S_SpeedHandle_normal = GameObject::Create("Handle");
        root->P_S_SpeedHandle_Red = GameObject::Create("HandleRed");
        root->UI_Energy_ProgressBar = GameObject::Create("Energy")->AddComponent<eng::Image>();
        root->UI_Wind_ProgressBar = GameObject::Create("Wind")->AddComponent<eng::Image>();

        GameObject* sounds = GameObject::Create("Audio");
        audio = sounds->AddComponent<AudioScript>();
        audio->Nature = sounds->AddComponent<eng::AudioSource>();
        audio->Breathing = GameObject::Create("Breathing")->AddComponent<eng::AudioSource>();
        audio->Gears = GameObject::Create("Gears")->AddComponent<eng::AudioSource>();
        audio->Pedaling = GameObject::Create("Pedaling")->AddComponent<eng::AudioSource>();
        audio->Freewheel = GameObject::Create("Freewheel")->AddComponent<eng::AudioSource>();
        root->Audio = audio;
    }

    void SetRace(float start, float dist, bool reverse = false, int difficulty = 0) {
        root->RaceStartPos = start;
        root->RaceArrivalDistFromStart = dist;
        root->RaceReverse = reverse;
        root->RaceDifficulty = difficulty;
    }

    // The course from `vertices`, built directly (no start-up, no peloton).
    roadWP* BuildCourse(const std::vector<Vec3>& vertices) {
        road = root->gameObject()->AddComponent<roadWP>();
        root->RoadWP = road;
        road->BuildCourse(vertices);
        return road;
    }

    // The race scene's path: a road object with the mesh, initRace, and the frame that runs the
    // course builder's start-up (which creates the peloton's first row and the profile).
    void StartRaceScene(const std::vector<Vec3>& vertices) {
        GameObject* roadObject = GameObject::Create("Road");
        auto mesh = std::make_shared<eng::Mesh>();
        mesh->vertices = vertices;
        roadObject->AddComponent<eng::MeshFilter>()->sharedMesh = mesh;
        root->Road = roadObject;
        root->initRace();
        road = root->RoadWP.get();
        eng::Engine::Frame(0.0);
    }

    // An empty peloton component; riders are added by hand or by the grid.
    Cyclists* AddPeloton() {
        peloton = root->gameObject()->AddComponent<Cyclists>();
        root->Cyclists = peloton;
        return peloton;
    }

    // All ten grid rows, as the fixed ticks would create them.
    void FillGrid() {
        if (!peloton) AddPeloton();
        peloton->initCyclists();
        while (!peloton->C_ready) peloton->keepAddingCyclists();
    }

    // Puts a rider `dist` metres along the course at lateral offset `cDec`, as the move would.
    void Place(Cyclist& r, float dist, float cDec) {
        const std::vector<WPc>& W = road->Rwps;
        int i = 0;
        while (i + 2 < static_cast<int>(W.size()) && W[i + 1].distFromStart <= dist) ++i;
        r.geo_current_WP = i;
        r.geo_dist_in_WP = dist - W[i].distFromStart;
        r.geo_dist_from_start = dist;
        r.geo_cDec = cDec;
        r.geo_pos = W[i].wp + W[i].rfwd * r.geo_dist_in_WP + W[i].rRight * cDec;
        r.geo_fwd = W[i].rfwd;
        if (r.Model) {
            r.Model->transform()->SetPosition(r.geo_pos + Vec3(0.0f, 0.07f, 0.0f));
            r.Model->transform()->SetRotation(eng::Quaternion::LookRotation(r.geo_fwd, W[i].rUp));
        }
    }

    // A hand-made computer rider (pro statistics) with a stand-in model, appended to C.
    Cyclist& AddRider(float dist, float cDec, bool player = false) {
        if (!peloton) AddPeloton();
        auto r = std::make_shared<Cyclist>();
        r->gID = static_cast<int>(peloton->C.size() + peloton->Arrived_C.size());
        r->type_cpu = !player;
        r->type_player = player;
        r->Model = eng::Instantiate(eng::Resources::Load(kRiderTemplate));
        r->anim = r->Model->GetComponentInChildren<eng::Animator>();
        peloton->C.push_back(r);
        Place(*r, dist, cDec);
        return *r;
    }

    // Sets every segment's wind force (the drawn wind is random).
    void SetWind(float windStr) {
        for (WPc& w : road->Rwps) w.windStr = windStr;
    }

    GameRoot* root = nullptr;
    RaceRoot* race = nullptr;
    roadWP* road = nullptr;
    Cyclists* peloton = nullptr;
    AudioScript* audio = nullptr;
    GameObject* camera = nullptr;
    GameObject* arrivalLine = nullptr;
};

}  // namespace racetest
