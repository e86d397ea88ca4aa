// MenuChampionshipPanel: the championship panel's views and its standings table.
#include "menu/MenuChampionshipPanel.h"

#include <algorithm>

#include "flow/GameRoot.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/Standings.h"
#include "text/TextLanguage.h"

namespace {

std::string Txt(int key) {
    GameRoot* root = GameRoot::Instance();
    return root && root->TL ? root->TL->getTextFor(key) : std::string();
}

void SetText(eng::Text* t, const std::string& s) {
    if (t) t->text = s;
}

void Show(eng::GameObject* go, bool on) {
    if (go) go->SetActive(on);
}

eng::Text* LabelOf(eng::GameObject* go) { return go ? go->GetComponentInChildren<eng::Text>(true) : nullptr; }

// A copy of a cell template: its rect, moved down by `down`, and its label.
eng::GameObject* CopyCell(eng::GameObject* tpl, eng::Transform* parent, int row, float down) {
    auto* go = eng::GameObject::Create(tpl->name + "_" + std::to_string(row));
    go->transform()->SetParent(parent, false);
    if (auto* from = tpl->GetComponent<eng::RectTransform>()) {
        auto* rt = go->AddComponent<eng::RectTransform>();
        rt->anchorMin = from->anchorMin;
        rt->anchorMax = from->anchorMax;
        rt->pivot = from->pivot;
        rt->offsetMin = from->offsetMin - eng::Vec2(0, down);
        rt->offsetMax = from->offsetMax - eng::Vec2(0, down);
    }
    if (eng::Text* from = LabelOf(tpl)) {
        auto* t = go->AddComponent<eng::Text>();
        t->color = from->color;
        t->fontSize = from->fontSize;
        t->bold = from->bold;
        t->alignment = from->alignment;
    }
    return go;
}

}  // namespace

int MenuChampionshipPanel::PageOf(float scrollValue) {
    return std::clamp(static_cast<int>(scrollValue * kPages), 0, kPages - 1);
}

void MenuChampionshipPanel::updateVal() {
    MenuChampionship::updateVal();
    GameRoot* root = GameRoot::Instance();
    IOLocalGameData* io = root ? root->IOLocalGameData.get() : nullptr;
    const LocalChampionship* c = io && io->championship ? &*io->championship : nullptr;

    Show(V1, false);
    Show(V2, false);
    SetText(T_Title, "." + Txt(TextLN_Index::CHAMPIONSHIP));
    if (!c) {
        Show(V1, true);
        SetText(T_stages, "." + Txt(TextLN_Index::NB_STAGES));
        SetText(T_New, "." + Txt(TextLN_Index::NEW));
        if (B_Create) SetText(LabelOf(B_Create->gameObject()), Txt(TextLN_Index::CREATE));
        SetText(T_stagesVal, std::to_string(nb_stages));
        if (DD) {
            DD->options = {Txt(TextLN_Index::AMATEUR), Txt(TextLN_Index::SEMIPRO), Txt(TextLN_Index::PRO)};
            DD->SetValueWithoutNotify(difficulty);
            DD->RefreshShownValue();
        }
        return;
    }

    Show(V2, true);
    const bool finished = c->finishedRaces == c->nbRaces;
    Show(B_Back, finished);
    Show(B_Resign, !finished);
    Show(B_Next, !finished);
    if (finished)
        SetText(T_New, "." + Txt(TextLN_Index::POSITION) + " " + std::to_string(PlayerPlace(*c)) + " / " +
                           std::to_string(c->Players.size()));
    else
        SetText(T_New, "." + Txt(TextLN_Index::STAGE) + " " + std::to_string(c->finishedRaces) + " / " +
                           std::to_string(c->nbRaces));

    SetText(T_HeadPos, Txt(TextLN_Index::POS));
    SetText(T_HeadName, Txt(TextLN_Index::NAME));
    SetText(T_HeadTime, Txt(TextLN_Index::TIME));
    SetText(T_Back, Txt(TextLN_Index::BACK));
    SetText(T_Resign, Txt(TextLN_Index::RESIGN));
    SetText(T_NextRace, Txt(TextLN_Index::NEXT_STAGE));
    if (!textFieldsCreated) CreateRows();
    ScrollBarChange();
}

void MenuChampionshipPanel::CreateRows() {
    if (!TL1 || !NL1 || !PL1 || !tableSpace) return;
    for (int i = 0; i < kRows; ++i) {
        const float down = static_cast<float>(i) * kRowSpacing;
        nt[i] = CopyCell(NL1, tableSpace->transform(), i, down);
        tt[i] = CopyCell(TL1, tableSpace->transform(), i, down);
        pt[i] = CopyCell(PL1, tableSpace->transform(), i, down);
        SetText(LabelOf(pt[i]), std::to_string(i + 1));
    }
    textFieldsCreated = true;
    Show(TL1, false);
    Show(NL1, false);
    Show(PL1, false);
}

void MenuChampionshipPanel::ScrollBarChange() {
    GameRoot* root = GameRoot::Instance();
    IOLocalGameData* io = root ? root->IOLocalGameData.get() : nullptr;
    if (!io || !io->championship || !textFieldsCreated) return;
    const LocalChampionship& c = *io->championship;
    const Profile* profile = root->PlayerProfile.get();
    const int page = PageOf(scrollbar ? scrollbar->value() : 0);
    for (int i = 0; i < kRows; ++i) {
        const size_t index = static_cast<size_t>(page * kRows + i);
        eng::Text* name = LabelOf(nt[i]);
        eng::Text* time = LabelOf(tt[i]);
        eng::Text* place = LabelOf(pt[i]);
        if (index >= c.Players.size()) {
            SetText(name, "");
            SetText(time, "");
            SetText(place, "");
            continue;
        }
        const CmpPlayerData& p = c.Players[index];
        // The player's current name, so that a new name shows at once.
        SetText(name, p.pId == 0 && profile ? profile->uName : p.name);
        SetText(time, index == 0 ? TimeToString(p.totalTime) : "+" + TimeToString(p.totalTime - leader_ref_time));
        SetText(place, std::to_string(index + 1));
    }
}
