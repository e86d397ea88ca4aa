// MenuResult: the result panel shown when the menu comes back after a single race.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class MenuResult : public eng::Component {
public:
    eng::Ref<eng::Text> T_Title, T_Pos, T_Time, PosVal, TimeVal;

    // Pos of Tpos riders, and the time text the race made.
    void UpdatePosAndTime(int Pos, int Tpos, const std::string& time);
    // Slides back to the main menu.
    void btnOk();
};
