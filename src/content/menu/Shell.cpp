// The menu shell's rows: canvas, backgrounds, holder, main menu and loading screen (drawn under the
// panels' screens), then header, back button, arrows, banner, name box and popup (drawn over them).
#include "content/menu/MenuScenery.h"
#include "content/menu/OnScreenKeyboard.h"
#include "content/menu/MenuTable.h"
#include "menu/Menu.h"
#include "menu/SwipeScript.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;

constexpr eng::Color kBackdrop{0.0f, 0.0f, 0.0f, 0.7f};  // behind a modal box: dims and catches presses
// Drawn over kBackdrop, since NameBox and PopupBox are children of the dimmed panels. The two
// alphas multiply: where the box sprite is opaque, white menu text behind it keeps 0.3 x 0.03,
// less than 0.01 of its brightness. Raising the backdrop's transparency therefore also weakens the
// box a little.
constexpr eng::Color kModalBox{0.06f, 0.08f, 0.14f, 0.97f};  // the popup and name box: nothing shows through
// For B_ChangeName, which has no picture of its own and only marks where the header can be
// pressed. The area runs from 10 to 550 units off the left edge (280 plus or minus half of 540)
// and is 230 high, the header's 250 less 20. Any visible colour here would paint a plate over that
// part of the header.
constexpr eng::Color kClear{0.0f, 0.0f, 0.0f, 0.0f};
// For ConnectionPanel, which hangs directly below the header: its centre is 315 down and it is 130
// high, so it spans 250 to 380, and the header ends at 250. A change to the header's height has to
// move the banner too. The row starts inactive, so the colour is seen only once something
// activates it.
constexpr eng::Color kBanner{0.72f, 0.12f, 0.1f, 0.92f};
// Almost white and fully opaque, to set the input field apart from the dark kModalBox around it.
constexpr eng::Color kField{0.96f, 0.96f, 0.97f, 1.0f};

// clang-format off
// Under the screens: the controller, the 3D rows the scenery fills, the backdrop's canvases, the
// holder with the main menu one canvas height below the panels' screens, and the loading screen on
// view until the first slide lifts it away.
const Element kBack[] = {
    {.name = "Menu", .parent = "", .kind = Kind::Object},
    {.name = "MenuRoad", .parent = "", .kind = Kind::Object},
    {.name = "MenuCamera", .parent = "", .kind = Kind::Camera, .depth = 0},
    {.name = "SceneryRiders", .parent = "", .kind = Kind::Object},
    {.name = "BikeModel", .parent = "", .kind = Kind::Object},
    {.name = "PlayerCam", .parent = "", .kind = Kind::Camera, .depth = 1},
    {.name = "BikeCam", .parent = "", .kind = Kind::Camera, .depth = 1},
    // Right over the scenery camera's view (under the bike's cameras and the panels): the dusk picture
    // behind the header with its shading, and the drifting light. Nothing here covers the whole
    // canvas: a full-screen layer costs a software renderer as much as the scenery.
    {.name = "MidCanvas", .parent = "", .kind = Kind::Canvas, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .depth = -1, .camera = "MenuCamera"},
    {.name = "BG1", .parent = "MidCanvas", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {1, 1},
     .position = {0, -125}, .size = {0, 250}, .sprite = "BG1", .raycast = false},
    {.name = "BG2", .parent = "MidCanvas", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {1, 1},
     .position = {0, -125}, .size = {0, 250}, .sprite = "BG2", .raycast = false},
    {.name = "Lights", .parent = "MidCanvas", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -380}, .size = {900, 520}, .sprite = "Lights", .color = {1, 1, 1, 0.45f},
     .raycast = false},
    {.name = "Canvas", .parent = "", .kind = Kind::Canvas, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    // The holder has the canvas's geometry too: the screens' layout copies the canvas's offsets.
    {.name = "AllPanel", .parent = "Canvas", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {0, 0},
     .position = {540, 960}, .size = {1080, 1920}},
    {.name = "S_Loading", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "T_Loading", .parent = "S_Loading", .kind = Kind::Label, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .size = {900, 120}, .textKey = K::LOADING, .fontSize = 64, .bold = true},

    {.name = "S_menu", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "B_Player", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -420}, .size = {820, 150}, .sprite = "button", .color = kButtonColour,
     .op = "Menu.ShowMenuPlayer"},
    {.name = "I_Player", .parent = "B_Player", .kind = Kind::Image, .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f},
     .position = {95, 0}, .size = {96, 96}, .sprite = "icon_player", .raycast = false},
    {.name = "M_Player", .parent = "B_Player", .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .position = {60, 0}, .size = {-120, 0}, .textKey = K::PLAYER, .fontSize = 60, .bold = true},
    {.name = "Skills_light", .parent = "B_Player", .kind = Kind::Image, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-34, -34}, .size = {48, 48}, .sprite = "skill_light", .color = kAccentColour,
     .active = false, .raycast = false},
    {.name = "B_Bike", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -600}, .size = {820, 150}, .sprite = "button", .color = kButtonColour,
     .op = "Menu.ShowMenuBike"},
    {.name = "I_Bike", .parent = "B_Bike", .kind = Kind::Image, .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f},
     .position = {95, 0}, .size = {96, 96}, .sprite = "icon_bike", .raycast = false},
    {.name = "M_Bike", .parent = "B_Bike", .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .position = {60, 0}, .size = {-120, 0}, .textKey = K::BIKE, .fontSize = 60, .bold = true},
    {.name = "B_Races", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -780}, .size = {820, 150}, .sprite = "button", .color = kButtonColour,
     .op = "Menu.ShowMenuRaces"},
    {.name = "I_Races", .parent = "B_Races", .kind = Kind::Image, .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f},
     .position = {95, 0}, .size = {96, 96}, .sprite = "icon_races", .raycast = false},
    {.name = "M_Race", .parent = "B_Races", .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .position = {60, 0}, .size = {-120, 0}, .textKey = K::RACES, .fontSize = 60, .bold = true},
    {.name = "B_Championship", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -960}, .size = {820, 150}, .sprite = "button",
     .color = kButtonColour, .op = "Menu.ShowMenuChampionship"},
    {.name = "I_Championship", .parent = "B_Championship", .kind = Kind::Image, .anchorMin = {0, 0.5f},
     .anchorMax = {0, 0.5f}, .position = {95, 0}, .size = {96, 96}, .sprite = "icon_championship",
     .raycast = false},
    {.name = "M_Championship", .parent = "B_Championship", .kind = Kind::Label, .anchorMin = {0, 0},
     .anchorMax = {1, 1}, .position = {60, 0}, .size = {-120, 0}, .textKey = K::CHAMPIONSHIP, .fontSize = 60,
     .bold = true},
    {.name = "B_Account", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1140}, .size = {820, 150}, .sprite = "button", .color = kButtonColour,
     .op = "Menu.ShowMenuAccount"},
    {.name = "I_Account", .parent = "B_Account", .kind = Kind::Image, .anchorMin = {0, 0.5f},
     .anchorMax = {0, 0.5f}, .position = {95, 0}, .size = {96, 96}, .sprite = "icon_account", .raycast = false},
    {.name = "M_Account", .parent = "B_Account", .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .position = {60, 0}, .size = {-120, 0}, .textKey = K::ACCOUNT, .fontSize = 60, .bold = true},
    {.name = "B_Tips", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1320}, .size = {820, 150}, .sprite = "button", .color = kButtonColour,
     .op = "Menu.ShowTips"},
    {.name = "I_Tips", .parent = "B_Tips", .kind = Kind::Image, .anchorMin = {0, 0.5f}, .anchorMax = {0, 0.5f},
     .position = {95, 0}, .size = {96, 96}, .sprite = "icon_tips", .raycast = false},
    {.name = "T_Tips", .parent = "B_Tips", .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .position = {60, 0}, .size = {-120, 0}, .textKey = K::TIPS_TIPS, .fontSize = 60, .bold = true},
    // Shown by the server's setting; the online races have no screen of their own.
    {.name = "Button_Multiplayer", .parent = "S_menu", .kind = Kind::Button, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -1500}, .size = {820, 150}, .sprite = "button",
     .color = kButtonColour, .active = false},
    {.name = "I_OnlineRace", .parent = "Button_Multiplayer", .kind = Kind::Image, .anchorMin = {0, 0.5f},
     .anchorMax = {0, 0.5f}, .position = {95, 0}, .size = {96, 96}, .sprite = "icon_races", .raycast = false},
    {.name = "M_OnlineRace", .parent = "Button_Multiplayer", .kind = Kind::Label, .anchorMin = {0, 0},
     .anchorMax = {1, 1}, .position = {60, 0}, .size = {-120, 0}, .textKey = K::ONLINE_RACES, .fontSize = 60,
     .bold = true},
};

// Over the screens: the header (a press on the name opens the name box), the back button, the shared
// arrows, the banner, then the two modal boxes.
const Element kFront[] = {
    {.name = "Header", .parent = "Canvas", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {1, 1},
     .position = {0, -125}, .size = {0, 250}, .sprite = "box", .color = kBoxColour},
    {.name = "B_ChangeName", .parent = "Header", .kind = Kind::Button, .anchorMin = {0, 0}, .anchorMax = {0, 1},
     .position = {280, 0}, .size = {540, -20}, .color = kClear, .op = "Menu.TogglePanelName"},
    {.name = "T_NAMETITLE", .parent = "Header", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {280, -55}, .size = {500, 56}, .textKey = K::NAME, .color = kAccentColour, .fontSize = 36,
     .align = TextAnchor::MiddleLeft},
    {.name = "pName", .parent = "Header", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {280, -140}, .size = {500, 90}, .text = "", .fontSize = 62, .bold = true,
     .align = TextAnchor::MiddleLeft, .bestFit = true},
    {.name = "T_LVL", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-420, -55}, .size = {180, 56}, .textKey = K::LVL, .color = kAccentColour, .fontSize = 34,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_LVLVAL", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-180, -55}, .size = {300, 56}, .text = "", .fontSize = 40, .bold = true,
     .align = TextAnchor::MiddleRight, .bestFit = true},
    {.name = "T_EXP", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-420, -125}, .size = {180, 56}, .textKey = K::EXP, .color = kAccentColour, .fontSize = 34,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_EXPVAL", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-180, -125}, .size = {300, 56}, .text = "", .fontSize = 36, .bold = true,
     .align = TextAnchor::MiddleRight, .bestFit = true},
    {.name = "T_race", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-420, -195}, .size = {180, 56}, .textKey = K::RACES, .color = kAccentColour, .fontSize = 32,
     .align = TextAnchor::MiddleLeft},
    {.name = "nbRace", .parent = "Header", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-180, -195}, .size = {300, 56}, .text = "", .fontSize = 40, .bold = true,
     .align = TextAnchor::MiddleRight, .bestFit = true},

    {.name = "MenuBtn", .parent = "Canvas", .kind = Kind::Button, .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0},
     .position = {0, 110}, .size = {480, 130}, .textKey = K::BACK, .sprite = "button",
     .color = kButtonColour, .fontSize = 52, .bold = true, .active = false, .op = "Menu.ToggleMenuIfOnView"},
    {.name = "B_prevBike", .parent = "Canvas", .kind = Kind::Button, .anchorMin = {0, 0.5f},
     .anchorMax = {0, 0.5f}, .position = {80, 0}, .size = {120, 170}, .sprite = "arrow_prev",
     .color = {1, 1, 1, 0.95f}, .active = false, .op = "Menu.PrevBikeModel"},
    {.name = "B_nextBike", .parent = "Canvas", .kind = Kind::Button, .anchorMin = {1, 0.5f},
     .anchorMax = {1, 0.5f}, .position = {-80, 0}, .size = {120, 170}, .sprite = "arrow_next",
     .color = {1, 1, 1, 0.95f}, .active = false, .op = "Menu.NextBikeModel"},

    {.name = "ConnectionPanel", .parent = "Canvas", .kind = Kind::Image, .anchorMin = {0, 1}, .anchorMax = {1, 1},
     .position = {0, -315}, .size = {0, 130}, .color = kBanner, .active = false},
    {.name = "T_Notconnected", .parent = "ConnectionPanel", .kind = Kind::Label, .anchorMin = {0, 0},
     .anchorMax = {1, 1}, .size = {-40, -10}, .textKey = K::NOT_CONNECTED, .fontSize = 38, .bold = true, .bestFit = true},

    // The title and the field at the top, the on-screen keys under them, the two buttons at the bottom.
    {.name = "Panel_ChangeName", .parent = "Canvas", .kind = Kind::Image, .anchorMin = {0, 0},
     .anchorMax = {1, 1}, .color = kBackdrop, .active = false},
    {.name = "NameBox", .parent = "Panel_ChangeName", .kind = Kind::Image, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .position = {0, 105}, .size = {1050, 950}, .sprite = "box", .color = kModalBox},
    {.name = "T_NameBoxTitle", .parent = "NameBox", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -80}, .size = {860, 90}, .textKey = K::NAME,
     .color = kAccentColour, .fontSize = 56, .bold = true},
    {.name = "InputF_Name", .parent = "NameBox", .kind = Kind::Input, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -230}, .size = {840, 130}, .sprite = "field", .color = kField,
     .fontSize = 54},
    {.name = "B_Cancel_Name", .parent = "NameBox", .kind = Kind::Button, .anchorMin = {0.5f, 0},
     .anchorMax = {0.5f, 0}, .position = {-215, 100}, .size = {400, 130}, .textKey = K::CANCEL,
     .sprite = "button", .color = {0.35f, 0.38f, 0.45f, 0.95f}, .fontSize = 48, .bold = true,
     .op = "Menu.Cancel_Name"},
    {.name = "B_Validate_Name", .parent = "NameBox", .kind = Kind::Button, .anchorMin = {0.5f, 0},
     .anchorMax = {0.5f, 0}, .position = {215, 100}, .size = {400, 130}, .textKey = K::OK, .sprite = "button",
     .color = kButtonColour, .fontSize = 48, .bold = true, .op = "Menu.Validate_Name"},

    {.name = "S_popup", .parent = "Canvas", .kind = Kind::Image, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .color = kBackdrop, .active = false},
    {.name = "PopupBox", .parent = "S_popup", .kind = Kind::Image, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .size = {940, 760}, .sprite = "box", .color = kModalBox},
    {.name = "T_popupTitle", .parent = "PopupBox", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -90}, .size = {740, 110}, .text = "", .color = kAccentColour,
     .fontSize = 60, .bold = true, .bestFit = true},
    {.name = "T_popupCount", .parent = "PopupBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-70, -70}, .size = {100, 80}, .text = "", .color = {0.8f, 0.82f, 0.88f, 1}, .fontSize = 44},
    {.name = "T_popupMsg", .parent = "PopupBox", .kind = Kind::Label, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .position = {0, 20}, .size = {860, 380}, .text = "", .fontSize = 42, .bestFit = true},
    {.name = "B_close_popup", .parent = "PopupBox", .kind = Kind::Button, .anchorMin = {0.5f, 0},
     .anchorMax = {0.5f, 0}, .position = {0, 100}, .size = {420, 130}, .textKey = K::OK, .sprite = "button",
     .color = kButtonColour, .fontSize = 52, .bold = true, .op = "Menu.ClosePopup"},
};
// clang-format on

void RegisterShellOperations(Operations& ops) {
    // Each operation is bound to the object of this name, the same one WireShell looks up for the
    // swipe component. The quoted texts are what the rows' .op fields refer to, so
    // "Menu.ShowMenuPlayer" must match the row of B_Player letter for letter. The compiler checks
    // the member pointer but not the text: after a method is renamed the code fails to build until
    // the pointer follows, while a mistyped text builds without complaint. Button_Multiplayer has
    // no .op, so nothing is registered for it.
    const std::string_view m = kMenuObject;
    // Run by B_Player. Its icon I_Player has raycast off, so a press on the picture is left to the
    // button beneath it; the other main menu buttons are laid out the same way.
    ops.AddMember<Menu>("Menu.ShowMenuPlayer", m, &Menu::ShowMenuPlayer);
    ops.AddMember<Menu>("Menu.ShowMenuBike", m, &Menu::ShowMenuBike);
    ops.AddMember<Menu>("Menu.ShowMenuRaces", m, &Menu::ShowMenuRaces);
    // No row in kBack or kFront carries this text, so a search through these two tables alone does
    // not show who depends on it.
    ops.AddMember<Menu>("Menu.ShowResult", m, &Menu::ShowResult);
    ops.AddMember<Menu>("Menu.ShowMenuChampionship", m, &Menu::ShowMenuChampionship);
    ops.AddMember<Menu>("Menu.ShowMenuAccount", m, &Menu::ShowMenuAccount);
    // Run by B_Tips in the main menu. The text lacks the "ShowMenu" part that the other main menu
    // buttons have, so it cannot be derived from their pattern.
    ops.AddMember<Menu>("Menu.ShowTips", m, &Menu::ShowTips);
    // Distinct from the next operation, which is the one the back button names. Swapping the two
    // texts would still build, and would change which method MenuBtn runs.
    ops.AddMember<Menu>("Menu.ToggleMenu", m, &Menu::ToggleMenu);
    // Run by MenuBtn, the back button. That row is a child of Canvas, not of a screen in AllPanel,
    // so one button serves the different screens and does not belong to any of them. It starts
    // inactive.
    ops.AddMember<Menu>("Menu.ToggleMenuIfOnView", m, &Menu::ToggleMenuIfOnView);
    ops.AddMember<Menu>("Menu.ClosePopup", m, &Menu::ClosePopup);
    // Run by the clear button over the player's name. Panel_ChangeName comes later in kFront than
    // the header, so once it is active it lies over this button, and the box's own two buttons are
    // then the ones in reach.
    ops.AddMember<Menu>("Menu.TogglePanelName", m, &Menu::TogglePanelName);
    // Run by the OK button of the name box. The text being edited is in InputF_Name, the same
    // field that the on-screen keys are given in WireShell, so typed and tapped characters end up
    // in one place.
    ops.AddMember<Menu>("Menu.Validate_Name", m, &Menu::Validate_Name);
    ops.AddMember<Menu>("Menu.Cancel_Name", m, &Menu::Cancel_Name);
    // The two arrows belong to Canvas and start inactive, so they can be shared between screens.
    // They sit at the left and right edges, 20 to 140 units in (80 plus or minus half of 120), and
    // each names one of these two operations.
    ops.AddMember<Menu>("Menu.NextBikeModel", m, &Menu::NextBikeModel);
    ops.AddMember<Menu>("Menu.PrevBikeModel", m, &Menu::PrevBikeModel);
}

// The name box's keys: what a name may hold beyond letters and digits ("-", "_", "."); capitals,
// accents and spaces come from a physical keyboard.
constexpr std::string_view kNameKeys[] = {"1234567890-", "qwertyuiop_", "asdfghjkl.", "zxcvbnm"};

// Looks up rows by name and adds what a table row cannot express. The name box it needs is in
// kFront, although this function is attached to the section of kBack, so the rows of both sections
// must exist before it runs. Otherwise the lookups find nothing and the keyboard is left out
// without a message. The keys must fit the gap in the box: on a canvas 1920 high the box spans 380
// to 1330 from the top, the field ends at 675 and the buttons start at 1165, which leaves 490
// units for four rows of keys.
void WireShell(const Built& b) {
    // Takes the whole set of built objects, because the scenery belongs in several rows of kBack
    // that are empty until then, such as MenuRoad and SceneryRiders. It runs unconditionally,
    // whether or not the name box below is found.
    BuildMenuScenery(b);
    // In the name box, under its field, for a player without a physical keyboard.
    if (eng::GameObject* box = b.object("Panel_ChangeName"))
        if (auto* field = b.get<eng::InputField>("InputF_Name")) BuildOnScreenKeyboard(*box, field, kNameKeys, {0, -780});
    // Goes on the object that the operations are bound to. There is no test for an existing
    // SwipeScript, so wiring the same built menu twice would ask for a second one; call this once
    // per built menu.
    if (eng::GameObject* go = b.object(kMenuObject)) go->AddComponent<SwipeScript>();
}

}  // namespace

// The part drawn underneath, which has to be built before the panels' sections and before
// ShellFrontSection. Later rows refer to its objects as parents: S_TIPS hangs under AllPanel, and
// Header under Canvas. The order also decides what covers what, since later siblings are drawn
// over earlier ones.
const Section& ShellSection() {
    // Created on the first call and kept until the program ends, so callers may hold the
    // reference. The values are, in order, the name, the rows, the function that registers
    // operations and the one that wires the objects. The tables are static as well, so they live
    // as long as the section does.
    static const Section s{"Shell", kBack, RegisterShellOperations, WireShell};
    return s;
}

// The part drawn on top, to be built after the panels' sections so that header, back button,
// banner and boxes cover the sliding screens. It is separate from ShellSection only in its place
// in the order: its rows have Canvas, from kBack, as their parent.
const Section& ShellFrontSection() {
    // Gives no registration or wiring function because ShellSection supplies both:
    // RegisterShellOperations also holds the operations named in kFront, and WireShell adds the
    // name box's keys. These rows therefore depend on ShellSection being part of the same menu,
    // and a new button here needs its operation registered there.
    static const Section s{"ShellFront", kFront};
    return s;
}

}  // namespace content::menu
