// The menu scene as data: the element rows of every screen, the named operations that buttons and
// fields are bound to, and the build and check of the whole table.
//
// The table is the concatenation of sections, one file per screen in this folder (Shell.cpp holds the
// canvas, backgrounds, header, main menu, popup, name box, banner, holder and loading screen; each
// *Screen.cpp holds one panel's screen). A section lists its rows, registers the operations its rows
// name, and wires its panel component's fields once the objects exist. Sections are listed in
// Sections.cpp, in the order they are built.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"

namespace content::menu {

enum class Kind {
    Canvas,     // the portrait canvas (parent "": a root object)
    Object,     // a plain scene object without a rect (controllers, panel objects, 3D content)
    Camera,     // a 3D camera (its depth in `depth`)
    Group,      // a rect with nothing drawn (holders, columns)
    Screen,     // one panel's screen, or the main menu's: must be under AllPanel; it takes the canvas's
                //   own geometry (InitPanels lays it out), so its placement fields are not used
    Image,      // a picture or a plain rectangle
    Label,      // a text
    Button,     // a pressable image; with a text key, a child "Text" label carries its caption
    Input,      // a text field; children "Text" and "Placeholder" (the placeholder shows textKey)
    Dropdown,   // a dropdown; child "Label" shows the chosen option
    Scrollbar,  // a vertical scrollbar; child "Handle"
};

inline constexpr int kNoText = -1;

// One object of the menu scene. Placement is in reference pixels of the 1080 x 1920 canvas, as
// anchors within the parent, anchored position and size (as in the race HUD's table).
struct Element {
    std::string_view name;
    std::string_view parent;  // another element's name; "" only for Canvas and Object rows
    Kind kind;
    eng::Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
    eng::Vec2 position{0.0f, 0.0f}, size{0.0f, 0.0f};
    int textKey = kNoText;       // labels and buttons: the text shown until a controller writes one
    std::string_view text = {};  // labels without a key: fixed or placeholder value ("" allowed)
    std::string_view sprite = {};                  // images and buttons: a picture name; "" a plain quad
    eng::Color color{1.0f, 1.0f, 1.0f, 1.0f};      // image tint, or text colour
    int fontSize = 48;
    bool bold = false;
    eng::TextAnchor align = eng::TextAnchor::MiddleCenter;
    bool active = true;
    std::string_view op = {};  // buttons: onClick; dropdowns and scrollbars: onValueChanged; inputs: onEndEdit
    int depth = 0;             // cameras: drawing order among cameras; canvases: sorting order
    std::string_view camera = {};  // canvases: drawn right over this camera's view (else over all)
    bool raycast = true;       // images: whether they catch the pointer
    bool bestFit = false;      // labels: shrink the text until it fits its rect (names, server texts)
};

// The objects of one built menu scene, by element name.
class Built {
public:
    eng::GameObject* object(std::string_view name) const;
    template <class T>
    T* get(std::string_view name) const {
        eng::GameObject* go = object(name);
        return go ? go->GetComponent<T>() : nullptr;
    }
    std::map<std::string, eng::GameObject*, std::less<>> byName;
};

// Named operations: a name the table binds to, and how to make the call for one built scene.
class Operations {
public:
    using Action = std::function<void()>;
    // Makes the action for a built scene; an empty action when its target is missing there.
    using Binder = std::function<Action(const Built&)>;

    void Add(std::string_view name, Binder binder);
    // An operation without arguments of the component T on the element `object`.
    template <class T>
    void AddMember(std::string_view name, std::string_view object, void (T::*fn)()) {
        Add(name, [object = std::string(object), fn](const Built& b) -> Action {
            eng::Ref<T> target = b.get<T>(object);
            if (!target) return {};
            return [target, fn] {
                if (T* t = target.get()) (t->*fn)();
            };
        });
    }
    bool Has(std::string_view name) const { return binders_.count(name) != 0; }
    Action Bind(std::string_view name, const Built& b) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, Binder, std::less<>> binders_;
};

// One screen's share of the table.
struct Section {
    std::string_view name;
    std::span<const Element> elements;
    void (*registerOperations)(Operations&) = nullptr;
    // Adds the section's components (a panel's controller) and sets their fields from the built
    // objects; runs after every section's objects exist and before the bindings.
    void (*wire)(const Built&) = nullptr;
};

// The sections, in build order (Sections.cpp).
std::span<const Section> Sections();
// Every row of every section, in build order.
std::vector<Element> Table();
// The operations of every section.
const Operations& OperationRegistry();

// Faults of the table: a missing or later parent, a duplicate name, a screen or S_menu not under
// AllPanel, a binding to an unknown operation, an unknown text key. Empty when sound.
std::vector<std::string> CheckTable(std::span<const Element> table, const Operations& ops);

// Builds the menu scene into the scene being loaded: the table's objects, the scenery, the Menu
// controller with its references, the panel components and the bindings.
void BuildMenuScene();
// Builds only the table's objects under a new canvas (and the rows' components), for tests.
Built BuildObjects(std::span<const Element> table);

// Section accessors, one per file.
const Section& ShellSection();       // under the screens
const Section& ShellFrontSection();  // over the screens
const Section& PlayerScreenSection();
const Section& BikeScreenSection();
const Section& RacesScreenSection();
const Section& ResultScreenSection();
const Section& ChampionshipScreenSection();
const Section& AccountScreenSection();
const Section& TipsScreenSection();

// Names shared by the sections and the scene build.
inline constexpr std::string_view kMenuObject = "Menu";  // carries Menu and SwipeScript
inline constexpr std::string_view kCanvas = "Canvas";
inline constexpr std::string_view kAllPanel = "AllPanel";
inline constexpr eng::Vec2 kReference{1080.0f, 1920.0f};  // the canvas, in reference pixels

// The look shared by the screens.
inline constexpr eng::Color kTitleColour{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr eng::Color kBoxColour{0.05f, 0.07f, 0.12f, 0.78f};
inline constexpr eng::Color kButtonColour{0.12f, 0.42f, 0.78f, 0.92f};
inline constexpr eng::Color kAccentColour{1.0f, 0.78f, 0.18f, 1.0f};

}  // namespace content::menu
