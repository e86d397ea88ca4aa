// Widget behaviour that does not need a window: value rules and text editing.
#include "platform/ui/UI.h"

#include <cmath>

namespace eng {

void RectTransform::Place(Vec2 pos, Vec2 size) {
    offsetMin = pos - size * pivot;
    offsetMax = pos + size * (Vec2(1.0f) - pivot);
}

void RectTransform::SetSizeDelta(Vec2 s) { Place(anchoredPosition(), s); }

Vec2 RectTransform::anchoredPosition() const { return offsetMin + sizeDelta() * pivot; }

void RectTransform::SetAnchoredPosition(Vec2 p) { Place(p, sizeDelta()); }

void RectTransform::Set(Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Vec2 piv) {
    anchorMin = aMin;
    anchorMax = aMax;
    pivot = piv;
    Place(pos, size);
}

float Slider::Constrain(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    float c = Constrain(v);
    if (c == value_) return;
    value_ = c;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Constrain(v); }

float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0.0f;
    return (value_ - minValue) / (maxValue - minValue);
}

void Scrollbar::SetValue(float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(value_);
}

void InputField::SetText(const std::string& t) {
    std::string n = t;
    if (characterLimit > 0) {
        // Cut on a character boundary, counting UTF-8 sequences.
        int count = 0;
        size_t i = 0;
        for (; i < n.size(); ++i) {
            if ((static_cast<unsigned char>(n[i]) & 0xC0) != 0x80) {
                if (count == characterLimit) break;
                ++count;
            }
        }
        n.resize(i);
    }
    if (n == text_) return;
    text_ = n;
    if (textComponent) textComponent->text = text_;
    onValueChanged.Invoke(text_);
}

void InputField::AppendText(const std::string& utf8) {
    if (!interactable) return;
    SetText(text_ + utf8);
}

void InputField::Backspace() {
    if (!interactable || text_.empty()) return;
    std::string n = text_;
    size_t i = n.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(n[i]) & 0xC0) == 0x80) --i;
    n.resize(i);
    SetText(n);
}

void InputField::EndEdit() {
    isFocused = false;
    onEndEdit.Invoke(text_);
}

int Dropdown::Constrain(int v) const {
    int n = static_cast<int>(options.size());
    return (n == 0 || v < 0) ? 0 : (v >= n ? n - 1 : v);
}

void Dropdown::SetValue(int v) {
    int old = value_;
    SetValueWithoutNotify(v);
    if (value_ != old) onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int v) {
    value_ = Constrain(v);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    if (captionText && value_ >= 0 && value_ < static_cast<int>(options.size()))
        captionText->text = options[value_];
}

}  // namespace eng
