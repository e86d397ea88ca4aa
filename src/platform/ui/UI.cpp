// Widget behaviour that does not need a window: value rules and text editing.
#include "platform/ui/UI.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace eng {

// [SECTION] Layout

Canvas* RootCanvasOf(const GameObject* go) {
    // The walk does not stop at the first canvas: each one higher up replaces the last, so a
    // nested canvas yields to the topmost. A null object gives nullptr.
    Canvas* root = nullptr;
    for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<Canvas>()) root = c;
    return root;
}

UiRect CanvasRootRect(const Canvas& c) {
    // Driven by the window, not by its own transform: local scale 1, centre at half the reference.
    UiRect r;
    r.toWorld = glm::translate(Mat4(1.0f), Vec3(c.referenceResolution * 0.5f, 0.0f));
    r.rmin = -c.referenceResolution * 0.5f;
    r.rmax = c.referenceResolution * 0.5f;
    return r;
}

UiRect ChildRect(const UiRect& parent, const RectTransform* rt, const Transform* t) {
    // The parent's matrix is passed on unchanged too, so the rotation and scale of such an object
    // have no effect on its children.
    if (!rt) return parent;  // a plain object between UI elements fills its parent
    Vec2 psize = parent.rmax - parent.rmin;
    // Anchors pick points in the parent's rect and offsets shift the corners from them. In a
    // parent spanning -540..540, anchors 0 and 1 with offsets 10 and -10 give -530..530, a width
    // of 1060.
    Vec2 cmin = parent.rmin + rt->anchorMin * psize + rt->offsetMin;
    Vec2 cmax = parent.rmin + rt->anchorMax * psize + rt->offsetMax;
    Vec2 size = cmax - cmin;
    Vec2 pivotPos = cmin + rt->pivot * size;
    UiRect n;
    // Applied right to left: scale, then rotate, both about the pivot because it is the element's
    // origin, then move to the pivot's place in the parent, then go through the parent.
    n.toWorld = parent.toWorld * glm::translate(Mat4(1.0f), Vec3(pivotPos, 0.0f)) *
                glm::mat4_cast(t->localRotation) * glm::scale(Mat4(1.0f), t->localScale);
    n.rmin = -rt->pivot * size;
    n.rmax = (Vec2(1.0f) - rt->pivot) * size;
    return n;
}

bool ComputeUiRect(const GameObject* go, UiRect& out) {
    Canvas* root = RootCanvasOf(go);
    if (!root) return false;
    // The chain from just below the root canvas down to the object.
    const GameObject* chain[64];
    int n = 0;
    // For the root canvas itself the chain stays empty and the result is the canvas rect.
    for (Transform* t = go->transform(); t && t->gameObject() != root->gameObject(); t = t->parent()) {
        if (n == 64) return false;  // deeper than any UI tree
        chain[n++] = t->gameObject();
    }
    UiRect r = CanvasRootRect(*root);
    // The chain was gathered upwards, so it is read backwards: each rect needs its parent's
    // finished first.
    for (int i = n - 1; i >= 0; --i)
        r = ChildRect(r, chain[i]->GetComponent<RectTransform>(), chain[i]->transform());
    out = r;
    return true;
}

void SyncRootCanvasRect(const Canvas& c) {
    auto* rt = c.GetComponent<RectTransform>();
    // A nested canvas is laid out by its own anchors, so only the topmost one is overwritten.
    if (!rt || RootCanvasOf(c.gameObject()) != &c) return;
    rt->anchorMin = rt->anchorMax = Vec2(0.0f);
    rt->pivot = Vec2(0.5f);
    rt->offsetMin = Vec2(0.0f);
    rt->offsetMax = c.referenceResolution;
}

// Both this and RectTransform::Awake synchronise, so the rect is right whichever of the two
// components wakes last.
void Canvas::Awake() { SyncRootCanvasRect(*this); }

void RectTransform::Awake() {
    if (auto* c = GetComponent<Canvas>()) SyncRootCanvasRect(*c);
}

Vec3 RectTransform::position() const {
    UiRect r;
    // Without a layout the anchors have nothing to refer to, so the offsets alone give the place,
    // as in anchoredPosition.
    if (!ComputeUiRect(gameObject(), r)) return Vec3(offsetMin + sizeDelta() * pivot, 0.0f);
    Vec4 p = r.toWorld * Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return Vec3(p.x, p.y, 0.0f);
}

void RectTransform::SetPosition(Vec3 world) {
    Canvas* root = RootCanvasOf(gameObject());
    if (root && root->gameObject() == gameObject()) return;  // a root canvas sits where the window puts it
    UiRect parent;
    Transform* p = transform()->parent();
    if (!root || !p || !ComputeUiRect(p->gameObject(), parent)) {
        // No parent rect to convert through: the move is applied to the offsets directly, both by
        // the same amount so the size stays.
        Vec2 d = Vec2(world) - Vec2(position());
        offsetMin += d;
        offsetMax += d;
        return;
    }
    // The pivot's place in the parent's element space, now and wanted.
    Vec2 psize = parent.rmax - parent.rmin;
    Vec2 cmin = parent.rmin + anchorMin * psize + offsetMin;
    Vec2 cmax = parent.rmin + anchorMax * psize + offsetMax;
    Vec2 now = cmin + pivot * (cmax - cmin);
    // The inverse undoes the parent's position, rotation and scale, since offsets are in parent
    // units. Under a parent scaled by 2, a move of 10 in the world changes the offsets by 5.
    Vec4 want = glm::inverse(parent.toWorld) * Vec4(world.x, world.y, 0.0f, 1.0f);
    Vec2 d = Vec2(want.x, want.y) - now;
    offsetMin += d;
    offsetMax += d;
}

Vec3 RectTransform::localScale() const { return transform()->localScale; }

Vec2 RectTransform::rectMin() const {
    UiRect r;
    return ComputeUiRect(gameObject(), r) ? r.rmin : -pivot * sizeDelta();
}

Vec2 RectTransform::rectMax() const {
    UiRect r;
    return ComputeUiRect(gameObject(), r) ? r.rmax : (Vec2(1.0f) - pivot) * sizeDelta();
}

void RectTransform::GetWorldCorners(Vec3 out[4]) const {
    UiRect r;
    if (!ComputeUiRect(gameObject(), r)) {
        // Same fallback as rectMin, rectMax and position, so the corners agree with them when
        // there is no layout.
        r.rmin = -pivot * sizeDelta();
        r.rmax = (Vec2(1.0f) - pivot) * sizeDelta();
        r.toWorld = glm::translate(Mat4(1.0f), position());
    }
    const Vec2 c[4] = {r.rmin, {r.rmax.x, r.rmin.y}, r.rmax, {r.rmin.x, r.rmax.y}};
    for (int i = 0; i < 4; ++i) out[i] = Vec3(r.toWorld * Vec4(c[i], 0.0f, 1.0f));
}

// [SECTION] Widgets

void RectTransform::Place(Vec2 pos, Vec2 size) {
    // Splits the size around the pivot, the inverse of anchoredPosition and sizeDelta. Position
    // 100, size 40 and pivot 0.25 give offsets 90 and 130, and 90 + 40 * 0.25 is 100 again.
    offsetMin = pos - size * pivot;
    offsetMax = pos + size * (Vec2(1.0f) - pivot);
    // A root canvas's rect says what the window makes of it, whatever a builder asks.
    if (gameObject())
        if (auto* c = GetComponent<Canvas>()) SyncRootCanvasRect(*c);
}

void RectTransform::SetSizeDelta(Vec2 s) { Place(anchoredPosition(), s); }

Vec2 RectTransform::anchoredPosition() const { return offsetMin + sizeDelta() * pivot; }

void RectTransform::SetAnchoredPosition(Vec2 p) { Place(p, sizeDelta()); }

void RectTransform::Set(Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Vec2 piv) {
    anchorMin = aMin;
    anchorMax = aMax;
    pivot = piv;
    // Must come after the pivot is assigned, because Place computes the offsets from it.
    Place(pos, size);
}

float Slider::Constrain(float v) const {
    // Sorted so that a slider whose minimum exceeds its maximum still clamps to the span between
    // them.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    float c = Constrain(v);
    // Compared after constraining: with whole numbers, 2.3 on a slider at 2 raises no event. The
    // value is stored before the handlers run, so one that sets the same value again does not
    // recurse.
    if (c == value_) return;
    value_ = c;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Constrain(v); }

float Slider::normalizedValue() const {
    // An empty range would divide by zero. A reversed one works: from 10 to 0, value 4 gives -6 /
    // -10 = 0.6.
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
            // UTF-8 continuation bytes look like 10xxxxxx, so only bytes that begin a character
            // are counted. With limit 2, "aéb" stops at byte 3, keeping both bytes of the é.
            if ((static_cast<unsigned char>(n[i]) & 0xC0) != 0x80) {
                if (count == characterLimit) break;
                ++count;
            }
        }
        n.resize(i);
    }
    // Checked after the cut, so typing at the end of a full field changes nothing and raises no
    // event.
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
    // Steps back over continuation bytes to the one that begins the last character, so a
    // multi-byte character goes whole.
    size_t i = n.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(n[i]) & 0xC0) == 0x80) --i;
    n.resize(i);
    SetText(n);
}

void InputField::EndEdit() {
    isFocused = false;
    // Runs whether or not the text changed, with the focus already cleared.
    onEndEdit.Invoke(text_);
}

int Dropdown::Constrain(int v) const {
    int n = static_cast<int>(options.size());
    // With three options, 7 becomes 2 and -1 becomes 0; an empty list also gives 0, although no
    // option has that index.
    return (n == 0 || v < 0) ? 0 : (v >= n ? n - 1 : v);
}

void Dropdown::SetValue(int v) {
    // The old value is kept to compare with the constrained one, so an out-of-range request that
    // ends on the current option is silent. The caption is refreshed either way.
    int old = value_;
    SetValueWithoutNotify(v);
    if (value_ != old) onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int v) {
    value_ = Constrain(v);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    // The value is not constrained again when options change, so it is checked here; if it points
    // at no option, the caption keeps its text.
    if (captionText && value_ >= 0 && value_ < static_cast<int>(options.size()))
        captionText->text = options[value_];
}

}  // namespace eng
