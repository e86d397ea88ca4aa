// The loading scene's content: background, logo (drawn from shapes at start) and message label.
#include "content/LoadingScene.h"

#include <string>

#include "flow/LoadTemp.h"
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

namespace content {

namespace {

using eng::Color;
using eng::GameObject;
using eng::Vec2;

GameObject* Element(GameObject* parent, const char* name, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    go->AddComponent<eng::RectTransform>()->Set(aMin, aMax, pos, size);
    return go;
}

eng::Image* Shape(GameObject* parent, const char* name, Vec2 pos, Vec2 size, Color c, const char* sprite,
                  float angleDeg = 0.0f) {
    GameObject* go = Element(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
    go->transform()->SetLocalEulerAngles(eng::Vec3(0.0f, 0.0f, angleDeg));
    auto* img = go->AddComponent<eng::Image>();
    img->color = c;
    img->sprite = sprite;
    img->raycastTarget = false;
    return img;
}

// The logo: a rider's bike seen from the side (two wheels, the frame's triangle, the saddle and the
// bars) over a sun, and the game's name.
GameObject* BuildLogo(GameObject* canvas) {
    const Color sun(0.98f, 0.62f, 0.18f, 1.0f), ink(0.95f, 0.96f, 0.98f, 1.0f), frame(0.86f, 0.22f, 0.2f, 1.0f);
    GameObject* logo = Element(canvas, "Logo", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 330}, {760, 620});
    Shape(logo, "Sun", {0, 90}, {520, 520}, sun, "round");
    Shape(logo, "WheelBack", {-170, -10}, {280, 280}, ink, "ring");
    Shape(logo, "WheelFront", {170, -10}, {280, 280}, ink, "ring");
    Shape(logo, "Frame", {0, 50}, {330, 190}, frame, "triangle", 180.0f);
    Shape(logo, "Saddle", {-90, 170}, {120, 34}, ink, "rounded");
    Shape(logo, "Bars", {120, 170}, {90, 34}, ink, "rounded");
    GameObject* name = Element(logo, "T_Name", {0, 0}, {1, 0}, {0, -120}, {0, 150});
    auto* t = name->AddComponent<eng::Text>();
    t->text = "GRUPPETTO";
    t->fontSize = 120;
    t->bold = true;
    t->color = ink;
    return logo;
}

}  // namespace

void BuildLoadingScene() {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<eng::Canvas>();
    canvas->AddComponent<eng::RectTransform>();
    auto* bg = Element(canvas, "Background", {0, 0}, {1, 1}, {0, 0}, {0, 0})->AddComponent<eng::Image>();
    bg->color = Color(0.11f, 0.16f, 0.26f, 1.0f);
    GameObject* logo = BuildLogo(canvas);

    GameObject* label = Element(canvas, "T_loading", {0, 0.5f}, {1, 0.5f}, {0, -380}, {-120, 420});
    auto* text = label->AddComponent<eng::Text>();
    text->fontSize = 54;
    text->color = Color(0.95f, 0.96f, 0.98f, 1.0f);

    GameObject* controller = GameObject::Create("LoadTemp");
    auto* lt = controller->AddComponent<LoadTemp>();
    lt->T_loading = text;
    lt->Logo = logo;
}

}  // namespace content
