// UI layout, batching, hit-testing and widget input.
#include "platform/render/Ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Sort.h"

namespace eng::render {

namespace {

// The colour tints of a selectable's target graphic, as the engine's default transition has them.
constexpr Color kPressedTint{0.78f, 0.78f, 0.78f, 1.0f};
// Multiplying by this halves the alpha as well as dimming the colour, so a disabled widget also
// turns half see-through.
constexpr Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};
// Used twice in DrawText: for the caret quad itself and for the room left beside a text too long
// for its field. Both must use the same width or the caret leaves the field.
constexpr float kCaretWidth = 4.0f;    // reference px
// The floor for a popup row. DrawPopup multiplies it by scale_ because it works in drawable
// pixels.
constexpr float kMinPopupRow = 48.0f;  // reference px

// Channels are not clamped here; Byte does that when the colour goes into vertices.
Color Mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Clamping comes before the cast, so a tint above 1 saturates instead of wrapping round to a dark
// value. 0.5 gives 127.5, which rounds to 128.
uint8_t Byte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// There is no divide by w, so this holds for affine matrices: moves, turns and scales.
Vec2 Apply(const Mat4& m, Vec2 p) {
    Vec4 r = m * Vec4(p, 0.0f, 1.0f);
    return Vec2(r.x, r.y);
}

// Positive when b lies counter-clockwise of a, zero when they are parallel; InQuad relies on the
// sign.
float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// A laid-out element's rectangle as four corners in drawable pixels, counter-clockwise.
void CornersOfNode(const Mat4& m, Vec2 rmin, Vec2 rmax, Vec2 out[4]) {
    // Each corner goes through the matrix on its own, so a turned element keeps its true outline
    // for hit-testing.
    out[0] = Apply(m, rmin);
    out[1] = Apply(m, {rmax.x, rmin.y});
    out[2] = Apply(m, rmax);
    out[3] = Apply(m, {rmin.x, rmax.y});
}

// A point is outside when it lies left of one edge and right of another. Either winding works, and
// a point on an edge gives 0 and counts as inside. For the square (0,0) to (1,1), the point (2,
// 0.5) gives 0.5 at the bottom edge and -1 at the right one, so it is outside.
bool InQuad(const Vec2 c[4], Vec2 p) {
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        float k = Cross(c[(i + 1) % 4] - c[i], p - c[i]);
        pos |= k > 0;
        neg |= k < 0;
    }
    return !(pos && neg);
}

// Picks the axis index used on anchors and rects: 0 for x, 1 for y.
bool Horizontal(Slider::Direction d) {
    return d == Slider::Direction::LeftToRight || d == Slider::Direction::RightToLeft;
}
// True where the value grows towards the low coordinate. As y points up, that includes top to
// bottom.
bool Reversed(Slider::Direction d) {
    return d == Slider::Direction::RightToLeft || d == Slider::Direction::TopToBottom;
}

// The search starts at the parent, so a canvas does not count as its own ancestor. Build uses this
// to drop nested canvases, which are drawn during the walk of the canvas above them and would
// otherwise be drawn twice.
bool HasCanvasAncestor(const GameObject* go) {
    for (Transform* t = go->transform()->parent(); t; t = t->parent())
        if (t->gameObject()->GetComponent<Canvas>()) return true;
    return false;
}

// PointerDown passes the result to UIEvents::BeginPress, so a new widget that is worked by
// dragging needs an entry here.
bool Draggable(const Selectable* s) {
    return dynamic_cast<const Slider*>(s) || dynamic_cast<const Scrollbar*>(s) ||
           dynamic_cast<const InputField*>(s);
}

// The live components of a kind under active objects, in scene order (objects and components both
// take rising ids as they are created and added).
template <class T>
void Gather(ComponentKind kind, std::vector<T*>& out) {
    // Clearing keeps the capacity, so repeated builds reuse the storage. T must fit the kind asked
    // for, as the cast below is unchecked.
    out.clear();
    for (const auto& c : ComponentsOfKind(kind))
        if (!c->IsDestroyed() && !c->gameObject()->IsDestroyed() && c->gameObject()->activeInHierarchy())
            out.push_back(static_cast<T*>(c.get()));
    // Pairs compare by object first, then by component: (5, 9) comes before (7, 6).
    auto key = [](const T* c) { return std::pair(c->gameObject()->GetInstanceID(), c->GetInstanceID()); };
    // A list already in order, the cheap case, costs one pass and no sort.
    if (!std::is_sorted(out.begin(), out.end(), [&](const T* a, const T* b) { return key(a) < key(b); }))
        std::sort(out.begin(), out.end(), [&](const T* a, const T* b) { return key(a) < key(b); });
}

}  // namespace

// The smaller ratio lets the whole reference area fit: 1920x1080 pixels over a 1000x1000 reference
// gives min(1.92, 1.08) = 1.08. The lower bound keeps the scale above zero for an empty window, as
// DrawPopup divides by it and the drag code inverts matrices built from it.
float UiSystem::CanvasScale(Vec2 px, Vec2 ref) {
    if (ref.x <= 0 || ref.y <= 0) return 1.0f;
    return std::max(1e-4f, std::min(px.x / ref.x, px.y / ref.y));
}

// Scales first, then centres what is left over. With 1920x1080 pixels and a 1000x1000 reference
// the scale is 1.08 and the offset (420, 0), so x = 1000 lands on pixel 1500.
Mat4 UiSystem::WorldToDrawable(Vec2 px, Vec2 ref) {
    float s = CanvasScale(px, ref);
    Vec2 offset = (px - ref * s) * 0.5f;
    return glm::translate(Mat4(1.0f), Vec3(offset, 0.0f)) * glm::scale(Mat4(1.0f), Vec3(s, s, 1.0f));
}

// The maps are keyed by object addresses, so entries must not outlive the scene they came from.
// The build counter runs on, which keeps new stamps distinct from old ones.
void UiSystem::Reset() {
    pressed_.reset();
    focused_.reset();
    popup_ = Popup{};
    list_.vertices.clear();
    list_.batches.clear();
    previous_.clear();
    hits_.clear();
    nodes_.clear();
    tintOf_.clear();
    UIEvents::Reset();
}

// [SECTION] Layout and batch

void UiSystem::SyncSliderVisuals() {
    // Writes slider values into anchors, so it has to run after the selectables are gathered and
    // before Visit turns anchors into rectangles.
    for (Selectable* sel : selectables_) {
        auto* s = dynamic_cast<Slider*>(sel);
        if (!s) continue;
        float v = s->normalizedValue();
        int axis = Horizontal(s->direction) ? 0 : 1;
        bool rev = Reversed(s->direction);
        if (RectTransform* fill = s->fillRect.get()) {
            Image* img = fill->GetComponent<Image>();
            // A filled image is cut by its own fill amount, so its rect stays whole; stretching
            // the anchors too would apply the value twice.
            if (img && img->type == Image::Type::Filled) {
                img->fillAmount = v;
            } else {
                // The fill grows from the end where the value is 0. At 0.3 it spans 0 to 0.3, or
                // 0.7 to 1 when reversed.
                fill->anchorMin[axis] = rev ? 1.0f - v : 0.0f;
                fill->anchorMax[axis] = rev ? 1.0f : v;
            }
        }
        if (RectTransform* handle = s->handleRect.get()) {
            // Both anchors meet at one point, so the handle moves along the axis without being
            // stretched by it.
            handle->anchorMin[axis] = rev ? 1.0f - v : v;
            handle->anchorMax[axis] = handle->anchorMin[axis];
        }
    }
}

// Rebuilds the whole vertex list from the scene: gathers widgets, sorts canvases, walks each tree,
// then adds the popup and works out what changed. The hit list and node rectangles made here serve
// the pointer methods until the next build.
void UiSystem::Build(Vec2 drawablePx, float timeSeconds) {
    pictures_.Sync();
    list_.pictures = &pictures_;
    // The last build's vertices are kept for MarkChanges, and their predecessor's storage is
    // reused for the new list, so two buffers take turns.
    std::swap(list_.vertices, previous_);
    list_.vertices.clear();
    list_.batches.clear();
    hits_.clear();
    // Entries of objects not laid out over the last kSweep builds go (destroyed ones, screens long
    // off); one hidden for a moment keeps its entry, so showing it again allocates nothing.
    constexpr uint64_t kSweep = 600;
    // Entries are checked once every kSweep builds. One last laid out in build 600 survives the
    // sweep at 1200, as 600 + 600 is not below 1200, and goes at 1800.
    if (++build_ % kSweep == 0) {
        std::erase_if(nodes_, [&](const auto& kv) { return kv.second.build + kSweep < build_; });
        std::erase_if(tintOf_, [&](const auto& kv) { return kv.second.build + kSweep < build_; });
    }
    drawable_ = drawablePx;
    time_ = timeSeconds;
    scale_ = CanvasScale(drawablePx);
    // A widget disabled or hidden while held is let go here, so it neither stays tinted nor keeps
    // receiving pointer moves.
    if (pressed_ && !pressed_->isActiveAndEnabled()) {
        pressed_->pressed = false;
        pressed_.reset();
    }
    // The active widgets, cameras and canvases, from the engine's lists of their kinds (a walk of the
    // whole scene cost more than the rest of the UI together), put back in scene order: objects as
    // created, each one's components as added. Ties of depth or sorting order keep that order.
    std::vector<Camera*>& cams = cams_;
    std::vector<Canvas*>& canvases = canvases_;
    Gather(ComponentKind::Selectable, selectables_);
    Gather(ComponentKind::Camera, cams);
    Gather(ComponentKind::Canvas, canvases);
    SyncSliderVisuals();
    // The open list is found afresh from the expanded flags, so game code can open or close one by
    // setting the flag. If several are expanded, the first in scene order wins.
    popup_.dropdown.reset();
    for (Selectable* s : selectables_) {
        // Without a set target, the tint falls on a graphic of the selectable's own object.
        Graphic* g = s->targetGraphic ? s->targetGraphic.get() : s->GetComponent<Graphic>();
        // The build stamp lets Visit ignore tints left from earlier builds without clearing the
        // map.
        if (g) tintOf_[g] = Tint{s, build_};
        if (auto* d = dynamic_cast<Dropdown*>(s); d && d->expanded && !popup_.dropdown) popup_.dropdown = d;
    }

    // Canvases in draw order: those over a camera's view in the cameras' depth order, then the
    // overlays; by sorting order within each.
    std::erase_if(cams, [](Camera* c) { return !c->enabled; });
    std::erase_if(canvases, [](Canvas* c) { return HasCanvasAncestor(c->gameObject()); });
    // Must come before slot is used, since slot returns positions in this sorted list.
    InsertionSort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // Gives the place of a canvas among the cameras. Overlays, and canvases whose camera is not
    // among the active ones, get cams.size() and so sort after all camera views.
    auto slot = [&](const Canvas* c) {
        if (c->renderMode != Canvas::RenderMode::ScreenSpaceCamera || !c->worldCamera) return cams.size();
        auto it = std::find(cams.begin(), cams.end(), c->worldCamera.get());
        return it == cams.end() ? cams.size() : static_cast<size_t>(it - cams.begin());
    };
    InsertionSort(canvases.begin(), canvases.end(), [&](Canvas* a, Canvas* b) {
        size_t sa = slot(a), sb = slot(b);
        return sa != sb ? sa < sb : a->sortingOrder < b->sortingOrder;
    });
    for (Canvas* c : canvases) {
        // Brings the root's rect up to date before CanvasRootRect and the children's layout read
        // it.
        SyncRootCanvasRect(*c);
        Vec2 ref = c->referenceResolution;
        float s = CanvasScale(drawablePx, ref);
        Mat4 screen = WorldToDrawable(drawablePx, ref);
        // The reference area in drawable pixels. OnCanvas tests against it, and each hit keeps a
        // copy, so presses are limited to the same area.
        clipMin_ = Vec2(screen * Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        clipMax_ = clipMin_ + ref * s;
        // Rounds outwards so partly covered edge pixels stay in: 420.4 to 1499.6 becomes start 420
        // and width 1080.
        int clip[4] = {static_cast<int>(std::floor(clipMin_.x)), static_cast<int>(std::floor(clipMin_.y)),
                       static_cast<int>(std::ceil(clipMax_.x) - std::floor(clipMin_.x)),
                       static_cast<int>(std::ceil(clipMax_.y) - std::floor(clipMin_.y))};
        // Over the last camera's view nothing else comes before the overlays: such a canvas goes in
        // their batch (a menu's backdrop with its panels when no model's camera is on).
        size_t k = slot(c);
        // With two cameras, slot 0 keeps its camera while slot 1, the last, and slot 2, the
        // overlays, both get null and can share a batch.
        BeginLayer(k + 1 < cams.size() ? cams[k] : nullptr, clip);
        UiRect root = CanvasRootRect(*c);
        Node n{screen * root.toWorld, root.rmin, root.rmax};
        Visit(c->gameObject(), n, true);
    }
    // The popup may reach past its canvas, so its layer is clipped to the whole drawable. Coming
    // last puts it over all canvases.
    int whole[4] = {0, 0, static_cast<int>(drawablePx.x), static_cast<int>(drawablePx.y)};
    BeginLayer(nullptr, whole);
    DrawPopup();
    // BeginLayer reuses an empty open batch, so the last one is the only one that can still be
    // empty.
    if (!list_.batches.empty() && list_.batches.back().count == 0) list_.batches.pop_back();
    MarkChanges();
}

// Finds the span of vertices that differs from the build before by trimming equal ones from both
// ends. If only 30 to 35 of 100 changed, the result is 30 to 36, end excluded; if none did, both
// ends are equal. A different vertex count marks the whole list, as positions no longer
// correspond.
void UiSystem::MarkChanges() {
    // The span is relative to this build number. A copy of the vertices taken at another build
    // cannot be patched with the span and needs the full list.
    list_.previousBuild = list_.build;
    list_.build = build_;
    const std::vector<UiVertex>& now = list_.vertices;
    size_t first = 0, end = now.size();
    if (now.size() == previous_.size()) {
        auto same = [&](size_t i) { return std::memcmp(&now[i], &previous_[i], sizeof(UiVertex)) == 0; };
        while (first < end && same(first)) ++first;
        while (end > first && same(end - 1)) --end;
    }
    list_.changedFirst = first;
    list_.changedEnd = end;
}

// Compares the bounding box of the corners with the canvas area; merely touching an edge counts as
// off. The box of a turned element can overlap while the element itself does not, which only costs
// some unseen vertices.
bool UiSystem::OnCanvas(const Node& n) const {
    Vec2 c[4];
    CornersOfNode(n.m, n.rmin, n.rmax, c);
    Vec2 lo = glm::min(glm::min(c[0], c[1]), glm::min(c[2], c[3]));
    Vec2 hi = glm::max(glm::max(c[0], c[1]), glm::max(c[2], c[3]));
    return hi.x > clipMin_.x && lo.x < clipMax_.x && hi.y > clipMin_.y && lo.y < clipMax_.y;
}

// Lays out one object, adds its graphics and hit area, then goes down to its children. Parents
// therefore come before children in both lists, which puts children on top when drawn and when
// hit. An inactive object ends the walk for its whole subtree.
void UiSystem::Visit(GameObject* go, const Node& parent, bool isRoot) {
    if (!go->activeSelf()) return;
    Node n = parent;
    if (!isRoot) {
        UiRect r = ChildRect({parent.m, parent.rmin, parent.rmax}, go->GetComponent<RectTransform>(),
                             go->transform());
        n = Node{r.toWorld, r.rmin, r.rmax};
    }
    // Recorded even when the object is off its canvas, so NodeOf still answers for it this build.
    nodes_[go] = Placed{n, build_};
    // Wholly off its canvas (a screen slid away): neither drawn nor hit; its children may still show.
    const bool shown = OnCanvas(n);

    bool hitAdded = false;
    Selectable* own = go->GetComponent<Selectable>();
    for (const auto& comp : go->components()) {
        // Off the canvas no graphic is drawn and hitAdded stays false.
        if (!shown) break;
        auto* g = dynamic_cast<Graphic*>(comp.get());
        if (!g || !g->enabled || g->IsDestroyed()) continue;
        Color col = g->color;
        auto tint = tintOf_.find(g);
        // An entry from an earlier build may belong to a selectable that is no longer active, so
        // the stamp has to match.
        if (tint != tintOf_.end() && tint->second.build == build_) {
            Selectable* s = tint->second.selectable;
            if (!s->interactable)
                col = Mul(col, kDisabledTint);
            else if (s->pressed)
                col = Mul(col, kPressedTint);
        }
        if (auto* img = dynamic_cast<Image*>(g)) {
            DrawImage(*img, n, col);
        } else if (auto* txt = dynamic_cast<Text*>(g)) {
            // The caret goes to the text of the focused field, matched by its textComponent rather
            // than by place in the tree.
            const InputField* focused = focused_.get();
            bool caret = focused && focused->textComponent.get() == txt;
            bool skip = false, fieldText = false;
            // A field's text and placeholder keep to one line inside it; the placeholder shows only
            // while the field is empty.
            for (GameObject* owner : {go, go->transform()->parent() ? go->transform()->parent()->gameObject()
                                                                     : nullptr}) {
                // The field may sit on the text's own object or on its direct parent; one further
                // up is not found, and the text then wraps like ordinary text.
                auto* field = owner ? owner->GetComponent<InputField>() : nullptr;
                if (!field) continue;
                if (field->placeholder.get() == txt) {
                    fieldText = true;
                    skip = !field->text().empty();
                }
                if (field->textComponent.get() == txt) fieldText = true;
            }
            if (!skip) DrawText(*txt, n, col, caret, fieldText);
        } else if (auto* shape = dynamic_cast<UIShape*>(g)) {
            DrawShape(*shape, n, col);
        }
        // Counts whatever was drawn, so a graphic with an alpha of 0 can still catch presses.
        hitAdded |= g->raycastTarget;
    }
    // A selectable without a raycast graphic still takes presses on its rect.
    if (shown && (hitAdded || own)) {
        // The canvas area is copied because clipMin_ and clipMax_ move on with the next canvas.
        // Disabled widgets are added too, so they still shield what lies behind them.
        Hit h{{}, go, clipMin_, clipMax_};
        CornersOfNode(n.m, n.rmin, n.rmax, h.c);
        hits_.push_back(h);
    }
    // Drawn after the object's own graphics, so the handle lies over the bar's background but
    // under its children.
    if (auto* sb = dynamic_cast<Scrollbar*>(own); sb && shown) DrawScrollbarHandle(*sb, n);
    if (auto* dd = dynamic_cast<Dropdown*>(own); dd && shown) DrawDropdownArrow(*dd, n);
    // Children may be added while we walk (none are here), so index rather than iterate.
    Transform* t = go->transform();
    for (int i = 0; i < t->childCount(); ++i) Visit(t->GetChild(i)->gameObject(), n, false);
}

// Continues the open batch if camera and clip match, relabels it if nothing has been drawn into it
// yet, and otherwise starts a new one at the current end of the vertices. Batches thus cover the
// list in order, without gaps.
void UiSystem::BeginLayer(const Camera* cam, const int clip[4]) {
    UiBatch* open = list_.batches.empty() ? nullptr : &list_.batches.back();
    if (open && open->camera == cam && std::equal(clip, clip + 4, open->clip)) return;
    if (open && open->count == 0) {
        open->camera = cam;
        std::copy(clip, clip + 4, open->clip);
        return;
    }
    UiBatch b;
    b.first = static_cast<int>(list_.vertices.size());
    b.camera = cam;
    std::copy(clip, clip + 4, b.clip);
    list_.batches.push_back(b);
}

// A batch must be open, as the count goes to the last one. The mode tells the source of the
// colour: 0 the font atlas's white spot, 1 a shape from the font atlas, 2 and up a picture page.
void UiSystem::Vertex(Vec2 p, Vec2 uv, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float mode) {
    list_.vertices.push_back({p.x, p.y, uv.x, uv.y, r, g, b, a, mode});
    ++list_.batches.back().count;
}

// a is the lower-left and b the upper-right corner in the space of m; uvA and uvB belong to the
// same corners.
void UiSystem::Quad(const Mat4& m, Vec2 a, Vec2 b, Vec2 uvA, Vec2 uvB, Color col, float mode) {
    uint8_t r = Byte(col.r), g = Byte(col.g), bl = Byte(col.b), al = Byte(col.a);
    // Tested after rounding: an alpha of 0.001 becomes 0 and adds no vertices, while 0.002 rounds
    // to 1 and is drawn.
    if (al == 0) return;
    if (list_.batches.empty()) {
        int whole[4] = {0, 0, static_cast<int>(drawable_.x), static_cast<int>(drawable_.y)};
        BeginLayer(nullptr, whole);
    }
    Vec2 p[4] = {Apply(m, a), Apply(m, {b.x, a.y}), Apply(m, b), Apply(m, {a.x, b.y})};
    Vec2 uv[4] = {uvA, {uvB.x, uvA.y}, uvB, {uvA.x, uvB.y}};
    // Two triangles sharing the diagonal from corner 0 to corner 2, both wound the same way.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) Vertex(p[k], uv[k], r, g, bl, al, mode);
}

// For corners already in drawable pixels. Both uvs are the same white spot, so the colour comes
// out flat.
void UiSystem::QuadPx(Vec2 a, Vec2 b, Color col) {
    Vec2 w = font_.whiteUv();
    Quad(Mat4(1.0f), a, b, w, w, col, 0.0f);
}

// Looks the sprite up among the pictures first, then among the font atlas's shapes. With no name
// or no match it draws a plain rectangle in the colour.
void UiSystem::DrawImage(const Image& img, const Node& n, Color col) {
    Vec2 a = n.rmin, b = n.rmax;
    const PictureAtlas::Entry* pic = img.sprite.empty() ? nullptr : pictures_.Find(img.sprite);
    UvRect uv;
    float mode = 0.0f;
    if (pic) {
        uv = {pic->u0, pic->v0, pic->u1, pic->v1};
        // The page number is carried in the vertex mode, so pictures from different pages can
        // share a batch.
        mode = 2.0f + static_cast<float>(pic->page);
    } else if (!img.sprite.empty() && font_.Sprite(img.sprite, uv)) {
        mode = 1.0f;
    } else {
        Vec2 w = font_.whiteUv();
        uv = {w.x, w.y, w.x, w.y};
    }
    // Quads run from the lower-left corner; v0 is the picture's top row.
    Vec2 uvA(uv.u0, uv.v1), uvB(uv.u1, uv.v0);
    // A picture with slice borders keeps its corners whatever the rect (unless filled).
    if (img.type != Image::Type::Filled && !img.preserveAspect && pic && pic->border != Vec4(0.0f)) {
        DrawSliced(n, *pic, img.pixelsPerUnitMultiplier, col);
        return;
    }
    // Fits the picture inside the rect and centres it: 50x50 in 200x100 gives k = min(4, 2) = 2,
    // so 100x100 in the middle. This precedes the fill, which then cuts the fitted picture and not
    // the empty margins.
    if (img.preserveAspect && pic && pic->width > 0 && pic->height > 0) {
        Vec2 size = b - a;
        float k = std::min(size.x / pic->width, size.y / pic->height);
        Vec2 fit = Vec2(pic->width, pic->height) * k, mid = (a + b) * 0.5f;
        a = mid - fit * 0.5f;
        b = mid + fit * 0.5f;
    }
    if (img.type == Image::Type::Filled) {
        float f = std::clamp(img.fillAmount, 0.0f, 1.0f);
        if (f <= 0.0f) return;
        if (img.fillMethod == FillMethod::Radial360) {
            DrawRadial(img, n, a, b, uvA, uvB, col, mode);
            return;
        }
        int axis = img.fillMethod == FillMethod::Horizontal ? 0 : 1;
        // Origin 0 (left or bottom) keeps the low end, 1 (right or top) the high end.
        if (img.fillOrigin == 1) {
            // The uvs are cut by the same share as the rect, so the picture is uncovered rather
            // than squeezed. A rect from 0 to 100 at a quarter keeps 75 to 100 and the last
            // quarter of the uvs.
            a[axis] = b[axis] - (b[axis] - a[axis]) * f;
            uvA[axis] = uvB[axis] - (uvB[axis] - uvA[axis]) * f;
        } else {
            b[axis] = a[axis] + (b[axis] - a[axis]) * f;
            uvB[axis] = uvA[axis] + (uvB[axis] - uvA[axis]) * f;
        }
    }
    Quad(n.m, a, b, uvA, uvB, col, mode);
}

void UiSystem::DrawShape(const UIShape& shape, const Node& n, Color col) {
    if (Byte(col.a) == 0) return;
    // Vertex needs an open batch, and unlike Quad it does not open one.
    if (list_.batches.empty()) {
        int whole[4] = {0, 0, static_cast<int>(drawable_.x), static_cast<int>(drawable_.y)};
        BeginLayer(nullptr, whole);
    }
    const Vec2 w = font_.whiteUv();
    const int count = static_cast<int>(shape.points.size());
    // Drops an incomplete last triangle: 8 indices give 6 corners.
    const size_t corners = shape.triangles.size() / 3 * 3;
    for (size_t i = 0; i < corners; ++i) {
        const int k = shape.triangles[i];
        if (k < 0 || k >= count) {
            // A bad index drops its whole triangle, not just a corner (the rest would shear).
            list_.vertices.resize(list_.vertices.size() - i % 3);
            // The count must shrink with the vertices, or the batch would reach past its own.
            list_.batches.back().count -= static_cast<int>(i % 3);
            // Moves to the triangle's last corner, and the loop's own step then starts the next
            // one. A bad index at 4 removes one vertex, sets i to 5 and goes on at 6.
            i += 2 - i % 3;
            continue;
        }
        const Color32 c = static_cast<size_t>(k) < shape.colors.size() ? shape.colors[k] : Color32{};
        // Points are measured from the rect's lower-left corner. Each point's colour is multiplied
        // by the graphic's colour, tint included.
        Vertex(Apply(n.m, n.rmin + shape.points[k]), w, Byte(c.r / 255.0f * col.r), Byte(c.g / 255.0f * col.g),
               Byte(c.b / 255.0f * col.b), Byte(c.a / 255.0f * col.a), 0.0f);
    }
}

void UiSystem::DrawRadial(const Image& img, const Node& n, Vec2 a, Vec2 b, Vec2 uvA, Vec2 uvB, Color col,
                          float mode) {
    // The filled part of a rectangle swept from the origin's side about its centre is the fan from
    // the centre over the start point, the corners passed and the end point.
    const float f = std::clamp(img.fillAmount, 0.0f, 1.0f);
    const float kTwoPi = 2.0f * Mathf::PI;
    // Start angles for fill origins 0 to 3: bottom, right, top and left, with 0 along +x.
    const float origins[4] = {-Mathf::PI / 2, 0.0f, Mathf::PI / 2, Mathf::PI};
    const float start = origins[std::clamp(img.fillOrigin, 0, 3)];
    const float dir = img.fillClockwise ? -1.0f : 1.0f;  // y up: clockwise turns the angle down
    Vec2 c = (a + b) * 0.5f, h = (b - a) * 0.5f;
    Vec2 uc = (uvA + uvB) * 0.5f, uh = (uvB - uvA) * 0.5f;
    // uvOf divides by the half size, so an empty rect has to stop here.
    if (h.x <= 0 || h.y <= 0) return;
    // Follows a ray from the centre to the first side it meets. With half size (100, 50) at 45
    // degrees the distances are 141.4 and 70.7, so it stops at (50, 50) from the centre. The large
    // value stands for a side the ray runs along and never meets.
    auto boundary = [&](float ang) {
        Vec2 d(std::cos(ang), std::sin(ang));
        float t = std::min(std::abs(d.x) > 1e-6f ? h.x / std::abs(d.x) : 1e9f,
                           std::abs(d.y) > 1e-6f ? h.y / std::abs(d.y) : 1e9f);
        return c + d * t;
    };
    struct Pt {
        float t;
        Vec2 p;
    };
    // Room for the start point, four corners and the end point.
    Pt pts[6];
    int np = 0;
    pts[np++] = {0.0f, boundary(start)};
    Pt corners[4];
    int nc = 0;
    const Vec2 signs[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (Vec2 sgn : signs) {
        Vec2 p = c + sgn * h;
        float ang = std::atan2(sgn.y * h.y, sgn.x * h.x);
        // The angle swept from the start to this corner, brought into 0 to a full turn whichever
        // way the fill goes.
        float t = std::fmod((ang - start) * dir, kTwoPi);
        if (t < 0) t += kTwoPi;
        // Corners at the very start or beyond the end are left out. On a square, a clockwise
        // quarter from the bottom passes just the lower-left corner, at 45 degrees, and ends in
        // the middle of the left side.
        if (t > 0 && t < f * kTwoPi) corners[nc++] = {t, p};
    }
    // At most four: an insertion sort (std::sort there makes GCC see bounds it never reaches).
    for (int i = 1; i < nc; ++i)
        for (int j = i; j > 0 && corners[j].t < corners[j - 1].t; --j) std::swap(corners[j], corners[j - 1]);
    for (int i = 0; i < nc; ++i) pts[np++] = corners[i];
    pts[np++] = {f * kTwoPi, boundary(start + dir * f * kTwoPi)};
    uint8_t r = Byte(col.r), g = Byte(col.g), bl = Byte(col.b), al = Byte(col.a);
    if (al == 0) return;
    // Maps a point by its offset from the centre as a share of the half size, so the picture stays
    // in place while the fill moves.
    auto uvOf = [&](Vec2 p) { return uc + (p - c) / h * uh; };
    Vec2 pc = Apply(n.m, c);
    // One triangle per pair of neighbouring points. They wind with the sweep, so a clockwise fill
    // gives clockwise triangles and culling by winding would hide them.
    for (int i = 0; i + 1 < np; ++i) {
        Vertex(pc, uc, r, g, bl, al, mode);
        Vertex(Apply(n.m, pts[i].p), uvOf(pts[i].p), r, g, bl, al, mode);
        Vertex(Apply(n.m, pts[i + 1].p), uvOf(pts[i + 1].p), r, g, bl, al, mode);
    }
}

void UiSystem::DrawSliced(const Node& n, const PictureAtlas::Entry& e, float ppu, Color col) {
    // Guards the divisions below; zero or less counts as 1.
    ppu = ppu > 0 ? ppu : 1.0f;
    Vec2 a = n.rmin, b = n.rmax, size = b - a;
    // Borders in UI units, shrunk together when the rect is smaller than they are.
    float L = e.border.x / ppu, B = e.border.y / ppu, R = e.border.z / ppu, T = e.border.w / ppu;
    // Both borders shrink by one factor, so they meet without overlapping: 20 + 20 in a width of
    // 30 gives k = 0.75 and 15 each. The middle column then has no width and is skipped below.
    if (L + R > size.x && L + R > 0) {
        float k = size.x / (L + R);
        L *= k;
        R *= k;
    }
    if (B + T > size.y && B + T > 0) {
        float k = size.y / (B + T);
        B *= k;
        T *= k;
    }
    const float xs[4] = {a.x, a.x + L, b.x - R, b.x};
    const float ys[4] = {a.y, a.y + B, b.y - T, b.y};
    // The uv borders use the picture's own border size, not the scaled one, so a shrunken corner
    // still shows its whole artwork.
    const float us[4] = {e.u0, e.u0 + e.border.x * e.texelU, e.u1 - e.border.z * e.texelU, e.u1};
    // Runs from v1 to v0 because ys goes upwards while v0 is the picture's top row.
    const float vs[4] = {e.v1, e.v1 - e.border.y * e.texelV, e.v0 + e.border.w * e.texelV, e.v0};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Skips cells with no area, from a missing border or a middle squeezed away.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            Quad(n.m, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, col,
                 2.0f + static_cast<float>(e.page));
        }
}

// Breaks the text into measured lines, shrinks the size if best fit asks for it, then places each
// glyph as a quad. Single-line text ignores breaks and never wraps; if too wide it is cut at the
// rect's sides.
void UiSystem::DrawText(const Text& t, const Node& n, Color col, bool caret, bool singleLine) {
    if (!font_.loaded()) return;
    int f = t.bold ? FontAtlas::Bold : FontAtlas::Regular;
    // Glyph metrics are in pixels at the bake size, so s turns them into UI units for the wanted
    // size.
    float s = static_cast<float>(std::max(1, t.fontSize)) / FontAtlas::kBakePx;
    const float em = font_.ascent(f) - font_.descent(f) + font_.lineGap(f);
    float lineH = em * s;
    float width = n.rmax.x - n.rmin.x;

    // Lines as codepoint runs, wrapped at spaces to the rect's width, in storage kept across calls.
    using Line = TextLine;
    // Only the first count entries of lines_ belong to this text; later ones are left from longer
    // texts and keep their storage.
    size_t count = 0;
    auto newLine = [&] {
        if (count == lines_.size()) lines_.emplace_back();
        lines_[count].cps.clear();
        lines_[count].w = 0;
        ++count;
    };
    auto back = [&]() -> Line& { return lines_[count - 1]; };
    // Kerning is charged to the second glyph of a pair, so prev is 0 at the start of a line. It
    // reads s by reference and so follows the best-fit loop.
    auto advance = [&](uint32_t prev, uint32_t cp) {
        return (font_.Get(f, cp).advance + (prev ? font_.Kern(f, prev, cp) : 0.0f)) * s;
    };
    std::string_view text = t.text;
    std::vector<uint32_t>& word = word_;
    // Adds the pending word to the last line, or to a new one if it would overflow. A space that
    // ends a word is part of it and measured with it.
    auto flushWord = [&]() {
        if (word.empty()) return;
        float ww = 0;
        uint32_t prev = back().cps.empty() ? 0 : back().cps.back();
        for (uint32_t cp : word) {
            ww += advance(prev, cp);
            prev = cp;
        }
        Line& l = back();
        // An empty line takes any word, so one wider than the rect stays whole on its own line
        // instead of wrapping for ever. The half unit absorbs rounding.
        if (!singleLine && !l.cps.empty() && l.w + ww > width + 0.5f) {
            // Wrap: drop the trailing space of the full line.
            while (!l.cps.empty() && l.cps.back() == ' ') {
                // Takes off exactly what was added for the space, its kerning included, so centred
                // and right-aligned lines sit correctly.
                l.w -= advance(l.cps.size() > 1 ? l.cps[l.cps.size() - 2] : 0, ' ');
                l.cps.pop_back();
            }
            newLine();
            // Measured again because the first glyph has no neighbour to kern with on the new
            // line.
            ww = 0;
            prev = 0;
            for (uint32_t cp : word) {
                ww += advance(prev, cp);
                prev = cp;
            }
        }
        // Fetched again: after a wrap the last line is a different one, and adding it may have
        // moved the storage l refers to.
        Line& cur = back();
        cur.cps.insert(cur.cps.end(), word.begin(), word.end());
        cur.w += ww;
        word.clear();
    };
    // Starts over from the first line at the current s. Empty text still gives one empty line,
    // which is where the caret of an empty field gets its place.
    auto build = [&] {
        count = 0;
        newLine();
        word.clear();
        for (size_t i = 0; i < text.size();) {
            // DecodeUtf8 moves i forward, which is why the loop has no step of its own.
            uint32_t cp = DecodeUtf8(text, i);
            if (singleLine && (cp == '\n' || cp == '\r')) continue;
            // Each break makes a line even when nothing is pending, so two in a row leave a blank
            // line. A carriage return is dropped, so a CR LF pair counts once.
            if (cp == '\n') {
                flushWord();
                newLine();
            } else if (cp == ' ') {
                word.push_back(cp);
                flushWord();
            } else if (cp != '\r') {
                word.push_back(cp);
            }
        }
        flushWord();
    };
    build();
    // Best fit: the largest size down to the minimum at which every line fits the rect's width and
    // the block its height (a longer translation shrinks instead of spilling out of its box).
    if (t.resizeTextForBestFit) {
        const float height = n.rmax.y - n.rmin.y;
        auto fits = [&] {
            if (lineH * count > height + 0.5f) return false;
            for (size_t li = 0; li < count; ++li)
                if (lines_[li].w > width + 0.5f) return false;
            return true;
        };
        for (int size = std::max(1, t.fontSize); !fits() && size > std::max(1, t.resizeTextMinSize);) {
            // Steps down by a twentieth, at least 1, and never below the minimum: 40, 38, 37 and
            // so on. At the minimum the loop ends whether or not the text fits.
            size = std::max(std::max(1, t.resizeTextMinSize), size - std::max(1, size / 20));
            s = static_cast<float>(size) / FontAtlas::kBakePx;
            // The line height has to follow s before the next build, as fits checks the block with
            // it.
            lineH = em * s;
            build();
        }
    }

    float blockH = lineH * count;
    // The alignment value counts row by row: 4 gives row 1 and column 1, the middle of both.
    int va = static_cast<int>(t.alignment) / 3, ha = static_cast<int>(t.alignment) % 3;
    // Top of the text block with y up. Centred in a rect from 0 to 100, a block of 40 starts at
    // 70.
    float top = va == 0 ? n.rmax.y : va == 1 ? (n.rmin.y + n.rmax.y + blockH) * 0.5f : n.rmin.y + blockH;
    float caretX = 0, caretBase = 0;
    for (size_t li = 0; li < count; ++li) {
        const Line& l = lines_[li];
        float base = top - font_.ascent(f) * s - lineH * li;
        float x = ha == 0 ? n.rmin.x : ha == 1 ? (n.rmin.x + n.rmax.x - l.w) * 0.5f : n.rmax.x - l.w;
        float clipLo = -1e30f, clipHi = 1e30f;
        if (singleLine && l.w > width) {
            // Too long for its field: the end shows while typing (where the caret is), else the start;
            // what falls outside the field is cut off.
            x = caret ? n.rmax.x - l.w - 2.0f - kCaretWidth : n.rmin.x;
            // The limits stay wide open for text that fits, so glyphs reaching slightly outside
            // the rect are cut only in an overlong field.
            clipLo = n.rmin.x;
            clipHi = n.rmax.x;
        }
        uint32_t prev = 0;
        for (uint32_t cp : l.cps) {
            if (prev) x += font_.Kern(f, prev, cp) * s;
            const Glyph& g = font_.Get(f, cp);
            float x0 = x + g.x0 * s, x1 = x + g.x1 * s, u0 = g.u0, u1 = g.u1;
            if (!g.empty && x1 > clipLo && x0 < clipHi && x1 > x0) {
                // Texture distance per unit of width, so a cut glyph keeps its shape. A glyph from
                // 0 to 10 with u from 0.2 to 0.3, cut at 4, starts at u = 0.24.
                const float du = (g.u1 - g.u0) / (x1 - x0);
                if (x0 < clipLo) {
                    u0 += (clipLo - x0) * du;
                    x0 = clipLo;
                }
                if (x1 > clipHi) {
                    u1 -= (x1 - clipHi) * du;
                    x1 = clipHi;
                }
                Quad(n.m, {x0, base + g.y0 * s}, {x1, base + g.y1 * s}, {u0, g.v1}, {u1, g.v0}, col, 1.0f);
            }
            x += g.advance * s;
            prev = cp;
        }
        // After the loop these hold the end of the last line, where typing goes on.
        caretX = x;
        caretBase = base;
    }
    // Lit for 0.6 of each second. In an overlong field the text ends 6 units before the right
    // side, leaving a gap of 2 and the caret's 4.
    if (caret && std::fmod(time_, 1.0f) < 0.6f) {
        Vec2 w = font_.whiteUv();
        Quad(n.m, {caretX + 2.0f, caretBase + font_.descent(f) * s},
             {caretX + 2.0f + kCaretWidth, caretBase + font_.ascent(f) * s}, w, w, col, 0.0f);
    }
}

void UiSystem::DrawScrollbarHandle(Scrollbar& sb, const Node& n) {
    Vec2 size = n.rmax - n.rmin;
    // The longer side gives the direction, and a square bar counts as horizontal. DragScrollbar
    // applies the same rule and the same length limits; change them together or the handle leaves
    // the pointer.
    bool vertical = size.y > size.x;
    float len = vertical ? size.y : size.x;
    float hl = std::clamp(sb.size, 0.05f, 1.0f) * len;
    // The handle travels over the length it does not cover: a bar of 400 with size 0.25 has a
    // handle of 100, so value 0.5 puts it at 150.
    float pos = std::clamp(sb.value(), 0.0f, 1.0f) * (len - hl);
    Vec2 a = n.rmin, b = n.rmax;
    if (vertical) {
        a.y = n.rmin.y + pos;
        b.y = a.y + hl;
    } else {
        a.x = n.rmin.x + pos;
        b.x = a.x + hl;
    }
    Color col{0.85f, 0.85f, 0.85f, 1.0f};
    if (!sb.interactable)
        col = Mul(col, kDisabledTint);
    else if (sb.pressed)
        col = Mul(col, kPressedTint);
    Vec2 w = font_.whiteUv();
    Quad(n.m, a, b, w, w, col, 0.0f);
}

void UiSystem::DrawDropdownArrow(const Dropdown& d, const Node& n) {
    // A small triangle at the right end says the box opens a list (pointing up while it is open).
    UvRect uv;
    if (!font_.Sprite("triangle", uv)) return;
    // The arrow grows with the box up to 44 units: a height of 100 gives 36, and 200 gives 44.
    float h = n.rmax.y - n.rmin.y, side = std::min(h * 0.36f, 44.0f);
    // Half a height in from the right, so the arrow is as far from that side as from the top and
    // bottom.
    Vec2 c(n.rmax.x - h * 0.5f, (n.rmin.y + n.rmax.y) * 0.5f);
    Vec2 a = c - Vec2(side * 0.5f), b = c + Vec2(side * 0.5f);
    Color col{0.4f, 0.42f, 0.47f, d.interactable ? 1.0f : 0.5f};
    // The shape points up in the atlas: its uvs upside down point it down.
    if (d.expanded)
        Quad(n.m, a, b, {uv.u0, uv.v1}, {uv.u1, uv.v0}, col, 1.0f);
    else
        Quad(n.m, a, b, {uv.u0, uv.v0}, {uv.u1, uv.v1}, col, 1.0f);
}

void UiSystem::DrawPopup() {
    Dropdown* d = popup_.dropdown.get();
    if (!d || !d->isActiveAndEnabled()) {
        popup_.dropdown.reset();
        return;
    }
    const Node* laid = NodeOf(d->gameObject());
    if (!laid || d->options.empty()) return;
    const Node& n = *laid;
    // Rows hang below the dropdown, or above it when there is more room there; they shrink to fit.
    Vec2 bottom = Apply(n.m, n.rmin), topPx = Apply(n.m, n.rmax);
    // Row height starts as the dropdown's own height in drawable pixels; the layout below stays in
    // pixels.
    float rowPx = std::abs(topPx.y - bottom.y);
    float below = std::min(bottom.y, topPx.y), above = drawable_.y - std::max(bottom.y, topPx.y);
    bool down = below >= above;
    float room = down ? below : above;
    int count = static_cast<int>(d->options.size());
    // With room for 400, 10 options and a box of 60, rows shrink to 40. If the floor is 48 they
    // stay at 48, and the next line then shows 8 of the 10.
    rowPx = std::max(std::min(rowPx, room / count), kMinPopupRow * scale_);
    int rows = std::min(count, std::max(1, static_cast<int>(room / rowPx)));
    // Puts the chosen option near the middle without running past either end. With 20 options and
    // 8 rows, value 9 starts at 5 and value 19 at 12.
    int first = std::clamp(d->value() - rows / 2, 0, count - rows);
    float x0 = std::min(bottom.x, topPx.x), x1 = std::max(bottom.x, topPx.x);
    float y0 = down ? below - rowPx * rows : drawable_.y - above;
    // Kept for PointerDown, which finds the pressed row from these corners and the row height.
    popup_.c[0] = {x0, y0};
    popup_.c[1] = {x1, y0};
    popup_.c[2] = {x1, y0 + rowPx * rows};
    popup_.c[3] = {x0, y0 + rowPx * rows};
    popup_.rowHeight = rowPx;
    popup_.first = first;
    popup_.rows = rows;
    // Drawn first and 2 pixels larger on each side, so it remains visible as a frame round the
    // rows.
    QuadPx({x0 - 2, y0 - 2}, {x1 + 2, y0 + rowPx * rows + 2}, {0.2f, 0.2f, 0.2f, 1.0f});
    Text label;
    label.fontSize = d->captionText ? d->captionText->fontSize : 40;
    // Pixels are turned back into UI units, and the text takes at most 0.7 of a row.
    label.fontSize = std::min<int>(label.fontSize, static_cast<int>(rowPx / scale_ * 0.7f));
    label.alignment = TextAnchor::MiddleLeft;
    for (int r = 0; r < rows; ++r) {
        // Rows are built from the dropdown outwards, so above it the order is reversed; either way
        // the first option shown ends up on top.
        int idx = down ? first + r : first + rows - 1 - r;
        float ry1 = down ? y0 + rowPx * (rows - r) : y0 + rowPx * (r + 1);
        float ry0 = ry1 - rowPx;
        Color bg = idx == d->value() ? Color{0.78f, 0.87f, 1.0f, 1.0f} : Color{0.97f, 0.97f, 0.97f, 1.0f};
        // One pixel less at the top lets the dark frame show through as a line between rows.
        QuadPx({x0, ry0}, {x1, ry1 - 1}, bg);
        label.text = d->options[idx];
        // The node's matrix scales by scale_, so the pixel positions are divided by it first. The
        // text is inset 16 units at each side.
        Node rowNode{glm::scale(Mat4(1.0f), Vec3(scale_, scale_, 1.0f)),
                     Vec2(x0 / scale_ + 16.0f, ry0 / scale_), Vec2(x1 / scale_ - 16.0f, ry1 / scale_)};
        DrawText(label, rowNode, {0.1f, 0.1f, 0.1f, 1.0f}, false);
    }
}

// Null unless the object was laid out in the latest build; an entry kept for a hidden object does
// not count.
const UiSystem::Node* UiSystem::NodeOf(const GameObject* go) const {
    auto it = nodes_.find(go);
    return it != nodes_.end() && it->second.build == build_ ? &it->second.node : nullptr;
}

bool UiSystem::CornersOf(const GameObject* go, Vec2 out[4]) const {
    const Node* n = NodeOf(go);
    // On failure the output corners are left untouched.
    if (!n) return false;
    CornersOfNode(n->m, n->rmin, n->rmax, out);
    return true;
}

// [SECTION] Input

Selectable* UiSystem::SelectableAt(Vec2 p, GameObject** hitObject) {
    // Walks backwards because the last added hit is the one drawn on top.
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        // Hits date from the last build, so an object may have been destroyed since.
        if (it->go->IsDestroyed() || !InQuad(it->c, p)) continue;
        if (p.x < it->clipMin.x || p.x > it->clipMax.x || p.y < it->clipMin.y || p.y > it->clipMax.y) continue;
        if (hitObject) *hitObject = it->go;
        // Climbs from the graphic to the nearest selectable, so a press on a button's label
        // reaches the button. The climb ends at a canvas, after checking that object itself.
        for (Transform* t = it->go->transform(); t; t = t->parent()) {
            if (auto* s = t->gameObject()->GetComponent<Selectable>()) return s;
            if (t->gameObject()->GetComponent<Canvas>()) break;
        }
        return nullptr;  // a plain graphic on top takes the press
    }
    return nullptr;
}

void UiSystem::Focus(InputField* field) {
    // Focusing the same field again must not end its edit.
    if (focused_.get() == field) return;
    // The old field finishes its edit before the new one takes over. A null field just drops the
    // focus.
    if (InputField* old = focused_.get()) old->EndEdit();
    focused_ = field;
    if (field) field->isFocused = true;
    UIEvents::focused = field;
}

void UiSystem::DragSlider(Slider& s, Vec2 p, bool first) {
    // The value is measured along the parent the handle or fill moves in, falling back to the
    // slider's own rect. The handle itself would not do, as it moves with the value.
    const GameObject* areaGo = s.gameObject();
    if (s.handleRect && s.handleRect->transform()->parent())
        areaGo = s.handleRect->transform()->parent()->gameObject();
    else if (s.fillRect && s.fillRect->transform()->parent())
        areaGo = s.fillRect->transform()->parent()->gameObject();
    const Node* laid = NodeOf(areaGo);
    if (!laid) return;
    const Node& n = *laid;
    // The inverse brings the press into the area's own space, so turned or scaled sliders work the
    // same way.
    Vec2 local = Apply(glm::inverse(n.m), p);
    int axis = Horizontal(s.direction) ? 0 : 1;
    float span = n.rmax[axis] - n.rmin[axis];
    if (std::abs(span) < 1e-4f) return;
    float t = (local[axis] - n.rmin[axis]) / span;
    if (Reversed(s.direction)) t = 1.0f - t;
    if (first) {
        // Grabbing the handle keeps it under the finger; a press elsewhere jumps there.
        dragOffset_ = 0.0f;
        Vec2 c[4];
        // Example: at value 0.50 a press at 0.53 on the handle stores 0.03, so moving to 0.63 sets
        // 0.60. The handle's place is that of the last build.
        if (s.handleRect && CornersOf(s.handleRect->gameObject(), c) && InQuad(c, p))
            dragOffset_ = t - s.normalizedValue();
    }
    s.SetNormalizedValue(std::clamp(t - dragOffset_, 0.0f, 1.0f));
}

void UiSystem::DragScrollbar(Scrollbar& sb, Vec2 p) {
    const Node* laid = NodeOf(sb.gameObject());
    if (!laid) return;
    const Node& n = *laid;
    Vec2 local = Apply(glm::inverse(n.m), p);
    Vec2 size = n.rmax - n.rmin;
    int axis = size.y > size.x ? 1 : 0;
    float len = size[axis];
    float hl = std::clamp(sb.size, 0.05f, 1.0f) * len;
    // A handle as long as the bar has nowhere to go, and the division below would fail.
    if (len - hl < 1e-3f) return;
    // Centres the handle on the pointer: 200 along a bar of 400 with a handle of 100 gives (200 -
    // 50) / 300 = 0.5.
    sb.SetValue((local[axis] - n.rmin[axis] - hl * 0.5f) / (len - hl));
}

void UiSystem::PointerDown(Vec2 p) {
    if (Dropdown* d = popup_.dropdown.get()) {
        UIEvents::BeginPress(true);
        // An open list takes the press: a row picks its option, anywhere else closes it.
        if (InQuad(popup_.c, p) && popup_.rowHeight > 0) {
            // Both ways the top row shows `first` and the options go on downwards.
            int fromTop = static_cast<int>((popup_.c[2].y - p.y) / popup_.rowHeight);
            // The clamp covers a press on the list's lowest edge, where the division gives one row
            // too many. With rows of 40, a press 90 below the top picks the third row shown.
            d->SetValue(popup_.first + std::clamp(fromTop, 0, popup_.rows - 1));
        }
        d->expanded = false;
        popup_.dropdown.reset();
        // pressed_ stays unset, so the release of this press neither clicks anything nor opens the
        // list again.
        return;
    }
    Selectable* s = SelectableAt(p, nullptr);
    bool usable = s && s->interactable && s->isActiveAndEnabled();
    // A drag that starts on a slider, scrollbar or field is that widget's, not a swipe.
    UIEvents::BeginPress(usable && Draggable(s));
    // Pressing anything but the focused field ends its edit, empty space and disabled widgets
    // included.
    if (focused_ && s != focused_.get()) Focus(nullptr);
    if (!usable) return;
    pressed_ = s;
    s->pressed = true;
    // Has to follow the Focus call above, which sets the same variable to null.
    UIEvents::focused = s;
    // Sliders and scrollbars answer on the press itself; buttons, fields and dropdowns wait for
    // the release.
    if (auto* sl = dynamic_cast<Slider*>(s)) DragSlider(*sl, p, true);
    if (auto* sb = dynamic_cast<Scrollbar*>(s)) DragScrollbar(*sb, p);
}

void UiSystem::PointerMove(Vec2 p) {
    Selectable* s = pressed_.get();
    if (!s) return;
    if (auto* sl = dynamic_cast<Slider*>(s)) DragSlider(*sl, p, false);
    if (auto* sb = dynamic_cast<Scrollbar*>(s)) DragScrollbar(*sb, p);
}

void UiSystem::PointerUp(Vec2 p) {
    Selectable* s = pressed_.get();
    // Cleared before any click is sent, so a handler that rebuilds the UI finds no widget still
    // held.
    pressed_.reset();
    UIEvents::EndPress();
    if (!s) return;
    s->pressed = false;
    if (UIEvents::focused == s) UIEvents::focused = nullptr;
    // Releasing elsewhere, or on a widget disabled in the meantime, cancels the click.
    if (SelectableAt(p, nullptr) != s || !s->interactable) return;
    // A press the game took as a swipe does not also click the button it began on.
    if (auto* b = dynamic_cast<Button*>(s); b && !UIEvents::clickCancelled()) b->Click();
    if (auto* f = dynamic_cast<InputField*>(s)) Focus(f);
    // In practice this opens the list; while it is open PointerDown takes the press and closes it.
    if (auto* d = dynamic_cast<Dropdown*>(s)) d->expanded = !d->expanded;
}

void UiSystem::TextInput(const std::string& utf8) {
    InputField* f = focused_.get();
    if (!f) return;
    std::string accepted;
    // Goes byte by byte, unsigned so that the bytes of multi-byte characters count as 0x80 and up
    // rather than as negative numbers.
    for (unsigned char c : utf8) {
        bool ok = true;
        switch (f->contentType) {
            case InputField::ContentType::IntegerNumber:
                // A minus is taken only as the very first character, counting those accepted in
                // this call: "-5" passes whole, while "5-" becomes "5".
                ok = (c >= '0' && c <= '9') || (c == '-' && f->text().empty() && accepted.empty());
                break;
            case InputField::ContentType::Alphanumeric:
                ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                break;
            case InputField::ContentType::EmailAddress:
                // Printable ASCII without the space.
                ok = c > ' ' && c < 0x7F;
                break;
            default:
                // Drops control characters and keeps all bytes of a multi-byte character, so none
                // is split.
                ok = c >= ' ';
        }
        if (ok) accepted.push_back(static_cast<char>(c));
    }
    if (!accepted.empty()) f->AppendText(accepted);
}

void UiSystem::Backspace() {
    if (InputField* f = focused_.get()) f->Backspace();
}

void UiSystem::Return() {
    // Dropping the focus is what ends the edit, through EndEdit in Focus.
    Focus(nullptr);
}

bool UiSystem::WantsTextInput() const {
    return focused_.get() != nullptr;
}

}  // namespace eng::render
