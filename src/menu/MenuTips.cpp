// MenuTips: page paging of the tips panel.
#include "menu/MenuTips.h"

void MenuTips::updateVal() { showTips(); }

void MenuTips::showTips() {
    eng::GameObject* pages[kPages] = {TipsA.get(), TipsB.get(), TipsC.get()};
    for (int i = 0; i < kPages; ++i)
        if (pages[i]) pages[i]->SetActive(curTip == i);
}

void MenuTips::NextTip() {
    curTip = curTip == kPages - 1 ? 0 : curTip + 1;
    showTips();
}

void MenuTips::PrevTip() {
    curTip = curTip == 0 ? kPages - 1 : curTip - 1;
    showTips();
}
