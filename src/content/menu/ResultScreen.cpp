// The menu table's rows of the result screen shown after a race.
#include "content/menu/MenuTable.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuResult", .parent = "", .kind = Kind::Object},
    {.name = "S_Result", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_ResultTitle", .parent = "S_Result", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::RESULTS, .color = kTitleColour, .fontSize = 72,
     .bold = true},
};
// clang-format on

}  // namespace

const Section& ResultScreenSection() {
    static const Section s{"ResultScreen", kRows};
    return s;
}

}  // namespace content::menu
