// MenuTips: the tips panel, three pages that explain the race screen, one shown at a time.
#pragma once

#include "menu/MenuPanel.h"
#include "platform/core/Object.h"

class MenuTips : public MenuPanel {
public:
    int curTip = 0;  // page shown: 0, 1 or 2; kept while the menu scene lives

    eng::Ref<eng::GameObject> TipsA;
    eng::Ref<eng::GameObject> TipsB;
    eng::Ref<eng::GameObject> TipsC;

    // Fills the labels in the current language, then shows the page.
    void updateVal() override;
    // Shows page curTip and hides the two others.
    void showTips();
    // Turn the page, wrapping round at both ends.
    void NextTip();
    void PrevTip();

    static constexpr int kPages = 3;
};
