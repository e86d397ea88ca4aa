// MenuBike: the bike panel, the seven part ratings and their average; it has no action.
#pragma once

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class MenuBike : public MenuPanel {
public:
    eng::Ref<eng::Text> T_Title, T_upgrade, Gears, Brakes, Saddle, Handle, Frame, Wheels, Tires, total;

    // Rebuilds the labels from the profile; the total is the server's average, not a sum.
    void updateVal() override;
};
