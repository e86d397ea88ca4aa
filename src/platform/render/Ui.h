// The UI canvas without GL: lays out rect transforms under every canvas, turns images, labels and
// widget looks into batches of triangles, hit-tests the pointer and feeds presses, drags and keys
// to the widgets. A batch breaks only where the clip rectangle changes or where a camera's view comes
// between two canvases; the backend draws each batch in one call.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/UI.h"
#include "platform/render/Font.h"
#include "platform/render/PictureAtlas.h"

namespace eng::render {

// One corner of a UI triangle, in drawable pixels (y up). `mode` says what the uvs sample: 0 the
// glyph atlas as coverage (solid quads), 1 the glyph atlas as a distance field (glyphs and shapes),
// 2 + k picture page k. The backend keeps the glyphs and every page in one texture, so no change of
// picture breaks the batch.
struct UiVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
    float mode;
};

// A run of vertices drawn in one call: the camera whose view it follows (nullptr: after every camera)
// and its clip rectangle in drawable pixels.
struct UiBatch {
    int first = 0, count = 0;
    const Camera* camera = nullptr;
    int clip[4] = {0, 0, 0, 0};  // x, y, width, height
};

struct UiDrawList {
    std::vector<UiVertex> vertices;
    std::vector<UiBatch> batches;
    const PictureAtlas* pictures = nullptr;
    // Which build this is, the build before it, and the run of vertices [changedFirst, changedEnd)
    // that differs from that one's (all of them when the count changed): a backend holding the
    // previous build's vertices uploads only that run.
    uint64_t build = 0, previousBuild = 0;
    size_t changedFirst = 0, changedEnd = 0;
};

class UiSystem {
public:
    explicit UiSystem(FontAtlas& font) : font_(font) {}

    // Canvas scale for a drawable of this size: the 1080x1920 reference fitted inside it.
    static float CanvasScale(Vec2 drawablePx, Vec2 reference = {1080.0f, 1920.0f});
    // Where UI world (reference pixels) lands in the drawable: the canvas fitted and centred.
    static Mat4 WorldToDrawable(Vec2 drawablePx, Vec2 reference = {1080.0f, 1920.0f});

    // Lays out every active canvas for the drawable size and rebuilds the batches and the hit list.
    void Build(Vec2 drawablePx, float timeSeconds);
    const std::vector<UiVertex>& vertices() const { return list_.vertices; }
    const UiDrawList& drawList() const { return list_; }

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
        Vec2 clipMin, clipMax;  // the canvas on screen: nothing outside it is hit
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

    void Visit(GameObject* go, const Node& parent, bool isRoot);
    void MarkChanges();
    void SyncSliderVisuals();
    void DrawImage(const Image& img, const Node& n, Color col);
    void DrawShape(const UIShape& shape, const Node& n, Color col);
    void DrawSliced(const Node& n, const PictureAtlas::Entry& e, float ppu, Color col);
    void DrawRadial(const Image& img, const Node& n, Vec2 a, Vec2 b, Vec2 uvA, Vec2 uvB, Color col, float mode);
    // `singleLine`: an input field's text, kept on one line and inside the rect.
    void DrawText(const Text& t, const Node& n, Color col, bool caret, bool singleLine = false);
    void DrawScrollbarHandle(Scrollbar& s, const Node& n);
    void DrawDropdownArrow(const Dropdown& d, const Node& n);
    void DrawPopup();
    // Starts a new batch when the camera or clip differs from the open one's.
    void BeginLayer(const Camera* cam, const int clip[4]);
    void Vertex(Vec2 p, Vec2 uv, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float mode);
    void Quad(const Mat4& m, Vec2 a, Vec2 b, Vec2 uvA, Vec2 uvB, Color col, float mode);
    void QuadPx(Vec2 a, Vec2 b, Color col);
    bool OnCanvas(const Node& n) const;
    Selectable* SelectableAt(Vec2 p, GameObject** hitObject);
    void DragSlider(Slider& s, Vec2 p, bool first);
    void DragScrollbar(Scrollbar& s, Vec2 p);
    void Focus(InputField* field);

    FontAtlas& font_;
    PictureAtlas pictures_;
    UiDrawList list_;
    std::vector<UiVertex> previous_;  // the last build's vertices, to tell what changed
    const Camera* layerCamera_ = nullptr;
    int layerClip_[4] = {0, 0, 0, 0};
    Vec2 clipMin_{0.0f}, clipMax_{0.0f};  // the current canvas in drawable pixels
    std::vector<Hit> hits_;
    std::vector<Camera*> cams_;  // this frame's, in depth order (kept to reuse their storage)
    std::vector<Canvas*> canvases_;
    std::vector<Selectable*> selectables_;
    struct TextLine {
        std::vector<uint32_t> cps;
        float w = 0;
    };
    std::vector<TextLine> lines_;  // DrawText's scratch
    std::vector<uint32_t> word_;
    // Laid out and tinted by the build they were last written in: entries are overwritten rather
    // than rebuilt each frame (no allocation once the UI has been seen), stale ones pruned now and then.
    struct Placed {
        Node node;
        uint64_t build = 0;
    };
    struct Tint {
        Selectable* selectable = nullptr;
        uint64_t build = 0;
    };
    const Node* NodeOf(const GameObject* go) const;
    std::unordered_map<const GameObject*, Placed> nodes_;
    std::unordered_map<const Graphic*, Tint> tintOf_;
    uint64_t build_ = 1;
    float scale_ = 1.0f;
    float time_ = 0.0f;
    Vec2 drawable_{0.0f};

    Ref<Selectable> pressed_;
    float dragOffset_ = 0.0f;  // pointer to handle centre, along the slider, in its area units
    Ref<InputField> focused_;
};

}  // namespace eng::render
