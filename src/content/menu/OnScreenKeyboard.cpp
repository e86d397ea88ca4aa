// OnScreenKeyboard: the key buttons and their wiring to OnScreenKeys.
#include "content/menu/OnScreenKeyboard.h"

#include <string>

#include "content/MeshKit.h"
#include "content/menu/MenuTable.h"
#include "menu/OnScreenKeys.h"

namespace content::menu {

namespace {

// Builds a grid of key buttons for one input field and routes their presses to a single
// OnScreenKeys component. BuildOnScreenKeyboard lays the rows out from the top down; for each
// character Key makes the pressable face and Caption puts the character on it. The listeners then
// call Type or Erase on that shared component, which holds the target field.
constexpr float kKeyPitch = 92;  // reference pixels from one key's middle to the next
constexpr float kKeySize = 84;

eng::Button* Key(eng::GameObject& keys, const std::string& name, eng::Vec2 at, float width) {
    auto* go = AddChild(keys, name);
    go->AddComponent<eng::RectTransform>()->Set({0.5f, 1}, {0.5f, 1}, at, {width, kKeySize});
    auto* face = go->AddComponent<eng::Image>();
    face->sprite = "button";
    face->color = kButtonColour;
    auto* button = go->AddComponent<eng::Button>();
    button->targetGraphic = face;
    return button;
}

void Caption(eng::Button& key, const std::string& text) {
    auto* go = AddChild(*key.gameObject(), "Text");
    go->AddComponent<eng::RectTransform>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* t = go->AddComponent<eng::Text>();
    t->text = text;
    t->fontSize = 44;
    t->bold = true;
}

}  // namespace

void BuildOnScreenKeyboard(eng::GameObject& parent, eng::InputField* target,
                           std::span<const std::string_view> rows, eng::Vec2 top) {
    auto* keys = AddChild(parent, "Keys");
    keys->AddComponent<eng::RectTransform>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* typist = keys->AddComponent<OnScreenKeys>();
    typist->target = target;
    // The listeners hold this Ref and test it, so a press after the component is gone does
    // nothing.
    eng::Ref<OnScreenKeys> ref(typist);
    float y = top.y;
    size_t r = 0;
    for (std::string_view row : rows) {
        const bool last = ++r == rows.size();
        // The last row also holds the erase key, two keys wide.
        const float count = static_cast<float>(row.size()) + (last ? 2.0f : 0.0f);
        // Centres the row on top.x. For kCodeKeys the last row counts 7 + 2 = 9 places, so with
        // top.x at 0 the first key's middle is at -368.
        float x = top.x - (count - 1) * kKeyPitch / 2;
        for (char c : row) {
            const std::string text(1, c);
            eng::Button* key = Key(*keys, "Key_" + text, {x, y}, kKeySize);
            Caption(*key, text);
            key->onClick.AddListener([ref, text] {
                if (ref) ref->Type(text);
            });
            x += kKeyPitch;
        }
        if (last) {
            // x is already one pitch past the last letter, 276 in the same example; half a pitch
            // more, 322, is the middle of the two places. The width 92 + 84 = 176 spans 234 to
            // 410, mirroring the first key's left edge at -410.
            eng::Button* erase = Key(*keys, "Key_Erase", {x + kKeyPitch / 2, y}, kKeyPitch + kKeySize);
            auto* icon = AddChild(*erase->gameObject(), "Icon");
            icon->AddComponent<eng::RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {56, 56});
            auto* img = icon->AddComponent<eng::Image>();
            img->sprite = "arrow_prev";
            img->raycastTarget = false;
            erase->onClick.AddListener([ref] {
                if (ref) ref->Erase();
            });
        }
        y -= kKeyPitch + 8;
    }
}

}  // namespace content::menu
