// MenuPlayer: the player panel, the five skills with their levels and prices and the buttons that buy
// one level each.
#pragma once

#include <string>

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class Profile;

class MenuPlayer : public MenuPanel {
public:
    eng::Ref<eng::Text> T_Title, T_SKILLPTS, T_SKILLPTS_VAL, T_SKILL_TTL, T_PTS_COST, T_PTS_COSTB, T_Bonus;
    eng::Ref<eng::Text> T_Endu, T_endu_val, T_Endu_cost;
    eng::Ref<eng::Text> T_MaxSpeed, T_MaxSpeed_val, T_MaxSpeed_Cost;
    eng::Ref<eng::Text> T_Recup, T_Recup_Val, T_Recup_cost;
    eng::Ref<eng::Text> T_Ssprint, T_SSprint_val, T_SSprint_cost;
    eng::Ref<eng::Text> T_Sclimb, T_SClimb_val, T_Sclimb_cost;
    eng::Ref<eng::Button> B_add_endu, B_add_maxspeed, B_add_recup, B_add_ssprint, B_add_sclimb;

    // Rebuilds every label and button state from the profile.
    void updateVal() override;

    // Buy one level: the profile changes at once and the purchase is queued for the server. With too
    // few points nothing happens; at the maximum the button is not interactable, so no check here.
    void AddSkillEndu();
    void AddSkillMaxSpeed();
    void AddSkillRecov();
    void AddSkillSprint();
    void AddSkillClimb();

    enum Skill { Endurance, MaxSpeed, Recovery, Sprint, Climb, SkillCount };
    // The skill's highest level.
    static int MaxLevel(Skill s);

private:
    void Buy(Skill s);
};
