// MenuChampionshipPanel: what the championship panel shows: the creation view, or the standings view
// with its seven-row table scrolled through the 70 participants. The rules are MenuChampionship's.
#pragma once

#include <array>
#include <string>

#include "platform/ui/UI.h"
#include "progression/MenuChampionship.h"

class MenuChampionshipPanel : public MenuChampionship {
public:
    static constexpr int kRows = 7;
    static constexpr int kPages = 10;
    static constexpr float kRowSpacing = 78;  // reference pixels between two rows

    eng::Ref<eng::Scrollbar> scrollbar;
    eng::Ref<eng::GameObject> tableSpace;
    eng::Ref<eng::GameObject> V1;
    eng::Ref<eng::Button> B_addStage;
    eng::Ref<eng::Button> B_remStage;
    eng::Ref<eng::Button> B_Create;
    eng::Ref<eng::Dropdown> DD;
    eng::Ref<eng::Text> T_Title;
    eng::Ref<eng::Text> T_New;
    eng::Ref<eng::Text> T_stages;
    eng::Ref<eng::Text> T_stagesVal;
    eng::Ref<eng::GameObject> V2;
    eng::Ref<eng::GameObject> B_Resign;
    eng::Ref<eng::GameObject> B_Next;
    eng::Ref<eng::GameObject> B_Back;
    eng::Ref<eng::Text> T_HeadPos;
    eng::Ref<eng::Text> T_HeadName;
    eng::Ref<eng::Text> T_HeadTime;
    eng::Ref<eng::Text> T_Resign;
    eng::Ref<eng::Text> T_NextRace;
    eng::Ref<eng::Text> T_Back;
    // Templates of a time, a name and a place cell: scene objects with a rect and a label.
    eng::Ref<eng::GameObject> TL1;
    eng::Ref<eng::GameObject> NL1;
    eng::Ref<eng::GameObject> PL1;

    std::array<eng::Ref<eng::GameObject>, kRows> pt;
    std::array<eng::Ref<eng::GameObject>, kRows> nt;
    std::array<eng::Ref<eng::GameObject>, kRows> tt;

    // The rules' refresh, then the views and the table.
    void updateVal() override;
    // Refills the seven rows for the scrollbar's page.
    void ScrollBarChange();
    // The page the scrollbar value selects: 0 to 9.
    static int PageOf(float scrollValue);

private:
    void CreateRows();
    bool textFieldsCreated = false;
};
