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

// The root of a UI tree: reference resolution 1080x1920, scaled to fit the window.
class Canvas final : public Component {
public:
    Canvas() { receivesCallbacks_ = false; }
    Vec2 referenceResolution{1080.0f, 1920.0f};
    int sortingOrder = 0;
};

// Placement within the parent rect: anchors (fractions of the parent), offsets of the corners
// from the anchors in reference pixels, pivot. Scale is the transform's localScale.
class RectTransform final : public Component {
public:
    RectTransform() { receivesCallbacks_ = false; }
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

private:
    // Offsets for this anchored position and size about the current pivot.
    void Place(Vec2 pos, Vec2 size);
};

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
};

enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image final : public Graphic {
public:
    enum class Type { Simple, Filled };
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount = 1.0f;  // 0..1 of the image shown when Filled
    std::string sprite;       // a named look the backend knows ("round", "arrow", ...) or empty
};

// Anything the pointer can press.
class Selectable : public Component {
public:
    Selectable() { receivesCallbacks_ = false; }
    bool interactable = true;
    Ref<Graphic> targetGraphic;
    bool pressed = false;  // held down by the pointer (the backend sets it)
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

// Pointer events the backend delivers to the topmost interactable widget under the pointer.
class UIEvents {
public:
    // A stable id the backend gives the widget being dragged or typed into.
    static inline Selectable* focused = nullptr;
};

}  // namespace eng
