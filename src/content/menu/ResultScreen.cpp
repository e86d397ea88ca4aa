// The menu table's rows of the result screen shown after a single race: place of the field, time, and
// the button back to the main menu.
#include "content/menu/MenuTable.h"
#include "menu/MenuResult.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// Lays out the result of one race and connects it to the MenuResult component. The rows give a
// caption over each of two values, which start blank, and an OK button. Wire adds the component
// once the rows' objects exist and gives it the five labels; afterwards the button's op is bound
// to btnOk on that same component, so Wire sets no field for the button.
constexpr eng::Color kMuted{0.72f, 0.76f, 0.84f, 1.0f};

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuResult", .parent = "", .kind = Kind::Object},
    {.name = "S_Result", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_ResultTitle", .parent = "S_Result", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::RESULTS, .color = kTitleColour, .fontSize = 72,
     .bold = true},
    {.name = "ResultBox", .parent = "S_Result", .kind = Kind::Image, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .position = {0, -40}, .size = {860, 760}, .sprite = "box", .color = kBoxColour},
    {.name = "T_Pos", .parent = "ResultBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -90}, .size = {780, 70}, .textKey = K::POSITION, .color = kMuted, .fontSize = 44},
    {.name = "PosVal", .parent = "ResultBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -200}, .size = {780, 130}, .text = "", .color = kAccentColour, .fontSize = 104,
     .bold = true},
    {.name = "T_Time", .parent = "ResultBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {780, 70}, .textKey = K::TIME, .color = kMuted, .fontSize = 44},
    {.name = "TimeVal", .parent = "ResultBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -440}, .size = {780, 130}, .text = "", .fontSize = 92, .bold = true},
    {.name = "B_ResultOk", .parent = "ResultBox", .kind = Kind::Button, .anchorMin = {0.5f, 0},
     .anchorMax = {0.5f, 0}, .position = {0, 110}, .size = {440, 140}, .textKey = K::OK, .sprite = "button",
     .color = kButtonColour, .fontSize = 60, .bold = true, .op = "MenuResult.btnOk"},
};
// clang-format on

void RegisterOperations(Operations& ops) {
    // The name must match the op of B_ResultOk; CheckTable reports a row bound to a name that is
    // not registered.
    ops.AddMember<MenuResult>("MenuResult.btnOk", "MenuResult", &MenuResult::btnOk);
}

void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuResult");
    if (!go) return;
    auto* p = go->AddComponent<MenuResult>();
    // The one field here whose name differs from its row: T_Title is filled from T_ResultTitle, as
    // names may not repeat within the table.
    p->T_Title = b.get<eng::Text>("T_ResultTitle");
    p->T_Pos = b.get<eng::Text>("T_Pos");
    p->T_Time = b.get<eng::Text>("T_Time");
    p->PosVal = b.get<eng::Text>("PosVal");
    p->TimeVal = b.get<eng::Text>("TimeVal");
}

}  // namespace

const Section& ResultScreenSection() {
    // Made on the first call and reused, so later calls return a reference to the same Section.
    static const Section s{"ResultScreen", kRows, RegisterOperations, Wire};
    return s;
}

}  // namespace content::menu
