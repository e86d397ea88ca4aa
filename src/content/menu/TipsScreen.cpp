// The menu table's rows of the tips screen: three pages of the race screen explained.
#include "content/menu/MenuTable.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuTips", .parent = "", .kind = Kind::Object},
    {.name = "S_TIPS", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_TipsTitle", .parent = "S_TIPS", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::TIPS_TIPS, .color = kTitleColour, .fontSize = 72,
     .bold = true},
};
// clang-format on

}  // namespace

const Section& TipsScreenSection() {
    static const Section s{"TipsScreen", kRows};
    return s;
}

}  // namespace content::menu
