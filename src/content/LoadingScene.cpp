// The loading scene's content: the dusk backdrop, the game's logo and the message label.
#include "content/LoadingScene.h"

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

eng::Image* Picture(GameObject* go, const char* sprite, Color c = Color::white()) {
    auto* img = go->AddComponent<eng::Image>();
    img->sprite = sprite;
    img->color = c;
    img->raycastTarget = false;
    return img;
}

}  // namespace

void BuildLoadingScene() {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<eng::Canvas>();
    canvas->AddComponent<eng::RectTransform>();
    Picture(Element(canvas, "Background", {0, 0}, {1, 1}, {0, 0}, {0, 0}), "BG1");

    // The logo picture is 1280 x 256; the label sits over the dark ridges, clear of the sunset.
    GameObject* logo = Element(canvas, "Logo", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 420}, {960, 192});
    Picture(logo, "logo");

    GameObject* label = Element(canvas, "T_loading", {0, 0.5f}, {1, 0.5f}, {0, -440}, {-120, 520});
    auto* text = label->AddComponent<eng::Text>();
    text->fontSize = 54;
    text->color = Color(0.96f, 0.97f, 1.0f, 1.0f);

    GameObject* controller = GameObject::Create("LoadTemp");
    auto* lt = controller->AddComponent<LoadTemp>();
    lt->T_loading = text;
    lt->Logo = logo;
}

}  // namespace content
