// The menu table's rows of the tips screen: three pages, each a picture of the race screen with its
// labels placed on it (the whole screen, the effort handles and energy bar, the wind dial), and the
// wiring of MenuTips. The first page's leader lines point at where the race HUD puts each part.
#include <cmath>

#include "content/HudGeometry.h"
#include "content/MeshKit.h"
#include "content/menu/MenuTable.h"
#include "content/menu/TipsPictures.h"
#include "menu/MenuTips.h"
#include "platform/core/MathUtil.h"
#include "platform/ui/Pictures.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;
using eng::TextAnchor;
using eng::Vec2;

constexpr eng::Color kNote{0.03f, 0.05f, 0.09f, 0.86f};  // behind a label on a picture
constexpr eng::Color kLeader{1.0f, 0.78f, 0.18f, 0.95f};
constexpr eng::Color kAdvice{1.0f, 0.86f, 0.5f, 1.0f};

// The race screen's picture on the first page: its middle below the title, in the page's units
// (anchored at the top middle of the screen, y down negative).
constexpr Vec2 kRaceCentre{0, -1030};
constexpr Vec2 kRaceSize{594, 1056};
// The wind dial's close-up on the third page, and where in it (0..1 from its top left) the red arrow
// and the red area are in the shot scripts/tips-pictures takes (race 1, seed 7).
constexpr Vec2 kWindCentre{-200, -800};
constexpr float kWindSize = 500;
constexpr Vec2 kWindArrowInShot{0.40f, 0.33f};
constexpr Vec2 kWindRedAreaInShot{0.24f, 0.30f};

// clang-format off
#define TIP_NOTE(box, label, x, y, w, h, key, font)                                                          \
    {.name = box, .parent = "TipsA", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},  \
     .position = {x, y}, .size = {w, h}, .sprite = "box", .color = kNote, .raycast = false},                    \
    {.name = label, .parent = box, .kind = Kind::Label, .anchorMin = {0, 0}, .anchorMax = {1, 1},           \
     .size = {-16, -10}, .textKey = key, .fontSize = font}

const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuTips", .parent = "", .kind = Kind::Object},
    {.name = "S_TIPS", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_TipsTitle", .parent = "S_TIPS", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -330}, .size = {960, 110}, .textKey = K::TIPS_TIPS, .color = kTitleColour, .fontSize = 72,
     .bold = true},

    // The race screen, each part named where it is. Each page's heading sits on a plate: yellow on the
    // sky would not read.
    {.name = "TipsA", .parent = "S_TIPS", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "T_GloViewPlate", .parent = "TipsA", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {820, 72}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_GloView", .parent = "TipsA", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {960, 64}, .textKey = K::TIPS_GLOBAL_VIEW, .color = kAccentColour,
     .fontSize = 46, .bold = true},
    {.name = "I_TipsRace", .parent = "TipsA", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = kRaceCentre, .size = kRaceSize, .sprite = kTipsRacePicture, .raycast = false},
    {.name = "TipsLeaders", .parent = "TipsA", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    TIP_NOTE("N_curSpeed", "T_curSpeed", -420, -545, 220, 88, K::TIPS_CUR_SPEED, 28),
    TIP_NOTE("N_curPos", "T_curPos", -420, -640, 220, 88, K::TIPS_CUR_POS, 28),
    TIP_NOTE("N_roadIncli", "T_roadIncli", -420, -735, 220, 88, K::TIPS_ROAD_INCLI, 28),
    TIP_NOTE("N_Energy", "T_Energy", -420, -830, 220, 88, K::TIPS_P_ENERGY, 28),
    TIP_NOTE("N_PosProfile", "T_PosProfile", -420, -1170, 220, 120, K::TIPS_RACE_POSITION, 28),
    TIP_NOTE("N_handle", "T_handle", -420, -1500, 220, 120, K::TIPS_HANDLE, 28),
    TIP_NOTE("N_timer", "T_timer", 420, -545, 220, 88, K::TIPS_TIMER, 28),
    TIP_NOTE("N_windExp", "T_windExp", 420, -645, 220, 88, K::TIPS_WIND_EXP, 28),
    TIP_NOTE("N_Profile", "T_Profile", 420, -745, 220, 88, K::TIPS_RACE_PROFILE, 28),
    TIP_NOTE("N_WindDir", "T_WindDir", 420, -1230, 228, 330, K::TIPS_WIND_DIR, 24),
    TIP_NOTE("N_Effort", "T_Effort", 420, -1530, 228, 230, K::TIPS_P_EFFORT, 24),

    // Effort and energy: the handle with its red circle and without, and the energy bar.
    {.name = "TipsB", .parent = "S_TIPS", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_Eff_enerPlate", .parent = "TipsB", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {820, 72}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_Eff_ener", .parent = "TipsB", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {960, 64}, .textKey = K::TIPS_EFF_ENERG, .color = kAccentColour,
     .fontSize = 46, .bold = true},
    {.name = "TipsBBox", .parent = "TipsB", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1100}, .size = {1040, 1240}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "I_TipsEnergy", .parent = "TipsB", .kind = Kind::Image, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -580}, .size = {800, 130}, .sprite = kTipsEnergyPicture,
     .raycast = false},
    {.name = "I_TipsEffortRed", .parent = "TipsB", .kind = Kind::Image, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {-230, -990}, .size = {130, 620}, .sprite = kTipsEffortRedPicture,
     .raycast = false},
    {.name = "I_TipsEffortNormal", .parent = "TipsB", .kind = Kind::Image, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {230, -990}, .size = {130, 620}, .sprite = kTipsEffortNormalPicture,
     .raycast = false},
    {.name = "T_redC", .parent = "TipsB", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-250, -1400}, .size = {460, 170}, .textKey = K::TIPS_RED_C, .fontSize = 34},
    {.name = "T_NoRedC", .parent = "TipsB", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {250, -1400}, .size = {460, 200}, .textKey = K::TIPS_NO_RED_C, .fontSize = 34},
    {.name = "T_effAdv", .parent = "TipsB", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1610}, .size = {980, 180}, .textKey = K::TIPS_EFF_ADV, .color = kAdvice, .fontSize = 36,
     .bold = true},

    // The wind: the dial with the red arrow of the wind and the red area sheltered by other riders.
    {.name = "TipsC", .parent = "S_TIPS", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "TipsCBox", .parent = "TipsC", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1100}, .size = {1040, 1240}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_WindPlate", .parent = "TipsC", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {820, 72}, .sprite = "box", .color = kBoxColour, .raycast = false},
    {.name = "T_Wind", .parent = "TipsC", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -432}, .size = {960, 64}, .textKey = K::TIPS_WIND_STRAT, .color = kAccentColour,
     .fontSize = 46, .bold = true},
    {.name = "I_TipsWind", .parent = "TipsC", .kind = Kind::Image, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = kWindCentre, .size = {kWindSize, kWindSize}, .sprite = kTipsWindPicture, .raycast = false},
    {.name = "TipsWindLeaders", .parent = "TipsC", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "T_redArrow", .parent = "TipsC", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {225, -640}, .size = {340, 110}, .textKey = K::TIPS_RED_ARROW, .fontSize = 36},
    {.name = "T_redA", .parent = "TipsC", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {225, -900}, .size = {340, 240}, .textKey = K::TIPS_RED_A, .fontSize = 34},
    {.name = "T_windDirW", .parent = "TipsC", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1230}, .size = {960, 170}, .textKey = K::TIPS_WindDirW, .fontSize = 36},
    {.name = "T_WindAdv", .parent = "TipsC", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1500}, .size = {980, 180}, .textKey = K::TIPS_WIND_ADV, .color = kAdvice, .fontSize = 36,
     .bold = true},
};
#undef TIP_NOTE
// clang-format on

// Where a part of the race screen shows on the first page's picture, in the page's units.
Vec2 OnRacePicture(Vec2 screen) {
    const Vec2 f = screen / kRaceCanvasSize;  // 0..1, y up
    return {kRaceCentre.x + (f.x - 0.5f) * kRaceSize.x, kRaceCentre.y + (f.y - 0.5f) * kRaceSize.y};
}

// The parts each label names: a HUD element (the course profile and its marker, drawn in the scene,
// by the strip the table keeps for them), or a point of the 1080 x 1920 race screen.
struct Leader {
    std::string_view note;
    std::string_view hudElement;  // empty: `screen` is used
    Vec2 screen{0, 0};
    Vec2 within{0.5f, 0.5f};  // the point inside the element's rect, 0..1 from its lower-left corner
};
constexpr Leader kLeaders[] = {
    {"N_curSpeed", "T_Speed"},
    {"N_curPos", "T_Pos"},
    {"N_timer", "T_time"},
    {"N_roadIncli", "T_Debug", {}, {0.25f, 0.5f}},
    {"N_windExp", "T_Debug", {}, {0.75f, 0.5f}},
    {"N_Energy", "EnergyFrame"},
    {"N_WindDir", "WindDial"},
    {"N_Effort", "P_S_Speed", {}, {0.5f, 0.7f}},
    {"N_handle", "P_S_Turn"},
    {"N_Profile", "ProfileStrip", {}, {0.6f, 0.5f}},
    {"N_PosProfile", "ProfileStrip", {}, {0.14f, 0.5f}},
};

// A line of `width` from a to b (page units) under `parent`, and a dot at b.
void AddLeader(eng::GameObject* parent, Vec2 a, Vec2 b, float width) {
    const Vec2 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    auto* line = AddChild(*parent, "Leader");
    auto* rt = line->AddComponent<eng::RectTransform>();
    rt->Set({0.5f, 1}, {0.5f, 1}, (a + b) * 0.5f, {length, width});
    line->transform()->SetLocalEulerAngles({0, 0, std::atan2(d.y, d.x) * 180.0f / eng::Mathf::PI});
    auto* img = line->AddComponent<eng::Image>();
    img->color = kLeader;
    img->raycastTarget = false;
    auto* dot = AddChild(*parent, "LeaderDot");
    dot->AddComponent<eng::RectTransform>()->Set({0.5f, 1}, {0.5f, 1}, b, {18, 18});
    auto* di = dot->AddComponent<eng::Image>();
    di->sprite = "round";
    di->color = kLeader;
    di->raycastTarget = false;
}

// From the label's box edge nearest the target.
Vec2 BoxEdgeToward(const eng::RectTransform& box, Vec2 target) {
    const Vec2 c = box.anchoredPosition(), half = box.sizeDelta() * 0.5f;
    const Vec2 d = target - c;
    const float sx = std::abs(d.x) > 1e-3f ? half.x / std::abs(d.x) : 1e9f;
    const float sy = std::abs(d.y) > 1e-3f ? half.y / std::abs(d.y) : 1e9f;
    return c + d * std::min(1.0f, std::min(sx, sy));
}

void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuTips");
    if (!go) return;
    LoadTipsPictures();
    auto* m = go->AddComponent<MenuTips>();
    m->TipsA = b.object("TipsA");
    m->TipsB = b.object("TipsB");
    m->TipsC = b.object("TipsC");
    auto text = [&](std::string_view name) { return b.get<eng::Text>(name); };
    m->T_GloView = text("T_GloView");
    m->T_curSpeed = text("T_curSpeed");
    m->T_curPos = text("T_curPos");
    m->T_timer = text("T_timer");
    m->T_handle = text("T_handle");
    m->T_roadIncli = text("T_roadIncli");
    m->T_windExp = text("T_windExp");
    m->T_WindDir = text("T_WindDir");
    m->T_Energy = text("T_Energy");
    m->T_Effort = text("T_Effort");
    m->T_Profile = text("T_Profile");
    m->T_PosProfile = text("T_PosProfile");
    m->T_Eff_ener = text("T_Eff_ener");
    m->T_redC = text("T_redC");
    m->T_NoRedC = text("T_NoRedC");
    m->T_effAdv = text("T_effAdv");
    m->T_Wind = text("T_Wind");
    m->T_redA = text("T_redA");
    m->T_redArrow = text("T_redArrow");
    m->T_windDirW = text("T_windDirW");
    m->T_WindAdv = text("T_WindAdv");

    // The close-ups keep their picture's shape at the height the table gives.
    for (std::string_view name : {"I_TipsEnergy", "I_TipsEffortRed", "I_TipsEffortNormal"}) {
        auto* img = b.get<eng::Image>(name);
        auto* rt = b.get<eng::RectTransform>(name);
        const eng::Picture* pic = img ? eng::Pictures::Find(img->sprite) : nullptr;
        if (rt && pic && pic->height > 0)
            rt->SetSizeDelta({rt->sizeDelta().y * static_cast<float>(pic->width) / static_cast<float>(pic->height),
                              rt->sizeDelta().y});
    }
    if (eng::GameObject* wind = b.object("TipsWindLeaders")) {
        auto inShot = [](Vec2 f) {
            return Vec2(kWindCentre.x + (f.x - 0.5f) * kWindSize, kWindCentre.y - (f.y - 0.5f) * kWindSize);
        };
        if (auto* arrow = b.get<eng::RectTransform>("T_redArrow"))
            AddLeader(wind, BoxEdgeToward(*arrow, inShot(kWindArrowInShot)), inShot(kWindArrowInShot), 4);
        if (auto* area = b.get<eng::RectTransform>("T_redA"))
            AddLeader(wind, BoxEdgeToward(*area, inShot(kWindRedAreaInShot)), inShot(kWindRedAreaInShot), 4);
    }

    eng::GameObject* leaders = b.object("TipsLeaders");
    if (!leaders) return;
    for (const Leader& l : kLeaders) {
        auto* box = b.get<eng::RectTransform>(l.note);
        if (!box) continue;
        Vec2 screen = l.screen;
        if (!l.hudElement.empty()) {
            auto r = RaceHudRect(l.hudElement);
            if (!r) continue;
            screen = r->min + r->size() * l.within;
        }
        const Vec2 target = OnRacePicture(screen);
        AddLeader(leaders, BoxEdgeToward(*box, target), target, 4);
    }
}

}  // namespace

const Section& TipsScreenSection() {
    static const Section s{"TipsScreen", kRows, nullptr, Wire};
    return s;
}

}  // namespace content::menu
