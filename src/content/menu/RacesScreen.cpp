// The menu table's rows of the races screen: the race's name between the two arrows that page through
// the catalogue, its world and personal records, the difficulty and the start button.
#include "content/menu/MenuTable.h"
#include "menu/MenuRace.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;

constexpr eng::Color kMuted{0.72f, 0.76f, 0.84f, 1.0f};
constexpr eng::Color kChoice{0.18f, 0.24f, 0.36f, 0.96f};
constexpr eng::Color kGo{0.16f, 0.62f, 0.3f, 0.95f};

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuRace", .parent = "", .kind = Kind::Object},
    {.name = "S_races", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_RacesTitle", .parent = "S_races", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::RACES, .color = kTitleColour, .fontSize = 72,
     .bold = true},
    // Between the arrows (which sit at mid-height by the screen's edges), its first row level with them.
    {.name = "RaceBox", .parent = "S_races", .kind = Kind::Image, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .position = {0, -330}, .size = {780, 860}, .sprite = "box", .color = kBoxColour},
    {.name = "T_Rname", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -100}, .size = {720, 120}, .textKey = K::ALPS, .color = kAccentColour, .fontSize = 66,
     .bold = true},
    {.name = "T_Record", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -215}, .size = {720, 60}, .textKey = K::RECORD, .color = kMuted, .fontSize = 38},
    {.name = "T_world", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {210, -295}, .size = {340, 70}, .textKey = K::WORLD, .fontSize = 42,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_wr", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-190, -295}, .size = {320, 70}, .text = "", .fontSize = 48, .bold = true,
     .align = TextAnchor::MiddleRight},
    {.name = "T_perso", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {210, -375}, .size = {340, 70}, .textKey = K::PERSONAL, .fontSize = 42,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_pr", .parent = "RaceBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-190, -375}, .size = {320, 70}, .text = "", .fontSize = 48, .bold = true,
     .align = TextAnchor::MiddleRight},
    // Rookie (option 0) until the player picks another: what the race's difficulty holds at every menu start.
    {.name = "DD", .parent = "RaceBox", .kind = Kind::Dropdown, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -510}, .size = {600, 120}, .textKey = K::AMATEUR, .sprite = "button", .color = kChoice,
     .fontSize = 52, .bold = true},
    {.name = "B_Start", .parent = "RaceBox", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -705}, .size = {600, 150}, .textKey = K::START, .sprite = "button", .color = kGo,
     .fontSize = 64, .bold = true, .op = "MenuRace.BtnStart"},
};
// clang-format on

void RegisterOperations(Operations& ops) {
    ops.AddMember<MenuRace>("MenuRace.BtnStart", "MenuRace", &MenuRace::BtnStart);
}

void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuRace");
    if (!go) return;
    auto* p = go->AddComponent<MenuRace>();
    p->T_Title = b.get<eng::Text>("T_RacesTitle");
    p->T_Rname = b.get<eng::Text>("T_Rname");
    p->T_Record = b.get<eng::Text>("T_Record");
    p->T_world = b.get<eng::Text>("T_world");
    p->T_perso = b.get<eng::Text>("T_perso");
    p->T_wr = b.get<eng::Text>("T_wr");
    p->T_pr = b.get<eng::Text>("T_pr");
    if (eng::GameObject* start = b.object("B_Start"))
        if (eng::Transform* caption = start->transform()->Find("Text"))
            p->T_Start = caption->gameObject()->GetComponent<eng::Text>();
    p->DD = b.get<eng::Dropdown>("DD");
    // The dropdown hands its option index over, which the table's bindings (no arguments) would drop.
    if (p->DD)
        p->DD->onValueChanged.AddListener([race = eng::Ref<MenuRace>(p)](int v) {
            if (race) race->changeDifficulty(v);
        });
}

}  // namespace

const Section& RacesScreenSection() {
    static const Section s{"RacesScreen", kRows, RegisterOperations, Wire};
    return s;
}

}  // namespace content::menu
