// The menu table's rows of the bike's screen: the seven part ratings.
#include "content/menu/MenuTable.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuBike", .parent = "", .kind = Kind::Object},
    {.name = "S_Bike", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_BikeTitle", .parent = "S_Bike", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::BIKE, .color = kTitleColour, .fontSize = 72,
     .bold = true},
};
// clang-format on

}  // namespace

const Section& BikeScreenSection() {
    static const Section s{"BikeScreen", kRows};
    return s;
}

}  // namespace content::menu
