// The race camera, its fading of riders it would look out from, and the two scenery movers: the follow
// smoothing by its formula, the start once the player's rider exists, and the wrap-arounds at the end of
// the road.
#include <gtest/gtest.h>

#include <unistd.h>

#include "flow/GameRoot.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "race/Cyclists.h"
#include "road/BikeAutoRun.h"
#include "road/CamScript.h"
#include "road/NearRiderFade.h"
#include "content/MeshKit.h"
#include "road/camFollowRoad.h"

using namespace eng;

namespace {

class CamTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
        Application::SetPersistentDataPath(::testing::TempDir() + "cam_" + std::to_string(::getpid()));
        Log::SetQuiet(true);
        SceneManager::RegisterScene("Scene", [] {});
        SceneManager::LoadSceneImmediate("Scene");
        root = GameRoot::Instance();
    }
    void TearDown() override {
        Engine::Reset();
        GameRoot::ResetStaticsForTests();
        Log::SetQuiet(false);
    }
    GameObject* Road(std::vector<Vec3> vertices) {
        GameObject* go = GameObject::Create("Road");
        auto mesh = std::make_shared<Mesh>();
        mesh->vertices = std::move(vertices);
        go->AddComponent<MeshFilter>()->sharedMesh = mesh;
        return go;
    }
    static void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
    }
    GameRoot* root = nullptr;
};

TEST_F(CamTest, RaceCameraWaitsForThePlayersRiderThenClosesTheSameShareEveryTick) {
    GameObject* camGo = GameObject::Create("Camera");
    auto* cam = camGo->AddComponent<CamScript>();
    camGo->transform()->localPosition = {0, 10, -20};

    // No peloton, then a peloton without the player: nothing moves.
    cam->FixedUpdate();
    auto* peloton = root->gameObject()->AddComponent<Cyclists>();
    root->Cyclists = peloton;
    auto cpu = std::make_shared<Cyclist>();
    cpu->Model = GameObject::Create("cpu");
    peloton->C.push_back(cpu);
    cam->FixedUpdate();
    ExpectNear(camGo->transform()->position(), {0, 10, -20});
    EXPECT_FALSE(cam->PlayerEntity);

    auto player = std::make_shared<Cyclist>();
    player->type_player = true;
    GameObject* model = GameObject::Create("player");
    model->transform()->localPosition = {3, 0, 5};
    model->transform()->SetForward({1, 0, 0});
    player->Model = model;
    peloton->C.push_back(player);

    // Target: 1.5 m above and 1 m behind the rider. With T = dt = 0.05 s, from rest, the smoothing
    // leaves (1 + x) e = 3 / 6.8 of the distance (x = 2, e = 1 / 6.8): it closes about 56 %.
    const Vec3 target = Vec3(3, 0, 5) + Vec3(0, 1.5f, 0) - Vec3(1, 0, 0);
    const float keep = 3.0f / 6.8f;
    Vec3 before = camGo->transform()->position();
    cam->FixedUpdate();
    EXPECT_EQ(cam->PlayerEntity.get(), model);
    ExpectNear(camGo->transform()->position(), target + (before - target) * keep, 1e-3f);
    // The velocity starts from zero each tick, so the next tick keeps the same share again.
    before = camGo->transform()->position();
    cam->FixedUpdate();
    ExpectNear(camGo->transform()->position(), target + (before - target) * keep, 1e-3f);
    // Settled, it looks 1.25 m ahead of the rider.
    for (int i = 0; i < 60; ++i) cam->FixedUpdate();
    ExpectNear(camGo->transform()->position(), target, 1e-3f);
    Vec3 look = Vector3::Normalize(Vec3(3, 0, 5) + Vec3(1.25f, 0, 0) - target);
    ExpectNear(camGo->transform()->forward(), look, 1e-3f);
}

TEST_F(CamTest, RidersAtTheCameraFadeOutAndComeBackWholeThePlayerNever) {
    GameObject* camGo = GameObject::Create("Camera");
    camGo->AddComponent<NearRiderFade>();
    camGo->transform()->localPosition = {0, 1.5f, -1};  // where the chase camera settles
    auto* peloton = root->gameObject()->AddComponent<Cyclists>();
    root->Cyclists = peloton;
    auto rider = [&](bool player, Vec3 at) {
        auto c = std::make_shared<Cyclist>();
        c->type_player = player;
        c->Model = GameObject::Create(player ? "player" : "cpu");
        c->Model->transform()->localPosition = at;
        // Two renderers deep in the model, as a rider's body and bike are.
        for (const char* part : {"Body", "Bike"})
            content::AddChild(*content::AddChild(*c->Model, "Armature"), part)->AddComponent<MeshRenderer>();
        peloton->C.push_back(c);
        return c;
    };
    auto opacities = [](const Cyclist& c) {
        std::vector<float> out;
        for (const Renderer* r : c.Model->GetComponentsInChildren<Renderer>(true)) out.push_back(r->opacity);
        return out;
    };
    auto player = rider(true, {0, 0, 0});
    auto behind = rider(false, {0.1f, 0, -1.1f});  // the camera is inside its trunk
    auto beside = rider(false, {0.5f, 0, -0.6f});  // its shoulder brushes the camera
    auto ahead = rider(false, {0, 0, 1.2f});       // the wheel in front, in full view
    auto alongside = rider(false, {0.7f, 0, 0});   // in the next lane, level with the player
    camGo->GetComponent<NearRiderFade>()->LateUpdate();
    EXPECT_EQ(opacities(*player), (std::vector<float>{1, 1}));
    EXPECT_EQ(opacities(*behind), (std::vector<float>{0, 0}));
    const std::vector<float> part = opacities(*beside);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_GT(part[0], 0.0f);
    EXPECT_LT(part[0], 1.0f);
    EXPECT_EQ(part[1], part[0]);
    EXPECT_EQ(opacities(*ahead), (std::vector<float>{1, 1}));
    EXPECT_EQ(opacities(*alongside), (std::vector<float>{1, 1}));

    // Once the riders have moved on they are drawn whole again, arrived ones as well.
    behind->Model->transform()->localPosition = {0, 0, -8};
    peloton->Arrived_C.push_back(beside);
    std::erase(peloton->C, beside);
    beside->Model->transform()->localPosition = {0.5f, 0, 3};
    camGo->GetComponent<NearRiderFade>()->LateUpdate();
    EXPECT_EQ(opacities(*behind), (std::vector<float>{1, 1}));
    EXPECT_EQ(opacities(*beside), (std::vector<float>{1, 1}));
}

TEST_F(CamTest, SceneryCameraStepsOneSectionAFrameAndWrapsToTheFirstVertex) {
    GameObject* road = Road({{0, 0, 0}, {4, 0, 0}, {0, 0, 2}, {4, 0, 2}, {1, 0, 6}, {5, 0, 6}});
    GameObject* camGo = GameObject::Create("MenuCam");
    auto* cam = camGo->AddComponent<camFollowRoad>();
    cam->road = road;
    auto frame = [&] { Engine::Frame(0.25); };  // exact in binary: timer 0.5, 0.25, 0, ...
    frame();                                    // 0.25 left: not yet
    EXPECT_EQ(cam->cPoint, 0);
    frame();  // 0: at vertex 0
    ExpectNear(camGo->transform()->position(), {0, 5, 0});
    EXPECT_EQ(cam->cPoint, 2);
    frame();  // at vertex 2, looking from 2 to 4
    ExpectNear(camGo->transform()->position(), {0, 5, 2});
    EXPECT_EQ(cam->cPoint, 4);
    ExpectNear(camGo->transform()->forward(), Vector3::Normalize({1, 0, 4}));
    frame();  // at vertex 4; the end: back to vertex 0 without turning
    ExpectNear(camGo->transform()->position(), {1, 5, 6});
    EXPECT_EQ(cam->cPoint, 0);
    ExpectNear(camGo->transform()->forward(), Vector3::Normalize({1, 0, 4}));
    frame();
    ExpectNear(camGo->transform()->position(), {0, 5, 0});
}

TEST_F(CamTest, SceneryBikeRidesItsOwnPaceAndWrapsToVertexTwo) {
    Random::InitState(7);
    std::vector<Vec3> v;
    for (int k = 0; k < 50; ++k) {
        v.push_back({0, 0, k * 2.0f});
        v.push_back({4, 0, k * 2.0f});
    }
    GameObject* road = Road(v);
    GameObject* bikeGo = GameObject::Create("Bike");
    auto* bike = bikeGo->AddComponent<BikeAutoRun>();
    bike->road = road;
    bike->Update();
    EXPECT_GE(bike->road_dec, 0.0f);
    EXPECT_LE(bike->road_dec, 5.5f);
    EXPECT_GE(bike->step, 8.0f);
    EXPECT_LE(bike->step, 12.0f);

    // A step of 9.3: placed just beyond B on the frame where cstep reaches 10, then on to the next.
    bike->step = 9.3f;
    bike->cPoint = 10;
    bike->cstep = 10.0f;
    bike->road_dec = 0.0f;
    bikeGo->transform()->localRotation = Quaternion::identity();
    bike->Update();
    Vec3 a = v[8], b = v[10];
    ExpectNear(bikeGo->transform()->position(), a + (b - a) * (10.0f / 9.3f) + Vec3(0, 0.5f, 0));
    EXPECT_EQ(bike->cPoint, 12);
    EXPECT_EQ(bike->cstep, 1.0f);

    // The last section: on to vertex 100 = the count, which wraps to 2.
    bike->cPoint = 98;
    bike->cstep = 11.0f;
    bike->Update();
    EXPECT_EQ(bike->cPoint, 2);
    // Lateral offset along its own right axis, after turning along the road.
    bike->road_dec = 1.5f;
    bike->cstep = 0.0f;
    bike->Update();
    ExpectNear(bikeGo->transform()->position(), v[0] + Vec3(1.5f, 0.5f, 0));
}

}  // namespace
