// MenuPlayer: skills table, refresh and purchases.
#include "menu/MenuPlayer.h"

#include <array>

#include "flow/GameRoot.h"
#include "menu/PanelText.h"
#include "progression/Profile.h"
#include "text/TextLN.h"

namespace {

using K = TextLN_Index;
using panel_text::Caption;
using panel_text::Set;

// One row of the panel: where the level lives in the profile and what the server calls it.
struct SkillRow {
    // A pointer to member, so one table serves any profile: p.*row.level reads or writes that
    // skill's own field.
    int Profile::*level;
    const char* serverName;
    int captionKey;
    int maxLevel;
};
// Indexed by MenuPlayer::Skill, so the rows must stay in the order of that enum; a swapped row
// would charge one skill and raise another.
const std::array<SkillRow, MenuPlayer::SkillCount> kSkills{{
    {&Profile::skill_endurance, "endurance", K::ENDURANCE, 40},
    {&Profile::skill_maxspeed, "maxspeed", K::MAXSPEED, 82},
    {&Profile::skill_recov, "recov", K::RECOVERY, 10},
    {&Profile::skill_sprint, "sprint", K::SPRINT, 10},
    {&Profile::skill_climb, "climb", K::CLIMB, 10},
}};

// The profile's price rule for the skill's current level.
int Price(Profile& p, MenuPlayer::Skill s) {
    // Endurance and MaxSpeed have price rules of their own in the profile; the other three share
    // one rule that takes the level as its argument.
    switch (s) {
        case MenuPlayer::Endurance:
            return p.GetEnduCost();
        case MenuPlayer::MaxSpeed:
            return p.GetSpeedcost();
        default:
            return p.GetBonusCost(p.*kSkills[s].level);
    }
}

}  // namespace

// The value indexes the table unchecked, so s must be a real skill and not SkillCount.
int MenuPlayer::MaxLevel(Skill s) {
    return kSkills[s].maxLevel;
}

void MenuPlayer::updateVal() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    Profile& p = *root->PlayerProfile;
    Set(T_Title, Caption(K::PLAYER));
    Set(T_SKILLPTS, Caption(K::POINTS_AVAIL));
    Set(T_SKILLPTS_VAL, std::to_string(p.skill_avail));
    Set(T_SKILL_TTL, Caption(K::SKILLS));
    Set(T_Bonus, Caption(K::BONUS));
    Set(T_PTS_COST, panel_text::Of(K::PTS_COST));
    Set(T_PTS_COSTB, panel_text::Of(K::PTS_COST));

    // These four arrays follow the order of Skill like kSkills, so index i means the same skill in
    // each. They hold pointers to the panel's references, which may be unset.
    const std::array<const eng::Ref<eng::Text>*, SkillCount> captions{&T_Endu, &T_MaxSpeed, &T_Recup,
                                                                      &T_Ssprint, &T_Sclimb};
    const std::array<const eng::Ref<eng::Text>*, SkillCount> values{
        &T_endu_val, &T_MaxSpeed_val, &T_Recup_Val, &T_SSprint_val, &T_SClimb_val};
    const std::array<const eng::Ref<eng::Text>*, SkillCount> costs{
        &T_Endu_cost, &T_MaxSpeed_Cost, &T_Recup_cost, &T_SSprint_cost, &T_Sclimb_cost};
    const std::array<const eng::Ref<eng::Button>*, SkillCount> buttons{
        &B_add_endu, &B_add_maxspeed, &B_add_recup, &B_add_ssprint, &B_add_sclimb};
    for (int i = 0; i < SkillCount; ++i) {
        const Skill s = static_cast<Skill>(i);
        const int level = p.*kSkills[i].level;
        const int price = Price(p, s);
        Set(*captions[i], Caption(kSkills[i].captionKey));
        Set(*values[i], std::to_string(level));
        Set(*costs[i], std::to_string(price));
        eng::Button* button = buttons[i]->get();
        // At the maximum the price just written is replaced by the "max" text and the button goes
        // dead, which is what keeps Buy from passing the limit.
        if (level == kSkills[i].maxLevel) {
            Set(*costs[i], panel_text::Of(K::SKILLMAX));
            if (button) button->interactable = false;
        } else if (button) {
            // Set both ways on each refresh: with 5 points, a price of 5 leaves the button live
            // and a price of 6 turns it off.
            button->interactable = p.skill_avail >= price;
        }
    }
}

void MenuPlayer::Buy(Skill s) {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    Profile& p = *root->PlayerProfile;
    // Read before the level changes, because the price depends on the current level; the same
    // figure is then deducted and reported.
    const int price = Price(p, s);
    if (p.skill_avail < price) return;
    p.*kSkills[s].level += 1;
    p.skill_avail -= price;
    // Refreshes all five rows, since fewer points can also disable the other skills' buttons.
    updateVal();
    p.UpgradeSkillwCost(kSkills[s].serverName, price);
}

void MenuPlayer::AddSkillEndu() {
    Buy(Endurance);
}
void MenuPlayer::AddSkillMaxSpeed() {
    Buy(MaxSpeed);
}
void MenuPlayer::AddSkillRecov() {
    Buy(Recovery);
}
void MenuPlayer::AddSkillSprint() {
    Buy(Sprint);
}
void MenuPlayer::AddSkillClimb() {
    Buy(Climb);
}
