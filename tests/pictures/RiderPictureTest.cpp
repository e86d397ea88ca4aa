// Far riders are drawn as pictures of the nearer level's mesh: where one gives way to the other the
// rider must not jump, shrink, change colour or lose its shading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "content/RiderModel.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "platform/render/Backend.h"
#include "platform/render/Gl.h"

namespace {

using eng::Vec3;
constexpr int kW = 540, kH = 960;
const eng::Color kBackground{0.5f, 0.5f, 0.5f, 1.0f};

struct Shot {
    bool picture = false;  // the rider was drawn as its picture
    int count = 0;         // pixels covered by the rider
    int jersey = 0;        // of those, the jersey's hue
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    long lit = 0;          // summed brightness of the covered pixels
};

class RiderPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Engine::Reset();
        eng::render::WindowOptions w;
        w.vsync = false;
        w.audio = false;
        std::string error;
        ASSERT_TRUE(eng::render::Backend::Init(w, &error)) << error;
        content::RegisterPedalClip();
        eng::SceneManager::RegisterScene("Pictures", [] {});
        eng::SceneManager::LoadSceneImmediate("Pictures");
        eng::GameObject* camera = eng::GameObject::Create("Camera");
        cam = camera->AddComponent<eng::Camera>();
        cam->fieldOfView = 102.0f;
        cam->nearClipPlane = 0.05f;
        cam->farClipPlane = 300.0f;
        cam->clearFlags = eng::CameraClearFlags::SolidColor;
        cam->backgroundColor = kBackground;
        camera->transform()->SetPosition(Vec3(0.0f, 1.9f, 0.0f));
        eng::GameObject* light = eng::GameObject::Create("Light");
        light->AddComponent<eng::Light>();
        light->transform()->SetEulerAngles(Vec3(48.0f, -35.0f, 0.0f));
        rider = eng::GameObject::Create("Rider");
        content::BuildRiderAndBike(*rider, 1);
    }
    void TearDown() override {
        eng::render::Backend::Shutdown();
        eng::Engine::Reset();
    }

    // The rider `distance` metres ahead, turned `yaw` degrees from the camera's heading.
    Shot Take(float distance, float yaw) {
        rider->transform()->SetPosition(Vec3(0.0f, 0.0f, distance));
        rider->transform()->SetEulerAngles(Vec3(0.0f, yaw, 0.0f));
        eng::Engine::Frame(1.0 / 60.0);
        eng::render::Backend::Render();
        Shot s;
        const eng::render::FrameStats& stats = eng::render::Backend::LastFrame();
        for (int i = 0; i < stats.recorded; ++i)
            s.picture = s.picture || std::strstr(stats.records[i].mesh, " pic") != nullptr;
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        eng::render::Backend::Present();
        const int bg = static_cast<int>(kBackground.r * 255.0f + 0.5f);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
                if (std::abs(p[0] - bg) <= 2 && std::abs(p[1] - bg) <= 2 && std::abs(p[2] - bg) <= 2) continue;
                ++s.count;
                s.lit += p[0] + p[1] + p[2];
                if (p[0] > 60 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) ++s.jersey;  // team 1 is red
                s.x0 = std::min(s.x0, x);
                s.x1 = std::max(s.x1, x);
                s.y0 = std::min(s.y0, y);
                s.y1 = std::max(s.y1, y);
            }
        return s;
    }

    eng::Camera* cam = nullptr;
    eng::GameObject* rider = nullptr;
};

TEST_F(RiderPictureTest, ARiderKeepsItsPlaceSizeColoursAndShadingWhereItsPictureTakesOver) {
    for (float yaw : {0.0f, 8.0f, 30.0f, 90.0f, 150.0f, 180.0f, -60.0f}) {
        SCOPED_TRACE("yaw " + std::to_string(yaw));
        // Where the picture first shows, under this camera (the level goes by the turned model's box).
        float from = 0.0f;
        for (float d = 2.5f; d < 6.0f && from == 0.0f; d += 0.02f)
            if (Take(d, yaw).picture) from = d;
        ASSERT_GT(from, 0.0f) << "no picture within 6 m";
        const Shot mesh = Take(from - 0.03f, yaw);
        const Shot picture = Take(from + 0.03f, yaw);
        ASSERT_FALSE(mesh.picture);
        ASSERT_TRUE(picture.picture);
        ASSERT_GT(mesh.count, 2000);
        const float height = static_cast<float>(mesh.y1 - mesh.y0);
        // The same box on screen, within a few per cent of the rider's height.
        EXPECT_NEAR(picture.x0, mesh.x0, 0.06f * height);
        EXPECT_NEAR(picture.x1, mesh.x1, 0.06f * height);
        EXPECT_NEAR(picture.y0, mesh.y0, 0.06f * height);
        EXPECT_NEAR(picture.y1, mesh.y1, 0.06f * height);
        // As much of it covered, as much of it the team's colour, and lit alike.
        EXPECT_NEAR(picture.count, mesh.count, 0.2f * mesh.count);
        EXPECT_NEAR(picture.jersey, mesh.jersey, 0.25f * mesh.jersey + 50);
        EXPECT_NEAR(static_cast<float>(picture.lit) / picture.count, static_cast<float>(mesh.lit) / mesh.count,
                    0.12f * static_cast<float>(mesh.lit) / mesh.count);
    }
}

}  // namespace
