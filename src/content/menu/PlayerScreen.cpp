// The menu table's rows of the player's screen: skills and their upgrade buttons.
#include "content/menu/MenuTable.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuPlayer", .parent = "", .kind = Kind::Object},
    {.name = "S_player", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_PlayerTitle", .parent = "S_player", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::PLAYER, .color = kTitleColour, .fontSize = 72,
     .bold = true},
};
// clang-format on

}  // namespace

const Section& PlayerScreenSection() {
    static const Section s{"PlayerScreen", kRows};
    return s;
}

}  // namespace content::menu
