// The two race scenes, built by code: controller, camera, light, road, finish line, sound and the HUD,
// the HUD laid out from a declarative table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/core/MathUtil.h"
#include "platform/core/Render.h"

namespace eng {
class SceneSteps;
}

namespace content {

// [SECTION] HUD layout
enum class HudKind {
    Panel,   // a plain image behind other elements
    Label,   // a text
    Slider,  // a slider with its background, fill and handle (children named below)
    Handle,  // one look of a slider's handle, an image under the slider's handle
    Bar,     // a filled image (energy, wind)
    Drawing, // flat shapes the race draws in at run time (the course profile)
};

inline constexpr int kNoTextKey = -1;

// One element: its object's name, its parent (another element's name, a slider's part as
// "<slider>/Handle", or empty for the canvas), placement in reference pixels (1080 x 1920) and what
// it starts with.
struct HudElement {
    std::string_view name;
    std::string_view parent;
    HudKind kind;
    eng::Vec2 anchorMin, anchorMax;
    eng::Vec2 position, size;    // anchored position and size
    int textKey = kNoTextKey;    // labels: the text shown until the controller writes one
    std::string_view text = {};  // labels without a key: a placeholder value
    int fontSize = 48;
    float minValue = 0.0f, maxValue = 1.0f, value = 0.0f;  // sliders
    bool vertical = false;                                 // sliders: bottom to top
    bool active = true;
    std::string_view sprite = {};              // panels and bars: a named shape instead of a plain rectangle
    bool bold = false;                         // labels
    eng::Color color{1.0f, 1.0f, 1.0f, 1.0f};  // labels and panels with a sprite
    float rotation = 0.0f;                     // degrees, anticlockwise on screen
};

inline constexpr std::string_view kHudCanvasName = "RaceHUD";
// Parts every slider gets: "Background", "Fill Area/Fill", "Handle Slide Area/Handle".
inline constexpr std::string_view kSliderHandlePath = "Handle Slide Area/Handle";

std::span<const HudElement> RaceHudLayout();

// [SECTION] Scenes
inline constexpr std::string_view kRaceSceneNames[] = {"Scene2_512512", "Scene3_512512"};

// Objects of a race scene other than the HUD.
inline constexpr std::string_view kRaceRootObject = "RaceRoot";
inline constexpr std::string_view kRaceCameraObject = "RaceCamera";
inline constexpr std::string_view kRoadObject = "Road";
inline constexpr std::string_view kArrivalLineObject = "ArrivalLine";
inline constexpr std::string_view kAudioObject = "Audio";
inline constexpr float kRaceCameraNearPlaneM = 0.05f;  // the course profile floats 0.105 m ahead
// Vertical field of view of the race camera: wide enough for the course profile, which spans from
// 0.0525 m left to 0.0685 m right of the view's middle at 0.105 m ahead, in a 9:16 portrait window.
inline constexpr float kRaceCameraFovDeg = 102.0f;

// The race scene `sceneName` in steps, for a background load: light and road, scenery (when drawn),
// camera and finish line, sound, HUD, controller.
void PlanRaceScene(const std::string& sceneName, eng::SceneSteps& steps);
void RegisterRaceScenes();

// Templates, materials and both race scenes.
void RegisterRaceContent();

}  // namespace content
