// MenuRace: the races panel: page through the catalogue, see the records, choose the difficulty and
// start a single race.
#pragma once

#include <string>

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class MenuRace : public MenuPanel {
public:
    int current_race = 0;  // index into GameRoot::Races
    eng::Ref<eng::Text> T_Title, T_Rname, T_Record, T_world, T_perso, T_Start, T_wr, T_pr;
    eng::Ref<eng::Dropdown> DD;  // rookie, semi-pro, pro

    // Refreshes every label for current_race. Never sets DD's value, so no difficulty event fires
    // that the player did not cause.
    void updateVal() override;
    // Paging with wrap-around.
    void NextRace();
    void PrevRace();
    // Bound to DD: the option index is the difficulty.
    void changeDifficulty(int v);
    // Copies the shown race into GameRoot and goes to the loading scene; the difficulty stays as DD set it.
    void BtnStart();
    // Race time integer form (m x 10000 + s x 100 + c) as "mm:ss:cc"; "--:--:--" for none.
    static std::string TimeToString(int t);
};
