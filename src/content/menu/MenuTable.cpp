// The menu table's machinery: the operation registry, the check of the rows and the build of their objects.
#include "content/menu/MenuTable.h"

#include <algorithm>

#include "content/MeshKit.h"
#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace content::menu {

using eng::GameObject;

// [SECTION] Built objects and operations
GameObject* Built::object(std::string_view name) const {
    // An unknown name gives null instead of an error; BuildObjects relies on this to notice a
    // missing parent.
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

// The first registration of a name wins: emplace leaves the existing entry alone, and the second
// binder is logged and dropped.
void Operations::Add(std::string_view name, Binder binder) {
    if (!binders_.emplace(std::string(name), std::move(binder)).second)
        eng::Log::Error("Menu operation registered twice: " + std::string(name));
}

// Runs the stored binder against the built objects to get a callable action. An unknown name gives
// an empty action, which the caller has to test before use.
Operations::Action Operations::Bind(std::string_view name, const Built& b) const {
    auto it = binders_.find(name);
    return it == binders_.end() ? Action{} : it->second(b);
}

std::vector<std::string> Operations::Names() const {
    std::vector<std::string> out;
    for (const auto& [name, binder] : binders_) out.push_back(name);
    return out;
}

// Joins the rows in section order. That order matters, because a row may only refer to a parent
// that stands above it, even across sections.
std::vector<Element> Table() {
    std::vector<Element> out;
    for (const Section& s : Sections()) out.insert(out.end(), s.elements.begin(), s.elements.end());
    return out;
}

// Filled on the first call and kept from then on. Sections without a register function are
// skipped.
const Operations& OperationRegistry() {
    static const Operations ops = [] {
        Operations o;
        for (const Section& s : Sections())
            if (s.registerOperations) s.registerOperations(o);
        return o;
    }();
    return ops;
}

// [SECTION] Check
namespace {

bool IsUi(Kind k) { return k != Kind::Object && k != Kind::Camera; }

// The same four kinds for which Bind has a listener; a new kind that takes operations needs a
// change in both places.
bool TakesOperation(Kind k) {
    return k == Kind::Button || k == Kind::Input || k == Kind::Dropdown || k == Kind::Scrollbar;
}

}  // namespace

// Returns every fault found rather than stopping at the first; an empty result means the table
// passed. The first pass goes in table order with only the earlier rows in seen, so one lookup
// catches both a missing parent and one that comes too late.
std::vector<std::string> CheckTable(std::span<const Element> table, const Operations& ops) {
    std::vector<std::string> faults;
    std::map<std::string_view, const Element*, std::less<>> seen;
    auto fault = [&](const Element& e, const std::string& what) {
        faults.push_back(std::string(e.name) + ": " + what);
    };
    for (const Element& e : table) {
        if (seen.count(e.name)) fault(e, "named twice");
        if (e.parent.empty()) {
            // Only these three kinds may stand at the root; a label or button without a parent is
            // a fault.
            if (e.kind != Kind::Canvas && e.kind != Kind::Object && e.kind != Kind::Camera)
                fault(e, "a UI element needs a parent");
        } else if (auto it = seen.find(e.parent); it == seen.end()) {
            fault(e, "parent " + std::string(e.parent) + " is missing or comes later");
        } else if (IsUi(e.kind) != IsUi(it->second->kind)) {
            fault(e, "parent " + std::string(e.parent) + " is of the other world (UI and 3D objects)");
        }
        if (e.kind == Kind::Canvas && !e.parent.empty()) fault(e, "a canvas is a root object");
        if (!e.camera.empty()) {
            auto it = seen.find(e.camera);
            if (e.kind != Kind::Canvas)
                fault(e, "only a canvas is drawn over a camera");
            else if (it == seen.end() || it->second->kind != Kind::Camera)
                fault(e, "camera " + std::string(e.camera) + " is missing or comes later");
        }
        // The no-text marker is let through first. Valid keys run from 0 to TextCount - 1, so a
        // key equal to TextCount is already a fault.
        if (e.textKey != kNoText && (e.textKey < 0 || e.textKey >= static_cast<int>(TextLN::TextCount)))
            fault(e, "unknown text key " + std::to_string(e.textKey));
        if (!e.op.empty()) {
            if (!TakesOperation(e.kind))
                fault(e, "bound to " + std::string(e.op) + " but takes no operation");
            else if (!ops.Has(e.op))
                fault(e, "bound to unknown operation " + std::string(e.op));
        }
        // Entered last, so a row cannot count as its own parent. For a repeated name the first row
        // stays, and later children are checked against that one.
        seen.emplace(e.name, &e);
    }
    // Every screen slides with the holder.
    auto underAllPanel = [&](const Element& e) {
        // Climbs from parent to parent by name. Reaching a root or an unknown name first means the
        // screen is outside the holder.
        for (std::string_view p = e.parent; !p.empty();) {
            if (p == kAllPanel) return true;
            auto it = seen.find(p);
            if (it == seen.end()) return false;
            p = it->second->parent;
        }
        return false;
    };
    for (const Element& e : table)
        if (e.kind == Kind::Screen && !underAllPanel(e)) fault(e, "a screen outside AllPanel");
    // A row with one of these names but of another kind counts as missing too.
    for (std::string_view screen : {"S_menu", "S_player", "S_Bike", "S_races", "S_Result", "S_championship",
                                    "S_Account", "S_TIPS", "S_Loading"}) {
        auto it = seen.find(screen);
        if (it == seen.end() || it->second->kind != Kind::Screen)
            faults.push_back(std::string(screen) + ": no such screen");
    }
    return faults;
}

// [SECTION] Build
namespace {

eng::RectTransform* AddRect(GameObject* go, const Element& e) {
    auto* rt = go->AddComponent<eng::RectTransform>();
    rt->Set(e.anchorMin, e.anchorMax, e.position, e.size);
    return rt;
}

// The anchors stretch over the whole parent, so the size is a difference from the parent's size.
// The inset is taken off twice, once per side: {16, 8} gives a size of {-32, -16}.
GameObject* FillChild(GameObject* parent, const char* name, eng::Vec2 inset = {0, 0}) {
    GameObject* go = AddChild(*parent, name);
    auto* rt = go->AddComponent<eng::RectTransform>();
    rt->Set({0, 0}, {1, 1}, {0, 0}, {-2.0f * inset.x, -2.0f * inset.y});
    return go;
}

// A text key takes precedence over literal text. With a key but no language loaded the result is
// empty, and the literal is not used in its place.
std::string TextOf(const Element& e, const TextLanguage* tl) {
    if (e.textKey != kNoText) return tl ? tl->getTextFor(e.textKey) : std::string();
    return std::string(e.text);
}

// Leaves the colour alone. Labels and input fields set theirs afterwards, while button and
// dropdown captions keep the component's default, since the row's colour goes to their background
// image.
eng::Text* AddText(GameObject* go, const Element& e, std::string text) {
    auto* t = go->AddComponent<eng::Text>();
    t->text = std::move(text);
    t->fontSize = e.fontSize;
    t->bold = e.bold;
    t->alignment = e.align;
    if (e.bestFit) {
        t->resizeTextForBestFit = true;
        // Best fit may shrink text to a third of its size but not below 16: 60 can go down to 20,
        // while 40 stops at 16 instead of 13.
        t->resizeTextMinSize = std::max(16, e.fontSize / 3);
    }
    return t;
}

eng::Image* AddImage(GameObject* go, const Element& e) {
    auto* img = go->AddComponent<eng::Image>();
    img->sprite = std::string(e.sprite);
    img->color = e.color;
    img->raycastTarget = e.raycast;
    return img;
}

void BuildElement(GameObject* go, const Element& e, const TextLanguage* tl) {
    switch (e.kind) {
        case Kind::Canvas:
            go->AddComponent<eng::Canvas>()->sortingOrder = e.depth;
            AddRect(go, e);
            break;
        case Kind::Object:
            break;
        case Kind::Camera: {
            auto* cam = go->AddComponent<eng::Camera>();
            cam->depth = e.depth;
            break;
        }
        case Kind::Group:
            AddRect(go, e);
            break;
        case Kind::Screen: {
            // The canvas's geometry: anchored at the parent's lower-left corner, one canvas in size.
            Element canvasLike = e;
            // The row's own anchors, position and size are overwritten, so editing them for a
            // screen has no effect.
            canvasLike.anchorMin = canvasLike.anchorMax = {0, 0};
            canvasLike.position = kReference * 0.5f;
            canvasLike.size = kReference;
            AddRect(go, canvasLike);
            break;
        }
        case Kind::Image:
            AddRect(go, e);
            AddImage(go, e);
            break;
        case Kind::Label:
            AddRect(go, e);
            AddText(go, e, TextOf(e, tl))->color = e.color;
            break;
        case Kind::Button: {
            AddRect(go, e);
            auto* button = go->AddComponent<eng::Button>();
            button->targetGraphic = AddImage(go, e);
            // A button with neither key nor text gets no "Text" child at all, so code looking for
            // its caption must expect null.
            if (e.textKey != kNoText || !e.text.empty()) {
                Element caption = e;
                caption.align = eng::TextAnchor::MiddleCenter;
                AddText(FillChild(go, "Text", {16, 8}), caption, TextOf(e, tl));
            }
            break;
        }
        case Kind::Input: {
            AddRect(go, e);
            auto* field = go->AddComponent<eng::InputField>();
            field->targetGraphic = AddImage(go, e);
            Element inner = e;
            inner.align = eng::TextAnchor::MiddleLeft;
            // What the player types starts empty; the row's text goes into the placeholder
            // instead.
            field->textComponent = AddText(FillChild(go, "Text", {24, 8}), inner, "");
            field->textComponent->color = eng::Color(0.08f, 0.08f, 0.1f, 1.0f);
            field->placeholder = AddText(FillChild(go, "Placeholder", {24, 8}), inner, TextOf(e, tl));
            field->placeholder->color = eng::Color(0.4f, 0.4f, 0.45f, 1.0f);
            break;
        }
        case Kind::Dropdown: {
            AddRect(go, e);
            auto* dd = go->AddComponent<eng::Dropdown>();
            dd->targetGraphic = AddImage(go, e);
            dd->captionText = AddText(FillChild(go, "Label", {20, 6}), e, TextOf(e, tl));
            break;
        }
        case Kind::Scrollbar: {
            AddRect(go, e);
            auto* bar = go->AddComponent<eng::Scrollbar>();
            bar->targetGraphic = AddImage(go, e);
            break;
        }
    }
    go->SetActive(e.active);
}

}  // namespace

// Creates the objects in table order, since a child needs its parent to exist already. A row whose
// parent is not found is logged and left out, and its own children then fail in the same way.
Built BuildObjects(std::span<const Element> table) {
    const GameRoot* root = eng::FindObjectOfType<GameRoot>();
    const TextLanguage* tl = root ? root->TL.get() : nullptr;
    Built b;
    for (const Element& e : table) {
        GameObject* go = nullptr;
        if (e.parent.empty()) {
            go = GameObject::Create(std::string(e.name));
        } else if (GameObject* parent = b.object(e.parent)) {
            go = AddChild(*parent, std::string(e.name));
        } else {
            eng::Log::Error("Menu element " + std::string(e.name) + " has no parent " + std::string(e.parent));
            continue;
        }
        BuildElement(go, e, tl);
        // Inactive objects are recorded as well, so hidden screens can still be wired. For a
        // repeated name the first object stays the one found.
        b.byName.emplace(std::string(e.name), go);
    }
    // Cameras are joined in a second pass, once every object exists. A canvas whose camera is not
    // found keeps its default render mode.
    for (const Element& e : table) {
        if (e.kind != Kind::Canvas || e.camera.empty()) continue;
        auto* canvas = b.get<eng::Canvas>(e.name);
        auto* camera = b.get<eng::Camera>(e.camera);
        if (!canvas || !camera) continue;
        canvas->renderMode = eng::Canvas::RenderMode::ScreenSpaceCamera;
        canvas->worldCamera = camera;
    }
    return b;
}

namespace {

// Each Menu reference from the object of its name: the object itself or its component of the type.
template <class T>
void SetReference(eng::Ref<T>& field, std::string_view name, const Built& b) {
    if constexpr (std::is_same_v<T, GameObject>)
        field = b.object(name);
    else
        field = b.get<T>(name);
    // The field has already been set to null here; the error only reports it, and wiring goes on.
    if (!field) eng::Log::Error("Menu reference " + std::string(name) + " has no object in the table");
}

// Attaches the row's operation to the event of whichever control the object carries. Operations
// take no arguments, so the new value of a dropdown, scrollbar or input field is dropped. An input
// field fires when editing ends, not at each keystroke.
void Bind(const Element& e, const Built& b, const Operations& ops) {
    GameObject* go = b.object(e.name);
    if (!go) return;
    Operations::Action action = ops.Bind(e.op, b);
    if (!action) {
        eng::Log::Error("Menu element " + std::string(e.name) + " is bound to " + std::string(e.op) +
                        ", which has no target in this scene");
        return;
    }
    if (auto* button = go->GetComponent<eng::Button>()) {
        button->onClick.AddListener(action);
    } else if (auto* dd = go->GetComponent<eng::Dropdown>()) {
        dd->onValueChanged.AddListener([action](int) { action(); });
    } else if (auto* bar = go->GetComponent<eng::Scrollbar>()) {
        bar->onValueChanged.AddListener([action](float) { action(); });
    } else if (auto* field = go->GetComponent<eng::InputField>()) {
        field->onEndEdit.AddListener([action](const std::string&) { action(); });
    }
}

// MENU_REFERENCES expands to one call per field, with the field's name turned into the object name
// to look up. A field and its row must therefore share the same spelling.
void WireMenu(Menu& menu, const Built& b) {
#define MENU_SET_REFERENCE(T, name) SetReference(menu.name, #name, b);
    MENU_REFERENCES(MENU_SET_REFERENCE)
#undef MENU_SET_REFERENCE
}

}  // namespace

void BuildMenuScene() {
    const std::vector<Element> table = Table();
    const Operations& ops = OperationRegistry();
    // Faults are logged but do not stop the build, so one bad row need not cost the whole menu.
    for (const std::string& f : CheckTable(table, ops)) eng::Log::Error("Menu table: " + f);
    Built b = BuildObjects(table);
    GameObject* menuObject = b.object(kMenuObject);
    if (!menuObject) {
        eng::Log::Error("Menu table has no Menu object");
        return;
    }
    WireMenu(*menuObject->AddComponent<Menu>(), b);
    // Wiring must come before binding: it adds the controllers that operations act on, and an
    // operation without its target gives an empty action and an error. Without the Menu object
    // neither step is reached.
    for (const Section& s : Sections())
        if (s.wire) s.wire(b);
    for (const Element& e : table)
        if (!e.op.empty()) Bind(e, b, ops);
}

}  // namespace content::menu
