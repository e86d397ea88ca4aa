// MenuResult: the result panel shown when the menu comes back after a single race.
#pragma once

#include <string>

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class MenuResult : public MenuResultPanel {
public:
    eng::Ref<eng::Text> T_Title, T_Pos, T_Time, PosVal, TimeVal;

    // Pos of Tpos riders, and the time text the race made.
    void UpdatePosAndTime(int Pos, int Tpos, const std::string& time) override;
    // Slides back to the main menu.
    void btnOk();
};
