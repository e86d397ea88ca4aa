// MenuTips: the tips panel, three pages that explain the race screen, one shown at a time.
#pragma once

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class MenuTips : public MenuPanel {
public:
    int curTip = 0;  // page shown: 0, 1 or 2; kept while the menu scene lives

    eng::Ref<eng::GameObject> TipsA;
    eng::Ref<eng::GameObject> TipsB;
    eng::Ref<eng::GameObject> TipsC;

    // Race screen (TipsA), placed on the parts of the picture they explain.
    eng::Ref<eng::Text> T_GloView, T_curSpeed, T_curPos, T_timer, T_handle, T_roadIncli, T_windExp, T_WindDir,
        T_Energy, T_Effort, T_Profile, T_PosProfile;
    // Effort and energy (TipsB).
    eng::Ref<eng::Text> T_Eff_ener, T_redC, T_NoRedC, T_effAdv;
    // Wind (TipsC).
    eng::Ref<eng::Text> T_Wind, T_redA, T_redArrow, T_windDirW, T_WindAdv;

    // Fills the labels in the current language, then shows the page.
    void updateVal() override;
    // Shows page curTip and hides the two others.
    void showTips();
    // Turn the page, wrapping round at both ends.
    void NextTip();
    void PrevTip();

    static constexpr int kPages = 3;
};
