// The UI canvas without GL: lays out rect transforms under every canvas, turns images, labels and
// widget looks into one batch of triangles, hit-tests the pointer and feeds presses, drags and keys
// to the widgets. The backend draws the batch in one call.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/UI.h"
#include "platform/render/Font.h"

namespace eng::render {

// One corner of a UI triangle, in drawable pixels (y up). `sdf` 1 samples the atlas as a distance
// field (glyphs and sprite shapes), 0 as coverage (solid quads).
struct UiVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
    float sdf;
};

class UiSystem {
public:
    explicit UiSystem(FontAtlas& font) : font_(font) {}

    // Canvas scale for a drawable of this size: the 1080x1920 reference fitted inside it.
    static float CanvasScale(Vec2 drawablePx, Vec2 reference = {1080.0f, 1920.0f});

    // Lays out every active canvas for the drawable size and rebuilds the batch and the hit list.
    void Build(Vec2 drawablePx, float timeSeconds);
    const std::vector<UiVertex>& vertices() const { return vertices_; }

    // Pointer in drawable pixels, y up.
    void PointerDown(Vec2 p);
    void PointerMove(Vec2 p);
    void PointerUp(Vec2 p);
    // Keyboard for the focused input field.
    void TextInput(const std::string& utf8);
    void Backspace();
    void Return();
    bool WantsTextInput() const;
    // Drops every reference into the scene (scene change, tests).
    void Reset();

    // The rectangle a widget was last laid out at, as its four corners in drawable pixels.
    bool CornersOf(const GameObject* go, Vec2 out[4]) const;

private:
    struct Hit {
        Vec2 c[4];
        GameObject* go;
    };
    struct Node {
        Mat4 m;           // element space (pivot at origin) to drawable pixels
        Vec2 rmin, rmax;  // the element's rect in element space
    };
    struct Popup {
        Ref<Dropdown> dropdown;
        Vec2 c[4];
        float rowHeight = 0, scale = 1;
        int first = 0, rows = 0;
    } popup_;

    void Visit(GameObject* go, const Node& parent);
    void SyncSliderVisuals();
    void DrawImage(const Image& img, const Node& n, Color col);
    void DrawText(const Text& t, const Node& n, Color col, bool caret);
    void DrawScrollbarHandle(Scrollbar& s, const Node& n);
    void DrawPopup();
    void Quad(const Mat4& m, Vec2 a, Vec2 b, Vec2 uvA, Vec2 uvB, Color col, float sdf);
    void QuadPx(Vec2 a, Vec2 b, Color col);
    Selectable* SelectableAt(Vec2 p, GameObject** hitObject);
    void DragSlider(Slider& s, Vec2 p, bool first);
    void DragScrollbar(Scrollbar& s, Vec2 p);
    void Focus(InputField* field);

    FontAtlas& font_;
    std::vector<UiVertex> vertices_;
    std::vector<Hit> hits_;
    std::unordered_map<const GameObject*, Node> nodes_;
    std::unordered_map<const Graphic*, Selectable*> tintOf_;
    float scale_ = 1.0f;
    float time_ = 0.0f;
    Vec2 drawable_{0.0f};

    Ref<Selectable> pressed_;
    float dragOffset_ = 0.0f;  // pointer to handle centre, along the slider, in its area units
    Ref<InputField> focused_;
};

}  // namespace eng::render
