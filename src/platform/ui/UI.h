// UI widget models: rect transforms, labels, images, sliders, buttons, input fields, dropdowns and
// scrollbars as components. Headless: the backend lays them out, draws them and feeds them input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

namespace eng {

// Handlers bound to a widget event; the game binds operations without arguments (or an index).
template <class... Args>
class WidgetEvent {
public:
    void AddListener(std::function<void(Args...)> f) { listeners_.push_back(std::move(f)); }
    void RemoveAllListeners() { listeners_.clear(); }
    void Invoke(Args... args) {
        auto copy = listeners_;  // a handler may rebind the event
        for (auto& f : copy) f(args...);
    }
    size_t count() const { return listeners_.size(); }

private:
    std::vector<std::function<void(Args...)>> listeners_;
};

// [SECTION] Canvas and rect transforms
//
// UI world space: one unit is one reference pixel, y up, whatever the window size. A root canvas
// covers [0, ref.x] x [0, ref.y] (its centre, the world position of its rect transform, is (540, 960)
// for the 1080x1920 reference) with local scale 1; the backend fits that rectangle inside the window,
// centred, and draws nothing of the UI outside it. Elements lying wholly outside their canvas are
// neither drawn nor hit. A UI object's place is its RectTransform; its Transform gives only rotation
// and scale.
//
// Draw order against the cameras: canvases in ScreenSpaceCamera mode are drawn right after their
// camera's view (cameras in `depth` order, canvases of one camera by `sortingOrder`), so later
// cameras draw over them; ScreenSpaceOverlay canvases (the default) are drawn after every camera, by
// `sortingOrder`. A menu puts its background on a canvas of the first camera, a 3D model's camera
// (clearing depth only) next, then the panels on an overlay canvas.
class Canvas final : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera };
    Canvas() { receivesCallbacks_ = false; }
    void Awake() override;
    Vec2 referenceResolution{1080.0f, 1920.0f};
    int sortingOrder = 0;
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    // ScreenSpaceCamera: the camera whose view this canvas is drawn over; an overlay while unset or
    // while that camera is off.
    Ref<Camera> worldCamera;

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::Canvas); }
};

// Placement within the parent rect: anchors (fractions of the parent), offsets of the corners
// from the anchors in parent units, pivot. Scale and rotation are the transform's.
class RectTransform final : public Component {
public:
    RectTransform() { receivesCallbacks_ = false; }
    void Awake() override;
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 offsetMin{-50.0f, -50.0f};
    Vec2 offsetMax{50.0f, 50.0f};
    Vec2 pivot{0.5f, 0.5f};

    Vec2 sizeDelta() const { return offsetMax - offsetMin; }
    void SetSizeDelta(Vec2 s);
    Vec2 anchoredPosition() const;
    void SetAnchoredPosition(Vec2 p);
    // Shorthand: anchors, pivot, position and size in one call.
    void Set(Vec2 aMin, Vec2 aMax, Vec2 anchoredPos, Vec2 size, Vec2 piv = {0.5f, 0.5f});

    // World position of the pivot (z is 0). Moving it moves the children with it.
    Vec3 position() const;
    void SetPosition(Vec3 world);
    Vec3 localScale() const;
    // The laid-out rectangle in element space (pivot at the origin).
    Vec2 rectMin() const;
    Vec2 rectMax() const;
    Vec2 rectSize() const { return rectMax() - rectMin(); }
    // Corners in world space, counter-clockwise from the lower left.
    void GetWorldCorners(Vec3 out[4]) const;

private:
    // Offsets for this anchored position and size about the current pivot.
    void Place(Vec2 pos, Vec2 size);
};

// Where an element is: element space (pivot at the origin) to UI world, and its rect there.
struct UiRect {
    Mat4 toWorld{1.0f};
    Vec2 rmin{0.0f}, rmax{0.0f};
};
// The root canvas an object is drawn on (the topmost canvas above it), or nullptr.
Canvas* RootCanvasOf(const GameObject* go);
// Lays out one object from its root canvas down, without a window; false when it has no canvas
// above it (or is one). Objects without a rect transform fill their parent.
bool ComputeUiRect(const GameObject* go, UiRect& out);
// A root canvas's rect and the child rect the anchors and offsets give inside a parent.
UiRect CanvasRootRect(const Canvas& c);
UiRect ChildRect(const UiRect& parent, const RectTransform* rt, const Transform* t);
// Keeps a root canvas's rect transform saying what the canvas is (anchors 0, offsets 0..reference).
void SyncRootCanvasRect(const Canvas& c);

// Base of every drawn widget: its colour and whether it catches the pointer.
class Graphic : public Component {
public:
    Graphic() { receivesCallbacks_ = false; }
    Color color = Color::white();
    bool raycastTarget = true;
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                        LowerLeft, LowerCenter, LowerRight };

class Text final : public Graphic {
public:
    Text() { raycastTarget = false; }
    std::string text;  // UTF-8; "\n" breaks lines
    int fontSize = 40;
    bool bold = false;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    // Shrinks the text (down to resizeTextMinSize) until its wrapped lines fit the rect.
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
};

enum class FillMethod { Horizontal, Vertical, Radial360 };

// Where a fill starts. Horizontal: Left or Right; Vertical: Bottom or Top; Radial360: Bottom, Right,
// Top or Left (the same four numbers, 0..3).
namespace FillOrigin {
constexpr int Left = 0, Right = 1;
constexpr int Bottom = 0, Top = 1;
constexpr int RadialBottom = 0, RadialRight = 1, RadialTop = 2, RadialLeft = 3;
}  // namespace FillOrigin

// A picture on a rect: `sprite` names a picture of the registry (platform/ui/Pictures.h), else one of
// the backend's distance-field shapes (FontAtlas::Sprite: "round", "ring", "arrow", ...); empty draws a
// plain rectangle. The colour tints it. A picture with slice borders is drawn 9-sliced (Simple or Sliced)
// unless filled or keeping its aspect.
class Image final : public Graphic {
public:
    enum class Type { Simple, Sliced, Filled };
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount = 1.0f;  // 0..1 of the image shown when Filled
    int fillOrigin = 0;       // see FillOrigin
    bool fillClockwise = true;
    bool preserveAspect = false;  // Simple: the picture keeps its shape, centred in the rect
    // Sliced: picture pixels per UI unit for the borders (2 draws a border of 40 px 20 units wide).
    float pixelsPerUnitMultiplier = 1.0f;
    std::string sprite;
};

// Flat triangles no picture fits (a course profile): points in the element's space from its rect's
// lower-left corner, in UI units; each point's colour, tinted by `color`. Drawn in the UI's batch
// like any other graphic, so a drawing of its own costs no draw call of its own.
class UIShape final : public Graphic {
public:
    UIShape() { raycastTarget = false; }
    std::vector<Vec2> points;
    std::vector<Color32> colors;  // one per point; points without one are white
    std::vector<int> triangles;   // three indices into `points` each
};

// Anything the pointer can press.
class Selectable : public Component {
public:
    Selectable() { receivesCallbacks_ = false; }
    bool interactable = true;
    Ref<Graphic> targetGraphic;
    bool pressed = false;  // held down by the pointer (the backend sets it)

private:
    // Every widget derived from this one is listed as a selectable.
    int KindIndex() const override { return static_cast<int>(ComponentKind::Selectable); }
};

class Button final : public Selectable {
public:
    WidgetEvent<> onClick;
    // What a click does: the handlers run if the button is interactable.
    void Click() {
        if (interactable && isActiveAndEnabled()) onClick.Invoke();
    }
};

class Slider final : public Selectable {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    Direction direction = Direction::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    WidgetEvent<float> onValueChanged;

    float value() const { return value_; }
    // Clamps (and rounds for whole numbers); handlers run when the value changes.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * t); }

private:
    float Constrain(float v) const;
    float value_ = 0.0f;
};

class Scrollbar final : public Selectable {
public:
    float size = 0.2f;
    WidgetEvent<float> onValueChanged;
    float value() const { return value_; }
    void SetValue(float v);

private:
    float value_ = 0.0f;
};

class InputField final : public Selectable {
public:
    enum class ContentType { Standard, EmailAddress, IntegerNumber, Alphanumeric };
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;  // 0: none
    Ref<Text> textComponent;
    Ref<Text> placeholder;
    WidgetEvent<std::string> onValueChanged;
    WidgetEvent<std::string> onEndEdit;
    bool isFocused = false;

    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    // Keyboard input from the backend.
    void AppendText(const std::string& utf8);
    void Backspace();
    void EndEdit();

private:
    std::string text_;
};

class Dropdown final : public Selectable {
public:
    std::vector<std::string> options;
    Ref<Text> captionText;
    WidgetEvent<int> onValueChanged;
    int value() const { return value_; }
    void SetValue(int v);
    void SetValueWithoutNotify(int v);
    void RefreshShownValue();
    bool expanded = false;

private:
    int Constrain(int v) const;
    int value_ = 0;
};

// Pointer events the backend delivers to the topmost interactable widget under the pointer, and
// what game code may ask of the press under way (a swipe detector: is this press the widget's drag,
// and calling the button's click off once the press became a swipe).
class UIEvents {
public:
    // A stable id the backend gives the widget being dragged or typed into.
    static inline Selectable* focused = nullptr;

    // True while the current press started on a slider, a scrollbar, an input field or an open
    // dropdown's list: the drag belongs to that widget.
    static bool PressOnDraggable() { return pressOnDraggable_; }
    // The button under the current press will not fire when it is released.
    static void CancelClick() { clickCancelled_ = true; }
    static bool clickCancelled() { return clickCancelled_; }

    // Backend side: a press begins (on a draggable widget or not) and ends.
    static void BeginPress(bool onDraggable) {
        pressOnDraggable_ = onDraggable;
        clickCancelled_ = false;
    }
    static void EndPress() { pressOnDraggable_ = false; }
    static void Reset() {
        focused = nullptr;
        pressOnDraggable_ = clickCancelled_ = false;
    }

private:
    static inline bool pressOnDraggable_ = false;
    static inline bool clickCancelled_ = false;
};

}  // namespace eng
