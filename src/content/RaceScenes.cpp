// The race scenes "Scene2_512512" and "Scene3_512512": what each holds and the HUD table.
#include "content/RaceScenes.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "content/MeshKit.h"
#include "content/RaceTemplates.h"
#include "content/Roads.h"
#include "content/Scenery.h"
#include "content/Sounds.h"
#include "flow/GameRoot.h"
#include "flow/RaceHudHints.h"
#include "flow/RaceRoot.h"
#include "platform/services/Audio.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"
#include "presentation/AudioScript.h"
#include "road/CamScript.h"
#include "road/NearRiderFade.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace content {

namespace {

using eng::GameObject;
using eng::Vec2;
using eng::Vec3;

// A height on the reference canvas, from its top, as an anchor: the top of the HUD scales with the
// canvas's height.
constexpr float FromTop(float refPx) {
    return 1.0f - refPx / 1920.0f;
}

// clang-format off
// Portrait HUD: speed, place and clock across the top; under it the course profile's strip with the
// distance to go at its left; then the energy bar with its icon on the left and the wind dial on the
// right, clear of the player's marker in the middle; the countdown in
// the middle; the effort slider up the right edge, its value on its handle, and the steering slider
// along the bottom, below the effort handle's lowest place; the spent-energy warning above the steering.
const HudElement kHud[] = {
    {.name = "TopPanel", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {0, FromTop(200)}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0}},
    {.name = "T_Speed", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f}, .position = {180, 25}, .size = {320, 110},
     .text = "0.0", .fontSize = 80, .bold = true},
    {.name = "T_SpeedUnit", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f}, .position = {375, 12}, .size = {120, 60},
     .text = "km/h", .fontSize = 34, .color = {0.85f, 0.88f, 0.92f, 1.0f}},
    {.name = "T_Pos", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {0.5f, 0.5f}, .anchorMax = {0.5f, 0.5f}, .position = {-50, 25}, .size = {180, 110},
     .text = "1", .fontSize = 80, .bold = true},
    {.name = "T_PosTotal", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {0.5f, 0.5f}, .anchorMax = {0.5f, 0.5f}, .position = {90, 15}, .size = {160, 80},
     .text = "/70", .fontSize = 48},
    {.name = "T_time", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {1, 0.5f}, .anchorMax = {1, 0.5f}, .position = {-200, 25}, .size = {360, 110},
     .text = "00:00:00", .fontSize = 64, .bold = true},
    {.name = "T_Debug", .parent = "TopPanel", .kind = HudKind::Label,
     .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0}, .position = {0, 30}, .size = {1040, 50},
     .text = "", .fontSize = 32},
    {.name = "EnergyIcon", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {0, FromTop(385)}, .anchorMax = {0, FromTop(385)}, .position = {56, 0}, .size = {64, 64},
     .sprite = "bolt", .color = {1.0f, 0.86f, 0.15f, 1.0f}},
    {.name = "EnergyFrame", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {0, FromTop(385)}, .anchorMax = {0, FromTop(385)}, .position = {261, 0}, .size = {330, 44}},
    {.name = "UI_Energy_ProgressBar", .parent = "EnergyFrame", .kind = HudKind::Bar,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {-8, -8}},
    // The course profile's strip: its panel, band and marker, drawn in by the profile's marker once the
    // race has made the profile; the HUD's labels and the tips place themselves by it.
    {.name = "ProfileStrip", .parent = "", .kind = HudKind::Drawing,
     .anchorMin = {0, FromTop(344)}, .anchorMax = {1, FromTop(200)}, .position = {0, 0}, .size = {0, 0}},
    {.name = "T_DistLeft", .parent = "ProfileStrip", .kind = HudKind::Label,
     .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f}, .position = {76, 0}, .size = {140, 56},
     .text = "", .fontSize = 30, .bold = true},
    // The wind dial: the player at the middle of a circle; the red area (where riders shelter the
    // player) and the red arrow (where the wind blows) turn with the wind. The step turns
    // UI_Wind_ProgressBar by 157.5 degrees less the wind's angle, mirrored, so its child WindFrame,
    // turned back by 157.5 degrees, has its up along the wind.
    {.name = "WindDial", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {1, FromTop(444)}, .anchorMax = {1, FromTop(444)}, .position = {-120, 0},
     .size = {168, 168},
     .sprite = "round", .color = {0.02f, 0.03f, 0.06f, 0.3f}},
    {.name = "WindCircle", .parent = "WindDial", .kind = HudKind::Panel,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0},
     .sprite = "circle", .color = {1.0f, 1.0f, 1.0f, 0.9f}},
    {.name = "UI_Wind_ProgressBar", .parent = "", .kind = HudKind::Bar,
     .anchorMin = {1, FromTop(444)}, .anchorMax = {1, FromTop(444)}, .position = {-120, 0},
     .size = {144, 144}},
    {.name = "WindFrame", .parent = "UI_Wind_ProgressBar", .kind = HudKind::Panel,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0},
     .color = {0, 0, 0, 0}, .rotation = -157.5f},
    {.name = "WindShelter", .parent = "WindFrame", .kind = HudKind::Panel,
     .anchorMin = {0.5f, 0.5f}, .anchorMax = {0.5f, 0.5f}, .position = {0, -34}, .size = {100, 76},
     .sprite = "triangle", .color = {1.0f, 0.15f, 0.12f, 0.45f}},
    {.name = "WindArrow", .parent = "WindFrame", .kind = HudKind::Panel,
     .anchorMin = {0.5f, 0.5f}, .anchorMax = {0.5f, 0.5f}, .position = {0, -50}, .size = {38, 62},
     .sprite = "arrow", .color = {1.0f, 0.1f, 0.08f, 1.0f}},
    {.name = "WindPlayerRim", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {1, FromTop(444)}, .anchorMax = {1, FromTop(444)}, .position = {-120, 0}, .size = {30, 30},
     .sprite = "round", .color = {0.0f, 0.0f, 0.0f, 0.7f}},
    {.name = "WindPlayer", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {1, FromTop(444)}, .anchorMax = {1, FromTop(444)}, .position = {-120, 0}, .size = {20, 20},
     .sprite = "round", .color = {1.0f, 1.0f, 1.0f, 1.0f}},
    {.name = "T_CountDown", .parent = "", .kind = HudKind::Label,
     .anchorMin = {0.5f, 0.6f}, .anchorMax = {0.5f, 0.6f}, .position = {0, 0}, .size = {960, 320},
     .textKey = TextLN_Index::START, .fontSize = 160, .bold = true, .color = {1.0f, 0.86f, 0.15f, 1.0f}},
    {.name = "EnergyOut", .parent = "", .kind = HudKind::Panel,
     .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0}, .position = {-85, 560}, .size = {850, 200},
     .active = false, .color = {0.45f, 0.02f, 0.02f, 0.85f}},
    {.name = "T_EnergyOut", .parent = "EnergyOut", .kind = HudKind::Label,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {-40, -20},
     .textKey = TextLN_Index::TIPS_EFF_ADV, .fontSize = 32, .bold = true},
    {.name = "P_S_Speed", .parent = "", .kind = HudKind::Slider,
     .anchorMin = {1, 0}, .anchorMax = {1, 0}, .position = {-110, 700}, .size = {130, 820},
     .minValue = 0, .maxValue = 10, .value = 5, .vertical = true},
    {.name = "P_S_SpeedHandle_Normal", .parent = "P_S_Speed/Handle Slide Area/Handle",
     .kind = HudKind::Handle,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0}},
    {.name = "P_S_SpeedHandle_Red", .parent = "P_S_Speed/Handle Slide Area/Handle",
     .kind = HudKind::Handle,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0}, .active = false},
    {.name = "T_Effort", .parent = "P_S_Speed/Handle Slide Area/Handle", .kind = HudKind::Label,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0},
     .text = "5.0", .fontSize = 38, .bold = true, .color = {0.08f, 0.09f, 0.12f, 1.0f}},
    {.name = "P_S_Turn", .parent = "", .kind = HudKind::Slider,
     .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0}, .position = {-70, 120}, .size = {820, 130},
     .minValue = -1, .maxValue = 1, .value = 0},
    {.name = "P_S_TurnHandle", .parent = "P_S_Turn/Handle Slide Area/Handle", .kind = HudKind::Handle,
     .anchorMin = {0, 0}, .anchorMax = {1, 1}, .position = {0, 0}, .size = {0, 0}},
};
// clang-format on

constexpr eng::Color kPanelColour{0.04f, 0.06f, 0.1f, 0.45f};
constexpr eng::Color kEnergyFull{0.0f, 1.0f, 0.0f, 0.5f};  // the step's colour for energy of 75 and more
constexpr eng::Color kHandleNormal{0.92f, 0.92f, 0.92f, 1.0f};
constexpr eng::Color kHandleRed{1.0f, 0.1f, 0.1f, 1.0f};

eng::RectTransform* AddRect(GameObject* go, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
    auto* rt = go->AddComponent<eng::RectTransform>();
    rt->Set(aMin, aMax, pos, size);
    return rt;
}

GameObject* UiChild(GameObject* parent, std::string_view name, Vec2 aMin = {0, 0}, Vec2 aMax = {1, 1},
                    Vec2 pos = {0, 0}, Vec2 size = {0, 0}) {
    GameObject* go = AddChild(*parent, std::string(name));
    AddRect(go, aMin, aMax, pos, size);
    return go;
}

void BuildSliderParts(GameObject* go, const HudElement& e) {
    auto* slider = go->AddComponent<eng::Slider>();
    slider->minValue = e.minValue;
    slider->maxValue = e.maxValue;
    slider->direction =
        e.vertical ? eng::Slider::Direction::BottomToTop : eng::Slider::Direction::LeftToRight;
    slider->SetValueWithoutNotify(e.value);
    UiChild(go, "Background")->AddComponent<eng::Image>()->color = kPanelColour;
    GameObject* fill = UiChild(UiChild(go, "Fill Area"), "Fill");
    // The effort fills up in a warm colour; the steering shows only its handle.
    fill->AddComponent<eng::Image>()->color =
        e.vertical ? eng::Color(1.0f, 0.62f, 0.12f, 0.55f) : eng::Color(1.0f, 1.0f, 1.0f, 0.0f);
    slider->fillRect = fill->GetComponent<eng::RectTransform>();
    // The handle spans the slider across its direction and is as long as the slider is thick; the
    // backend moves it along with the value.
    GameObject* area = UiChild(go, "Handle Slide Area");
    GameObject* handle = e.vertical ? UiChild(area, "Handle", {0, 0}, {1, 0}, {0, 0}, {0, e.size.x})
                                    : UiChild(area, "Handle", {0, 0}, {0, 1}, {0, 0}, {e.size.y, 0});
    slider->handleRect = handle->GetComponent<eng::RectTransform>();
}

GameObject* BuildHud(const TextLanguage* tl, std::map<std::string_view, GameObject*>& byName) {
    GameObject* canvasGo = GameObject::Create(std::string(kHudCanvasName));
    canvasGo->AddComponent<eng::Canvas>();
    AddRect(canvasGo, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    for (const HudElement& e : RaceHudLayout()) {
        GameObject* parent = canvasGo;
        if (!e.parent.empty()) {
            const size_t slash = e.parent.find('/');
            auto it = byName.find(e.parent.substr(0, slash));
            if (it == byName.end()) {
                eng::Log::Error("HUD element " + std::string(e.name) + " has no parent " +
                                std::string(e.parent));
                continue;
            }
            parent = it->second;
            if (slash != std::string_view::npos) {
                eng::Transform* t = parent->transform()->Find(std::string(e.parent.substr(slash + 1)));
                if (!t) {
                    eng::Log::Error("HUD element " + std::string(e.name) + " has no parent " +
                                    std::string(e.parent));
                    continue;
                }
                parent = t->gameObject();
            }
        }
        GameObject* go = UiChild(parent, e.name, e.anchorMin, e.anchorMax, e.position, e.size);
        if (e.rotation != 0.0f)
            go->transform()->localRotation = eng::Quaternion::Euler(0.0f, 0.0f, e.rotation);
        go->SetActive(e.active);
        byName[e.name] = go;
        switch (e.kind) {
            case HudKind::Panel:
                if (auto* img = go->AddComponent<eng::Image>(); e.sprite.empty()) {
                    // A plain panel takes the HUD's panel colour unless the table gives one.
                    img->color = e.color == eng::Color(1.0f, 1.0f, 1.0f, 1.0f) ? kPanelColour : e.color;
                } else {
                    img->sprite = std::string(e.sprite);
                    img->color = e.color;
                }
                break;
            case HudKind::Label: {
                auto* text = go->AddComponent<eng::Text>();
                text->fontSize = e.fontSize;
                text->bold = e.bold;
                text->color = e.color;
                text->text = e.textKey != kNoTextKey ? (tl ? tl->getTextFor(e.textKey) : std::string())
                                                     : std::string(e.text);
                break;
            }
            case HudKind::Slider:
                BuildSliderParts(go, e);
                break;
            case HudKind::Handle: {
                auto* img = go->AddComponent<eng::Image>();
                img->sprite = "round";
                img->color = e.name.ends_with("_Red") ? kHandleRed : kHandleNormal;
                break;
            }
            case HudKind::Drawing:
                go->AddComponent<eng::UIShape>();
                break;
            case HudKind::Bar: {
                auto* img = go->AddComponent<eng::Image>();
                img->type = eng::Image::Type::Filled;
                img->fillMethod = eng::FillMethod::Horizontal;
                img->fillAmount = 1.0f;
                if (e.name == "UI_Wind_ProgressBar") {
                    img->color = eng::Color(1.0f, 1.0f, 1.0f, 0.0f);  // only turns its children
                } else {
                    img->color = kEnergyFull;
                }
                break;
            }
        }
    }
    return canvasGo;
}

// [SECTION] Sound
eng::AudioSource* AddSource(GameObject* parent, const char* name, std::shared_ptr<eng::AudioClip> clip,
                            float volume, bool loop) {
    auto* src = AddChild(*parent, name)->AddComponent<eng::AudioSource>();
    src->clip = std::move(clip);
    src->volume = volume;
    src->loop = loop;
    return src;
}

void BuildAudio() {
    GameObject* go = GameObject::Create(std::string(kAudioObject));
    auto* audio = go->AddComponent<AudioScript>();
    // Clips synthesised at start (content/Sounds) when sound plays; the breathing's volume follows the
    // rider's energy.
    const bool sound = SoundEnabled();
    auto clip = [sound](std::shared_ptr<eng::AudioClip> (*make)()) {
        return sound ? make() : std::shared_ptr<eng::AudioClip>();
    };
    audio->Nature = AddSource(go, "Nature", clip(NatureClip), 0.35f, true);
    audio->Breathing = AddSource(go, "Breathing", clip(BreathingClip), 0.0f, true);
    audio->Gears = AddSource(go, "Gears", clip(GearsClip), 0.6f, false);
    audio->Pedaling = AddSource(go, "Pedaling", clip(PedalingClip), 0.45f, true);
    audio->Freewheel = AddSource(go, "Freewheel", clip(FreewheelClip), 0.4f, true);
}

// [SECTION] Road
// The road's vertices are world positions, so the road object keeps the identity transform. Its mesh
// holds only the edge pairs, which the course is built from: the landscape draws the road, when
// anything draws.
std::shared_ptr<eng::Mesh> RoadMesh(const std::string& sceneName) {
    static std::map<std::string, std::vector<glm::vec3>> cache;  // pure function of the name
    auto it = cache.find(sceneName);
    if (it == cache.end()) it = cache.emplace(sceneName, BuildRoadVertices(sceneName)).first;
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->vertices = it->second;
    mesh->name = "Road_" + sceneName;
    return mesh;
}

// Course distances, from the road's first section, of the finishes of the races run on this road.
std::vector<float> FinishesOn(const std::string& sceneName, const std::vector<glm::vec3>& edges) {
    float length = 0.0f;
    for (size_t k = 1; k < edges.size() / 2; ++k)
        length += glm::length((edges[2 * k] + edges[2 * k + 1]) * 0.5f -
                              (edges[2 * k - 2] + edges[2 * k - 1]) * 0.5f);
    std::vector<float> out;
    for (const RaceCourse& c : kRaceCourses)
        if (c.scene == sceneName) out.push_back(c.reverse ? length - (c.start + c.dist) : c.start + c.dist);
    return out;
}

}  // namespace

std::span<const HudElement> RaceHudLayout() {
    return kHud;
}

// What the steps of one race scene's build hand on to the next.
struct RaceSceneBuild {
    std::string sceneName;
    GameObject* road = nullptr;
    GameObject* camera = nullptr;
    GameObject* arrival = nullptr;
    std::shared_ptr<eng::Mesh> mesh;
    std::map<std::string_view, GameObject*> hud;
};

void PlanRaceScene(const std::string& sceneName, eng::SceneSteps& steps) {
    auto b = std::make_shared<RaceSceneBuild>();
    b->sceneName = sceneName;
    // Each step's share is its time in ms as measured on a first load here (Release): light, road,
    // camera and finish line 2.0, landscape and sky 27 to 29 (on a busy machine), sound 2.1 (nothing
    // when silent), HUD and controller 0.07.
    // Without scenery the load takes three frames, which the pinned headless races rely on.
    steps.Add([b] {
        // A late-morning sun from the left, a little warm.
        GameObject* light = GameObject::Create("Directional Light");
        auto* sun = light->AddComponent<eng::Light>();
        sun->color = eng::Color(1.0f, 0.97f, 0.9f, 1.0f);
        sun->intensity = 0.72f;
        light->transform()->SetEulerAngles(Vec3(48.0f, -35.0f, 0.0f));

        b->road = GameObject::Create(std::string(kRoadObject));
        b->mesh = RoadMesh(b->sceneName);
        b->road->AddComponent<eng::MeshFilter>()->sharedMesh = b->mesh;

        GameObject* camera = GameObject::Create(std::string(kRaceCameraObject));
        auto* cam = camera->AddComponent<eng::Camera>();
        cam->nearClipPlane = kRaceCameraNearPlaneM;
        cam->farClipPlane = 1200.0f;
        cam->fieldOfView = kRaceCameraFovDeg;
        cam->backgroundColor = kHaze;
        camera->AddComponent<CamScript>();
        camera->AddComponent<NearRiderFade>();
        const auto& v = b->mesh->vertices;
        if (v.size() >= 4) {
            // Over the road's first section, looking along it, until the chase camera takes over.
            const Vec3 p = (v[0] + v[1]) * 0.5f;
            const Vec3 q = (v[2] + v[3]) * 0.5f;
            camera->transform()->SetPosition(p + Vec3(0.0f, 2.0f, 0.0f));
            camera->transform()->SetForward(eng::Vector3::Normalize(q - p));
        }
        b->camera = camera;
        b->arrival = GameObject::Create(std::string(kArrivalLineObject));
        AddFinishLineGeometry(*b->arrival);
    }, 2.0f);
    // The landscape (the road drawn with its lines, roadside pieces and terrain), sky and fog, when
    // something draws the scene.
    if (SceneryEnabled())
        steps.Add([b] { BuildRaceScenery(b->sceneName, *b->road, FinishesOn(b->sceneName, b->mesh->vertices)); },
                  28.0f);
    steps.Add([] { BuildAudio(); }, SoundEnabled() ? 2.1f : 0.01f);
    steps.Add([b] {
        const GameRoot* root = eng::FindObjectOfType<GameRoot>();
        BuildHud(root ? root->TL.get() : nullptr, b->hud);
        auto text = [&](const char* name) { return b->hud.at(name)->GetComponent<eng::Text>(); };
        auto image = [&](const char* name) { return b->hud.at(name)->GetComponent<eng::Image>(); };
        auto slider = [&](const char* name) { return b->hud.at(name)->GetComponent<eng::Slider>(); };
        GameObject* controller = GameObject::Create(std::string(kRaceRootObject));
        auto* rr = controller->AddComponent<RaceRoot>();
        rr->Road = b->road;
        rr->Camera = b->camera;
        rr->T_Speed = text("T_Speed");
        rr->T_Pos = text("T_Pos");
        rr->T_PosTotal = text("T_PosTotal");
        rr->T_Debug = text("T_Debug");
        rr->P_S_Turn = slider("P_S_Turn");
        rr->P_S_Speed = slider("P_S_Speed");
        rr->P_S_SpeedHandle_Normal = b->hud.at("P_S_SpeedHandle_Normal");
        rr->P_S_SpeedHandle_Red = b->hud.at("P_S_SpeedHandle_Red");
        rr->UI_Energy_ProgressBar = image("UI_Energy_ProgressBar");
        rr->UI_Wind_ProgressBar = image("UI_Wind_ProgressBar");
        rr->T_CountDown = text("T_CountDown");
        rr->T_time = text("T_time");
        rr->ArrivalLine = b->arrival;

        auto* hints = controller->AddComponent<RaceHudHints>();
        hints->T_Effort = text("T_Effort");
        hints->T_DistLeft = text("T_DistLeft");
        hints->EnergyOut = b->hud.at("EnergyOut");
        hints->EnergyFrame = image("EnergyFrame");
        hints->EnergyIcon = image("EnergyIcon");
    }, 0.07f);
}

void RegisterRaceScenes() {
    for (std::string_view name : kRaceSceneNames) {
        std::string scene(name);
        eng::SceneManager::RegisterSceneInSteps(scene, [scene](eng::SceneSteps& steps) { PlanRaceScene(scene, steps); });
    }
}

void RegisterRaceContent() {
    RegisterRaceTemplates();
    RegisterRaceScenes();
}

}  // namespace content
