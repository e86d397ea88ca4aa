// The menu table's rows of the player's screen: the points to spend and the five skills, each with its
// level, its price and the button that buys one level. The bike model shows above the box.
#include "content/menu/MenuTable.h"
#include "menu/MenuPlayer.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;

// Describes the player's skill screen as data and ties it to the MenuPlayer component. When the
// scene is built, kRows supplies the objects, Wire then adds MenuPlayer to its own object and
// hands it the labels and buttons, and last the buttons' op names are bound through the operations
// that RegisterOperations added. A press on a plus button thus ends in one AddSkill method of that
// component. The level and price labels start blank and are reached through the fields Wire sets.
constexpr eng::Color kMuted{0.72f, 0.76f, 0.84f, 1.0f};

// clang-format off
// A skill row inside "PlayerBox": caption, level, price and the plus button, centred on y (from the
// box's top).
#define SKILL_ROW(caption, key, value, cost, button, bound, y)                                                   \
    {.name = caption, .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},   \
     .position = {250, y}, .size = {420, 76}, .textKey = key, .fontSize = 42, .bold = true,                   \
     .align = TextAnchor::MiddleLeft},                                                                         \
    {.name = value, .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},     \
     .position = {-420, y}, .size = {150, 76}, .text = "", .fontSize = 50, .bold = true},                    \
    {.name = cost, .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},      \
     .position = {-250, y}, .size = {170, 76}, .text = "", .color = kAccentColour, .fontSize = 44,           \
     .bold = true},                                                                                            \
    {.name = button, .parent = "PlayerBox", .kind = Kind::Button, .anchorMin = {1, 1}, .anchorMax = {1, 1},   \
     .position = {-90, y}, .size = {120, 76}, .text = "+", .sprite = "button", .color = kButtonColour,        \
     .fontSize = 60, .bold = true, .op = bound}

// A parent must stand before its children, since CheckTable faults a later one. Positions are
// centres relative to the anchor: PlayerBox, 680 high and centred 530 above the bottom, covers 190
// to 870. Inside it a skill's caption runs 40 to 460 from the left edge; level, price and button
// take 495 to 345, 335 to 165 and 150 to 30 from the right, so they stay apart in the 1000 wide
// box. Skill rows are 76 high and step by 85 within a group.
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuPlayer", .parent = "", .kind = Kind::Object},
    {.name = "S_player", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_PlayerTitle", .parent = "S_player", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::PLAYER, .color = kTitleColour, .fontSize = 72,
     .bold = true},
    // Below the arrows, which flank the bike model in the middle of the screen, and above the back button.
    {.name = "PlayerBox", .parent = "S_player", .kind = Kind::Image, .anchorMin = {0.5f, 0}, .anchorMax = {0.5f, 0},
     .position = {0, 530}, .size = {1000, 680}, .sprite = "box", .color = kBoxColour},
    {.name = "T_SKILLPTS", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {350, -55}, .size = {620, 80}, .textKey = K::POINTS_AVAIL, .color = kAccentColour,
     .fontSize = 46, .bold = true, .align = TextAnchor::MiddleLeft},
    {.name = "T_SKILLPTS_VAL", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-170, -55}, .size = {260, 80}, .text = "", .color = kAccentColour, .fontSize = 60,
     .bold = true},
    {.name = "T_SKILL_TTL", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {250, -135}, .size = {420, 56}, .textKey = K::SKILLS, .color = kMuted, .fontSize = 34,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_PTS_COST", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-250, -135}, .size = {170, 56}, .textKey = K::PTS_COST, .color = kMuted, .fontSize = 34},
    SKILL_ROW("T_Endu", K::ENDURANCE, "T_endu_val", "T_Endu_cost", "B_add_endu", "MenuPlayer.AddSkillEndu", -210),
    SKILL_ROW("T_MaxSpeed", K::MAXSPEED, "T_MaxSpeed_val", "T_MaxSpeed_Cost", "B_add_maxspeed",
              "MenuPlayer.AddSkillMaxSpeed", -295),
    {.name = "T_Bonus", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {0, 1}, .anchorMax = {0, 1},
     .position = {250, -375}, .size = {420, 56}, .textKey = K::BONUS, .color = kMuted, .fontSize = 34,
     .align = TextAnchor::MiddleLeft},
    {.name = "T_PTS_COSTB", .parent = "PlayerBox", .kind = Kind::Label, .anchorMin = {1, 1}, .anchorMax = {1, 1},
     .position = {-250, -375}, .size = {170, 56}, .textKey = K::PTS_COST, .color = kMuted, .fontSize = 34},
    SKILL_ROW("T_Recup", K::RECOVERY, "T_Recup_Val", "T_Recup_cost", "B_add_recup", "MenuPlayer.AddSkillRecov",
              -450),
    SKILL_ROW("T_Ssprint", K::SPRINT, "T_SSprint_val", "T_SSprint_cost", "B_add_ssprint",
              "MenuPlayer.AddSkillSprint", -535),
    SKILL_ROW("T_Sclimb", K::CLIMB, "T_SClimb_val", "T_Sclimb_cost", "B_add_sclimb", "MenuPlayer.AddSkillClimb",
              -620),
};
// clang-format on
#undef SKILL_ROW

// Each name must equal the op of a row in kRows, while the second argument is the element that
// carries the component, not the button. AddMember looks the component up only when a built scene
// is bound, so registering needs no scene.
void RegisterOperations(Operations& ops) {
    ops.AddMember<MenuPlayer>("MenuPlayer.AddSkillEndu", "MenuPlayer", &MenuPlayer::AddSkillEndu);
    ops.AddMember<MenuPlayer>("MenuPlayer.AddSkillMaxSpeed", "MenuPlayer", &MenuPlayer::AddSkillMaxSpeed);
    ops.AddMember<MenuPlayer>("MenuPlayer.AddSkillRecov", "MenuPlayer", &MenuPlayer::AddSkillRecov);
    ops.AddMember<MenuPlayer>("MenuPlayer.AddSkillSprint", "MenuPlayer", &MenuPlayer::AddSkillSprint);
    ops.AddMember<MenuPlayer>("MenuPlayer.AddSkillClimb", "MenuPlayer", &MenuPlayer::AddSkillClimb);
}

// Has to run after the objects exist, because it looks them up by name, and before the bindings:
// AddMember's binder searches the MenuPlayer object for the component added here and returns an
// empty action when there is none, which would leave the plus buttons without effect.
void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuPlayer");
    if (!go) return;
    auto* p = go->AddComponent<MenuPlayer>();
    // Element names must be unique across the table, and other panels have a T_Title field as
    // well, so this row carries a name of its own.
    p->T_Title = b.get<eng::Text>("T_PlayerTitle");
    // Every other field has the name of its row.
    // clang-format off
#define PLAYER_LABEL(field) p->field = b.get<eng::Text>(#field);
// #field turns the field's name into the row name to look up. The compiler checks the field but
// not the row, and the lookup is case-sensitive (T_endu_val but T_Recup_Val), so a rename has to
// be made in both places.
#define PLAYER_BUTTON(field) p->field = b.get<eng::Button>(#field);
    PLAYER_LABEL(T_SKILLPTS) PLAYER_LABEL(T_SKILLPTS_VAL) PLAYER_LABEL(T_SKILL_TTL) PLAYER_LABEL(T_PTS_COST)
    PLAYER_LABEL(T_PTS_COSTB) PLAYER_LABEL(T_Bonus)
    PLAYER_LABEL(T_Endu) PLAYER_LABEL(T_endu_val) PLAYER_LABEL(T_Endu_cost)
    PLAYER_LABEL(T_MaxSpeed) PLAYER_LABEL(T_MaxSpeed_val) PLAYER_LABEL(T_MaxSpeed_Cost)
    PLAYER_LABEL(T_Recup) PLAYER_LABEL(T_Recup_Val) PLAYER_LABEL(T_Recup_cost)
    PLAYER_LABEL(T_Ssprint) PLAYER_LABEL(T_SSprint_val) PLAYER_LABEL(T_SSprint_cost)
    PLAYER_LABEL(T_Sclimb) PLAYER_LABEL(T_SClimb_val) PLAYER_LABEL(T_Sclimb_cost)
    PLAYER_BUTTON(B_add_endu) PLAYER_BUTTON(B_add_maxspeed) PLAYER_BUTTON(B_add_recup) PLAYER_BUTTON(B_add_ssprint)
    PLAYER_BUTTON(B_add_sclimb)
#undef PLAYER_LABEL
#undef PLAYER_BUTTON
    // clang-format on
}

}  // namespace

const Section& PlayerScreenSection() {
    // The static keeps the returned reference valid after the call, and its span points at kRows,
    // which has static storage too. The values follow the order of Section's fields: name, rows,
    // operations, wiring.
    static const Section s{"PlayerScreen", kRows, RegisterOperations, Wire};
    return s;
}

}  // namespace content::menu
