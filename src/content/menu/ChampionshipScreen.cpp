// The menu table's rows of the championship screen: creation and standings.
#include "content/menu/MenuTable.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuChampionship", .parent = "", .kind = Kind::Object},
    {.name = "S_championship", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_ChampionshipTitle", .parent = "S_championship", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::CHAMPIONSHIP, .color = kTitleColour, .fontSize = 72,
     .bold = true},
};
// clang-format on

}  // namespace

const Section& ChampionshipScreenSection() {
    static const Section s{"ChampionshipScreen", kRows};
    return s;
}

}  // namespace content::menu
