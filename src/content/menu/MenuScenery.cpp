// The menu's 3D backdrop: a winding mountain road with its terrain and sky, the scenery camera that
// travels along it, scenery riders riding it, and the stage of the menu's bike model and its cameras.
#include "content/menu/MenuScenery.h"

#include <cmath>

#include "content/RaceTemplates.h"
#include "content/Scenery.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "road/BikeAutoRun.h"
#include "road/camFollowRoad.h"

namespace content::menu {

using eng::GameObject;

namespace {
constexpr int kDrawnEvery = 4;  // sections of the road's own mesh per drawn section
constexpr eng::Color kMenuSky{0.62f, 0.74f, 0.88f, 1.0f};
}  // namespace
using eng::Vec3;

std::vector<Vec3> MenuRoadVertices() {
    std::vector<Vec3> v;
    v.reserve(2 * kMenuRoadSections);
    Vec3 centre(0.0f);
    for (int k = 0; k < kMenuRoadSections; ++k) {
        const float s = k * kMenuRoadSpacingM;
        // Long sweeping bends with a tighter wiggle on top, climbing at about 6 %.
        const float heading = 0.85f * std::sin(s / 38.0f) + 0.25f * std::sin(s / 11.0f);
        const Vec3 forward(std::sin(heading), 0.0f, std::cos(heading));
        const Vec3 right(std::cos(heading), 0.0f, -std::sin(heading));
        if (k > 0) centre += forward * kMenuRoadSpacingM + Vec3(0.0f, 0.06f * kMenuRoadSpacingM, 0.0f);
        v.push_back(centre - right * (kRoadWidthM * 0.5f));  // 2k: left edge
        v.push_back(centre + right * (kRoadWidthM * 0.5f));  // 2k+1: right edge
    }
    return v;
}

void BuildMenuScenery(const Built& b) {
    GameObject* sun = GameObject::Create("Directional Light");
    auto* light = sun->AddComponent<eng::Light>();
    light->color = eng::Color(1.0f, 0.95f, 0.86f, 1.0f);
    light->intensity = 0.75f;
    sun->transform()->SetEulerAngles(Vec3(40.0f, -30.0f, 0.0f));

    GameObject* road = b.object("MenuRoad");
    if (!road) return;
    static const std::vector<Vec3> edges = MenuRoadVertices();  // plain math: the same every load
    // The road's own mesh is what the scenery camera and riders step along, a cross-section a frame;
    // what is drawn is every kDrawnEvery-th section of it, as smooth to the eye at a quarter of the
    // triangles.
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "Road_Menu";
    mesh->vertices = edges;
    road->AddComponent<eng::MeshFilter>()->sharedMesh = mesh;
    if (SceneryEnabled()) {
        std::vector<Vec3> drawn;
        for (int k = 0; k < kMenuRoadSections; k += kDrawnEvery) {
            drawn.push_back(edges[2 * k]);
            drawn.push_back(edges[2 * k + 1]);
        }
        GameObject* surface = GameObject::Create("RoadSurface");
        surface->transform()->SetParent(road->transform(), false);
        auto surfaceMesh = BuildRoadMesh(drawn);
        surfaceMesh->name = "RoadSurface_Menu";
        surface->AddComponent<eng::MeshFilter>()->sharedMesh = surfaceMesh;
        surface->AddComponent<eng::MeshRenderer>()->SetSharedMaterial(RoadMaterial());
        // The hillside rises on the right; the camera, over the left edge, looks out over the valley.
        // A nearer terrain in coarser cells than a race's, under a nearer fog: the menu only glimpses it.
        BuildBackdropScenery("MenuScene", *surface, std::vector<int>(drawn.size() / 2, 1),
                             {.reachM = 160.0f, .cellM = 12.0f});
        eng::RenderSettings::fogStartDistance = 40.0f;
        eng::RenderSettings::fogEndDistance = 220.0f;
    }

    if (auto* cam = b.get<eng::Camera>("MenuCamera")) {
        cam->fieldOfView = 62.0f;
        cam->nearClipPlane = 0.3f;
        cam->farClipPlane = 1200.0f;
        // A plain sky: little of it shows between the header and the hills, and a sky dome would be one
        // more layer over the whole window.
        cam->backgroundColor = kMenuSky;
        cam->clearFlags = eng::CameraClearFlags::SolidColor;
        cam->gameObject()->transform()->SetPosition(edges[0] + Vec3(0.0f, 5.0f, 0.0f));
        cam->gameObject()->AddComponent<camFollowRoad>()->road = road;
    }

    if (GameObject* riders = b.object("SceneryRiders")) {
        for (int i = 0; i < kSceneryRiders; ++i) {
            const eng::Template* tpl = eng::Resources::Load(std::string(kRiderTemplatePaths[i % kTeamCount]));
            if (!tpl) continue;
            GameObject* rider = eng::Instantiate(tpl, riders->transform());
            rider->AddComponent<BikeAutoRun>()->road = road;
        }
    }

    // The bike model's stage, far below the road where the scenery camera never looks; its two
    // cameras see nothing else within their short range.
    if (GameObject* model = b.object("BikeModel")) {
        model->transform()->SetPosition(kBikeStage);
        model->transform()->SetEulerAngles(Vec3(0.0f, 90.0f, 0.0f));
    }
    struct View {
        const char* name;
        Vec3 offset;   // from the stage
        Vec3 lookAt;   // from the stage
        bool enabled;  // the player's view until the bike screen asks for the other
    } views[] = {{"PlayerCam", {-0.6f, 1.3f, -3.4f}, {0.0f, 0.95f, 0.0f}, true},
                 {"BikeCam", {-0.3f, 0.9f, -2.6f}, {0.0f, 0.55f, 0.0f}, false}};
    for (const View& v : views) {
        auto* cam = b.get<eng::Camera>(v.name);
        if (!cam) continue;
        cam->clearFlags = eng::CameraClearFlags::Depth;
        cam->rect = kBikeViewport;
        cam->fieldOfView = 40.0f;
        cam->nearClipPlane = 0.1f;
        cam->farClipPlane = 12.0f;
        cam->enabled = v.enabled;
        eng::Transform* t = cam->gameObject()->transform();
        t->SetPosition(kBikeStage + v.offset);
        t->LookAt(kBikeStage + v.lookAt);
    }
}

}  // namespace content::menu
