// The menu table's rows of the bike screen: the seven part ratings, each beside a picture of its part,
// and their average out of 150. The bike model, its rider hidden, shows above the box.
#include "content/menu/BikePartIcons.h"
#include "content/menu/MenuTable.h"
#include "menu/MenuBike.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;

// clang-format off
// A rating in one of the box's two columns (x the column's left edge), its picture first.
#define PART_CELL(icon, picture, value, x, y)                                                                   \
    {.name = icon, .parent = "BikeBox", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {0, 1},          \
     .position = {x + 60, y}, .size = {96, 96}, .sprite = picture, .raycast = false},                          \
    {.name = value, .parent = "BikeBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},         \
     .position = {x + 250, y}, .size = {240, 96}, .text = "", .fontSize = 56, .bold = true,                    \
     .align = TextAnchor::MiddleLeft}

const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuBike", .parent = "", .kind = Kind::Object},
    {.name = "S_Bike", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_BikeTitle", .parent = "S_Bike", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::BIKE, .color = kTitleColour, .fontSize = 72,
     .bold = true},
    // Below the arrows, which flank the bike model in the middle of the screen, and above the back button.
    {.name = "BikeBox", .parent = "S_Bike", .kind = Kind::Image, .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0},
     .position = {0, 530}, .size = {1000, 680}, .sprite = "box", .color = kBoxColour},
    {.name = "T_upgrade", .parent = "BikeBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -65}, .size = {900, 70}, .textKey = K::UPGRADE, .color = kAccentColour, .fontSize = 44,
     .bold = true},
    PART_CELL("I_Gears", "icon_gears", "Gears", 40, -175),
    PART_CELL("I_Brakes", "icon_brakes", "Brakes", 40, -300),
    PART_CELL("I_Saddle", "icon_saddle", "Saddle", 40, -425),
    PART_CELL("I_Handle", "icon_handle", "Handle", 40, -550),
    PART_CELL("I_Frame", "icon_frame", "Frame", 520, -175),
    PART_CELL("I_Wheels", "icon_wheels", "Wheels", 520, -300),
    PART_CELL("I_Tires", "icon_tires", "Tires", 520, -425),
    {.name = "I_total", .parent = "BikeBox", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {580, -550}, .size = {96, 96}, .sprite = "icon_bike", .color = kAccentColour, .raycast = false},
    {.name = "total", .parent = "BikeBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {520 + 250, -550}, .size = {240, 96}, .text = "", .color = kAccentColour, .fontSize = 56,
     .bold = true, .align = TextAnchor::MiddleLeft},
};
// clang-format on
#undef PART_CELL

void Wire(const Built& b) {
    RegisterBikePartIcons();
    eng::GameObject* go = b.object("MenuBike");
    if (!go) return;
    auto* p = go->AddComponent<MenuBike>();
    p->T_Title = b.get<eng::Text>("T_BikeTitle");
    p->T_upgrade = b.get<eng::Text>("T_upgrade");
    p->Gears = b.get<eng::Text>("Gears");
    p->Brakes = b.get<eng::Text>("Brakes");
    p->Saddle = b.get<eng::Text>("Saddle");
    p->Handle = b.get<eng::Text>("Handle");
    p->Frame = b.get<eng::Text>("Frame");
    p->Wheels = b.get<eng::Text>("Wheels");
    p->Tires = b.get<eng::Text>("Tires");
    p->total = b.get<eng::Text>("total");
}

}  // namespace

const Section& BikeScreenSection() {
    static const Section s{"BikeScreen", kRows, nullptr, Wire};
    return s;
}

}  // namespace content::menu
