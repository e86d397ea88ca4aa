// The menu table's rows of the championship screen: the creation view (stages, difficulty, create) and
// the standings view (seven rows made from three cell templates, a scrollbar of ten pages, resign, next
// stage, back), and the wiring of the panel's display.
#include "content/menu/MenuTable.h"
#include "menu/MenuChampionshipPanel.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;

// Lays out the championship screen as table rows and connects them to their controller. Two
// groups, V1 and V2, fill the same screen, and V2 starts inactive. Buttons and the scrollbar name
// their action in op, and RegisterOperations supplies the actions under exactly those names. Wire
// runs once the objects exist: it adds the panel component to the MenuChampionship object and
// fills its references by row name, so a renamed row must be renamed there too. The menu builder
// binds the op names after that, when the panel is in place.
constexpr eng::Color kQuiet{0.35f, 0.38f, 0.45f, 0.95f};
constexpr eng::Color kHeading{0.8f, 0.83f, 0.9f, 1.0f};
constexpr float kRowHeight = 70;  // within the 78 between rows
// The upper edge of the table area, measured down from the top of V2. Positions are centres, so
// the area sits half its height lower: seven rows of 78 make 546, half is 273, and the centre
// lands at -590 - 273 = -863. The scrollbar uses the same sum to stay level with the rows.
constexpr float kTableTop = -590;

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuChampionship", .parent = "", .kind = Kind::Object},
    {.name = "S_championship", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0},
     .anchorMax = {1, 1}, .active = false},
    {.name = "T_ChampionshipTitle", .parent = "S_championship", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -330}, .size = {960, 110}, .textKey = K::CHAMPIONSHIP,
     .color = kTitleColour, .fontSize = 72, .bold = true},
    // The heading sits on a plate of its own: yellow on the sky would not read.
    {.name = "NewPlate", .parent = "S_championship", .kind = Kind::Image, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -440}, .size = {720, 88}, .sprite = "box", .color = kBoxColour,
     .raycast = false},
    {.name = "T_New", .parent = "S_championship", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -440}, .size = {960, 80}, .textKey = K::NEW, .color = kAccentColour,
     .fontSize = 52, .bold = true},

    // Creation.
    {.name = "V1", .parent = "S_championship", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "CreateBox", .parent = "V1", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -820}, .size = {900, 560}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_stages", .parent = "V1", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -600}, .size = {800, 70}, .textKey = K::NB_STAGES, .color = kHeading, .fontSize = 44},
    {.name = "B_remStage", .parent = "V1", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-260, -720}, .size = {150, 130}, .text = "-", .sprite = "button", .color = kButtonColour,
     .fontSize = 72, .bold = true, .op = "MenuChampionship.remStage"},
    {.name = "T_stagesVal", .parent = "V1", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -720}, .size = {300, 130}, .text = "3", .fontSize = 84, .bold = true},
    {.name = "B_addStage", .parent = "V1", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {260, -720}, .size = {150, 130}, .text = "+", .sprite = "button", .color = kButtonColour,
     .fontSize = 72, .bold = true, .op = "MenuChampionship.addStage"},
    {.name = "DD_Championship", .parent = "V1", .kind = Kind::Dropdown, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -900}, .size = {640, 120}, .textKey = K::AMATEUR, .sprite = "button", .color = kButtonColour,
     .fontSize = 50, .bold = true},
    {.name = "B_Create", .parent = "V1", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1180}, .size = {640, 140}, .textKey = K::CREATE, .sprite = "button", .color = kButtonColour,
     .fontSize = 56, .bold = true, .op = "MenuChampionship.CreateChampionship"},

    // Standings.
    {.name = "V2", .parent = "S_championship", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "TableBox", .parent = "V2", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -830}, .size = {1040, 660}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_HeadPos", .parent = "V2", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-420, -545}, .size = {140, 60}, .textKey = K::POS, .color = kHeading, .fontSize = 36,
     .bold = true},
    {.name = "T_HeadName", .parent = "V2", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-90, -545}, .size = {500, 60}, .textKey = K::NAME, .color = kHeading, .fontSize = 36,
     .bold = true, .align = TextAnchor::MiddleLeft},
    {.name = "T_HeadTime", .parent = "V2", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {300, -545}, .size = {300, 60}, .textKey = K::TIME, .color = kHeading, .fontSize = 36,
     .bold = true, .align = TextAnchor::MiddleRight},
    {.name = "tableSpace", .parent = "V2", .kind = Kind::Group, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, kTableTop - 273}, .size = {1000, 546}},
    {.name = "PL1", .parent = "tableSpace", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-420, -kRowHeight / 2}, .size = {140, kRowHeight}, .text = "1", .fontSize = 40, .bold = true},
    {.name = "NL1", .parent = "tableSpace", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-90, -kRowHeight / 2}, .size = {500, kRowHeight}, .text = "", .fontSize = 40,
     .align = TextAnchor::MiddleLeft},
    {.name = "TL1", .parent = "tableSpace", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {300, -kRowHeight / 2}, .size = {300, kRowHeight}, .text = "", .fontSize = 40,
     .align = TextAnchor::MiddleRight},
    {.name = "scrollbar", .parent = "V2", .kind = Kind::Scrollbar, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {490, kTableTop - 273}, .size = {44, 546}, .sprite = "box", .color = {1, 1, 1, 0.18f},
     .op = "MenuChampionship.ScrollBarChange"},
    {.name = "B_Next", .parent = "V2", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1290}, .size = {720, 140}, .textKey = K::NEXT_STAGE, .sprite = "button",
     .color = kButtonColour, .fontSize = 54, .bold = true, .op = "MenuChampionship.StartNextStage"},
    {.name = "B_Resign", .parent = "V2", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1460}, .size = {560, 120}, .textKey = K::RESIGN, .sprite = "button", .color = kQuiet,
     .fontSize = 46, .bold = true, .op = "MenuChampionship.ResignChampionship"},
    {.name = "B_ChampionshipBack", .parent = "V2", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1290}, .size = {720, 140}, .textKey = K::BACK, .sprite = "button", .color = kButtonColour,
     .fontSize = 54, .bold = true, .active = false, .op = "MenuChampionship.FinishedChampionship"},
};
// clang-format on

void RegisterOperations(Operations& ops) {
    // The same string names the row that Wire adds the panel to, so the two must change together.
    constexpr std::string_view o = "MenuChampionship";
    using M = MenuChampionship;
    ops.AddMember<M>("MenuChampionship.addStage", o, &M::addStage);
    ops.AddMember<M>("MenuChampionship.remStage", o, &M::remStage);
    ops.AddMember<M>("MenuChampionship.CreateChampionship", o, &M::CreateChampionship);
    ops.AddMember<M>("MenuChampionship.StartNextStage", o, &M::StartNextStage);
    ops.AddMember<M>("MenuChampionship.ResignChampionship", o, &M::ResignChampionship);
    ops.AddMember<M>("MenuChampionship.FinishedChampionship", o, &M::FinishedChampionship);
    // Registered through the panel's own type, unlike the six above. The binding drops the
    // scrollbar's new value, so the handler receives no argument; Wire gives the panel the
    // scrollbar itself.
    ops.AddMember<MenuChampionshipPanel>("MenuChampionship.ScrollBarChange", o, &MenuChampionshipPanel::ScrollBarChange);
}

// A button's words sit on a child object called "Text", not on the button, so asking for a Text
// under the button's own name would not reach them. The result is null when the button is absent,
// when it was built without a caption and so has no such child, or when the child carries no Text.
eng::Text* Caption(const Built& b, std::string_view button) {
    eng::GameObject* go = b.object(button);
    eng::Transform* t = go ? go->transform()->Find("Text") : nullptr;
    return t ? t->gameObject()->GetComponent<eng::Text>() : nullptr;
}

void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuChampionship");
    // Without the controller object there is nothing to hold the references, so the rest of the
    // wiring is skipped.
    if (!go) return;
    auto* m = go->AddComponent<MenuChampionshipPanel>();
    m->scrollbar = b.get<eng::Scrollbar>("scrollbar");
    // Only the scrollbar and the dropdown are used during wiring, hence their null checks. The
    // other references are stored as found, so a missing row leaves its field null without
    // stopping the rest.
    if (m->scrollbar) {
        // The handle covers one page's share of the track: with ten pages, a tenth. The float
        // numerator keeps a whole-number page count from dividing down to 0.
        m->scrollbar->size = 1.0f / MenuChampionshipPanel::kPages;
        // A vertical scrollbar's value grows upwards; turned over, the leaders' page (value 0) has
        // its handle at the top, as a list reads.
        m->scrollbar->transform()->SetLocalEulerAngles({0, 0, 180});
    }
    m->tableSpace = b.object("tableSpace");
    // The two views are kept as whole objects, so that activating or deactivating one takes
    // everything beneath it along.
    m->V1 = b.object("V1");
    m->B_addStage = b.get<eng::Button>("B_addStage");
    m->B_remStage = b.get<eng::Button>("B_remStage");
    m->B_Create = b.get<eng::Button>("B_Create");
    m->DD = b.get<eng::Dropdown>("DD_Championship");
    // The option index is the difficulty; the table's bindings pass no argument.
    if (m->DD) {
        // The listener holds a Ref and tests it at each call, so a choice made when the reference
        // is empty does nothing.
        eng::Ref<MenuChampionshipPanel> ref(m);
        // The dropdown's row has no op, so this is the one listener the menu code shown here gives
        // it. Adding an op to the row would attach a second, which could not pass the chosen
        // index.
        m->DD->onValueChanged.AddListener([ref](int v) {
            if (ref) ref->changeDifficulty(v);
        });
    }
    m->T_Title = b.get<eng::Text>("T_ChampionshipTitle");
    m->T_New = b.get<eng::Text>("T_New");
    m->T_stages = b.get<eng::Text>("T_stages");
    m->T_stagesVal = b.get<eng::Text>("T_stagesVal");
    m->V2 = b.object("V2");
    m->B_Resign = b.object("B_Resign");
    // Next and back have the same position and size, and back starts inactive. Showing both at
    // once would stack one on the other, so whoever activates one has to deactivate the other.
    m->B_Next = b.object("B_Next");
    m->B_Back = b.object("B_ChampionshipBack");
    m->T_HeadPos = b.get<eng::Text>("T_HeadPos");
    m->T_HeadName = b.get<eng::Text>("T_HeadName");
    m->T_HeadTime = b.get<eng::Text>("T_HeadTime");
    // The captions need references of their own because the three buttons above are kept as plain
    // objects.
    m->T_Resign = Caption(b, "B_Resign");
    m->T_NextRace = Caption(b, "B_Next");
    m->T_Back = Caption(b, "B_ChampionshipBack");
    // The cells of the first row, each centred 35 below the top of tableSpace, half the row height
    // of 70. The table has no rows for the other places; those have to be made from these three,
    // 78 apart to fill the area.
    m->TL1 = b.object("TL1");
    m->NL1 = b.object("NL1");
    m->PL1 = b.object("PL1");
}

}  // namespace

// The section is made on the first call and kept for the rest of the program, so the returned
// reference stays valid. It must carry RegisterOperations because its rows name operations; a
// section whose rows name none can pass null there, as the bike screen does.
const Section& ChampionshipScreenSection() {
    static const Section s{"ChampionshipScreen", kRows, RegisterOperations, Wire};
    return s;
}

}  // namespace content::menu
