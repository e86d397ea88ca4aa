// MenuTips: page paging of the tips panel.
#include "menu/MenuTips.h"

#include "flow/GameRoot.h"
#include "text/TextLanguage.h"

// Fills the labels of all three tips pages in the current language and shows the page chosen by
// curTip. The texts of hidden pages are written too, so turning a page only switches objects on
// and off.
void MenuTips::updateVal() {
    GameRoot* root = GameRoot::Instance();
    // Skips a label the scene left unset. With no language loaded the text is empty, so a plain
    // label is blanked and a heading reads ".:".
    auto fill = [&](eng::Text* label, int key, bool heading) {
        if (!label) return;
        const std::string text = root && root->TL ? root->TL->getTextFor(key) : std::string();
        label->text = heading ? "." + text + ":" : text;
    };
    using K = TextLN_Index;
    fill(T_GloView, K::TIPS_GLOBAL_VIEW, true);
    fill(T_curSpeed, K::TIPS_CUR_SPEED, false);
    fill(T_curPos, K::TIPS_CUR_POS, false);
    fill(T_timer, K::TIPS_TIMER, false);
    fill(T_handle, K::TIPS_HANDLE, false);
    fill(T_roadIncli, K::TIPS_ROAD_INCLI, false);
    fill(T_windExp, K::TIPS_WIND_EXP, false);
    fill(T_WindDir, K::TIPS_WIND_DIR, false);
    fill(T_Energy, K::TIPS_P_ENERGY, false);
    fill(T_Effort, K::TIPS_P_EFFORT, false);
    fill(T_Profile, K::TIPS_RACE_PROFILE, false);
    fill(T_PosProfile, K::TIPS_RACE_POSITION, false);
    fill(T_Eff_ener, K::TIPS_EFF_ENERG, true);
    fill(T_redC, K::TIPS_RED_C, false);
    fill(T_NoRedC, K::TIPS_NO_RED_C, false);
    fill(T_effAdv, K::TIPS_EFF_ADV, false);
    fill(T_Wind, K::TIPS_WIND_STRAT, true);
    fill(T_redA, K::TIPS_RED_A, false);
    fill(T_redArrow, K::TIPS_RED_ARROW, false);
    fill(T_windDirW, K::TIPS_WindDirW, false);
    fill(T_WindAdv, K::TIPS_WIND_ADV, false);
    showTips();
}

void MenuTips::showTips() {
    // The array order is the page order that curTip indexes; a page left unset is passed over.
    eng::GameObject* pages[kPages] = {TipsA.get(), TipsB.get(), TipsC.get()};
    for (int i = 0; i < kPages; ++i)
        if (pages[i]) pages[i]->SetActive(curTip == i);
}

void MenuTips::NextTip() {
    // Page 2 is followed by page 0.
    curTip = curTip == kPages - 1 ? 0 : curTip + 1;
    showTips();
}

void MenuTips::PrevTip() {
    // Page 0 is preceded by page 2.
    curTip = curTip == 0 ? kPages - 1 : curTip - 1;
    showTips();
}
