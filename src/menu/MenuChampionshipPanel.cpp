// MenuChampionshipPanel: the championship panel's views and its standings table.
#include "menu/MenuChampionshipPanel.h"

#include <algorithm>

#include "flow/GameRoot.h"
#include "menu/PanelText.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/Standings.h"
#include "text/TextLanguage.h"

namespace {

// Null for a null object or one without a label. Templates and their copies are both read through
// this, so it doesn't matter whether the label sits on the cell or below it.
eng::Text* LabelOf(eng::GameObject* go) {
    return go ? go->GetComponentInChildren<eng::Text>(true) : nullptr;
}

// A copy of a cell template: its rect, moved down by `down`, and its label.
eng::GameObject* CopyCell(eng::GameObject* tpl, eng::Transform* parent, int row, float down) {
    auto* go = eng::GameObject::Create(tpl->name + "_" + std::to_string(row));
    go->transform()->SetParent(parent, false);
    if (auto* from = tpl->GetComponent<eng::RectTransform>()) {
        auto* rt = go->AddComponent<eng::RectTransform>();
        rt->anchorMin = from->anchorMin;
        rt->anchorMax = from->anchorMax;
        rt->pivot = from->pivot;
        // Both offsets drop by the same amount, which moves the cell and keeps its height. Row 0
        // has a `down` of 0 and lands exactly on the template.
        rt->offsetMin = from->offsetMin - eng::Vec2(0, down);
        rt->offsetMax = from->offsetMax - eng::Vec2(0, down);
    }
    // The style is copied but not the text; the label stays empty until CreateRows or
    // ScrollBarChange fills it.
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

// Truncation splits the bar into kPages equal parts. The far end, 1.0, would give kPages, one past
// the last page, so the clamp brings it back to kPages - 1; a value slightly below 0 gives page 0.
int MenuChampionshipPanel::PageOf(float scrollValue) {
    return std::clamp(static_cast<int>(scrollValue * kPages), 0, kPages - 1);
}

void MenuChampionshipPanel::updateVal() {
    MenuChampionship::updateVal();
    GameRoot* root = GameRoot::Instance();
    IOLocalGameData* io = root ? root->IOLocalGameData.get() : nullptr;
    // Points into the championship held by the game data, so it is looked up again at each refresh
    // and not stored.
    const LocalChampionship* c = io && io->championship ? &*io->championship : nullptr;

    panel_text::Show(V1, false);
    panel_text::Show(V2, false);
    panel_text::Set(T_Title, panel_text::Caption(TextLN_Index::CHAMPIONSHIP));
    // No championship under way: the creation view is filled and the method ends here, since
    // everything below reads `c`.
    if (!c) {
        panel_text::Show(V1, true);
        panel_text::Set(T_stages, panel_text::Caption(TextLN_Index::NB_STAGES));
        panel_text::Set(T_New, panel_text::Caption(TextLN_Index::NEW));
        if (B_Create) panel_text::Set(LabelOf(B_Create->gameObject()), panel_text::Of(TextLN_Index::CREATE));
        panel_text::Set(T_stagesVal, std::to_string(nb_stages));
        if (DD) {
            DD->options = {panel_text::Of(TextLN_Index::AMATEUR), panel_text::Of(TextLN_Index::SEMIPRO),
                           panel_text::Of(TextLN_Index::PRO)};
            // Set after the options because the difficulty selects by position in that list.
            // Reordering the captions would change which level a given value shows.
            DD->SetValueWithoutNotify(difficulty);
            DD->RefreshShownValue();
        }
        return;
    }

    panel_text::Show(V2, true);
    // Decides both the buttons and the heading. At 5 of 5 races the player gets Back and a final
    // place; at 2 of 5, Resign, Next and "2 / 5" after the stage caption.
    const bool finished = c->finishedRaces == c->nbRaces;
    panel_text::Show(B_Back, finished);
    panel_text::Show(B_Resign, !finished);
    panel_text::Show(B_Next, !finished);
    if (finished)
        panel_text::Set(T_New, panel_text::Caption(TextLN_Index::POSITION) + " " +
                                   std::to_string(PlayerPlace(*c)) + " / " +
                                   std::to_string(c->Players.size()));
    else
        panel_text::Set(T_New, panel_text::Caption(TextLN_Index::STAGE) + " " +
                                   std::to_string(c->finishedRaces) + " / " + std::to_string(c->nbRaces));

    panel_text::Set(T_HeadPos, panel_text::Of(TextLN_Index::POS));
    panel_text::Set(T_HeadName, panel_text::Of(TextLN_Index::NAME));
    panel_text::Set(T_HeadTime, panel_text::Of(TextLN_Index::TIME));
    panel_text::Set(T_Back, panel_text::Of(TextLN_Index::BACK));
    panel_text::Set(T_Resign, panel_text::Of(TextLN_Index::RESIGN));
    panel_text::Set(T_NextRace, panel_text::Of(TextLN_Index::NEXT_STAGE));
    // The rows are built once, at the first refresh with a championship, and reused afterwards.
    // They must exist before ScrollBarChange, which returns early without them.
    if (!textFieldsCreated) CreateRows();
    ScrollBarChange();
}

void MenuChampionshipPanel::CreateRows() {
    // Checked before any copy is made, so a table is never half built. The flag then stays false
    // and the next refresh tries again.
    if (!TL1 || !NL1 || !PL1 || !tableSpace) return;
    for (int i = 0; i < kRows; ++i) {
        const float down = static_cast<float>(i) * kRowSpacing;
        nt[i] = CopyCell(NL1, tableSpace->transform(), i, down);
        tt[i] = CopyCell(TL1, tableSpace->transform(), i, down);
        pt[i] = CopyCell(PL1, tableSpace->transform(), i, down);
        panel_text::Set(LabelOf(pt[i]), std::to_string(i + 1));
    }
    textFieldsCreated = true;
    // The templates are hidden once copied, as row 0 occupies the same spot and the two would be
    // drawn over each other.
    panel_text::Show(TL1, false);
    panel_text::Show(NL1, false);
    panel_text::Show(PL1, false);
}

void MenuChampionshipPanel::ScrollBarChange() {
    GameRoot* root = GameRoot::Instance();
    IOLocalGameData* io = root ? root->IOLocalGameData.get() : nullptr;
    // A non-null `io` also proves that `root` is set, so the profile can be read from it below
    // without another check.
    if (!io || !io->championship || !textFieldsCreated) return;
    const LocalChampionship& c = *io->championship;
    const Profile* profile = root->PlayerProfile.get();
    const int page = PageOf(scrollbar ? scrollbar->value() : 0);
    for (int i = 0; i < kRows; ++i) {
        // The rows are a fixed window over the standings: on page 2, row 3 shows the player at 2 *
        // kRows + 3.
        const size_t index = static_cast<size_t>(page * kRows + i);
        eng::Text* name = LabelOf(nt[i]);
        eng::Text* time = LabelOf(tt[i]);
        eng::Text* place = LabelOf(pt[i]);
        // Past the last player the cells are blanked, or a short last page would still show names
        // from the page before.
        if (index >= c.Players.size()) {
            panel_text::Set(name, "");
            panel_text::Set(time, "");
            panel_text::Set(place, "");
            continue;
        }
        const CmpPlayerData& p = c.Players[index];
        // The player's current name, so that a new name shows at once.
        panel_text::Set(name, p.pId == 0 && profile ? profile->uName : p.name);
        // The leader's cell shows a full time, the others their gap. With leader_ref_time 3600 and
        // a totalTime of 3725, the cell reads "+" and the text for 125. leader_ref_time must
        // already hold the leader's total, as it is not worked out here.
        panel_text::Set(
            time, index == 0 ? TimeToString(p.totalTime) : "+" + TimeToString(p.totalTime - leader_ref_time));
        // The place is simply the position in Players, so that list has to be in ranking order
        // already.
        panel_text::Set(place, std::to_string(index + 1));
    }
}
