// MenuRace: refresh, paging, difficulty and start of a single race.
#include "menu/MenuRace.h"

#include <cstdio>

#include "flow/GameRoot.h"
#include "menu/PanelText.h"
#include "platform/io/Log.h"
#include "platform/services/Analytics.h"
#include "text/TextLN.h"

// Shows one race of GameRoot's catalogue at a time and hands the chosen one over to the race.
// Paging moves current_race and then refreshes the labels through updateVal. The difficulty goes
// to GameRoot as soon as it is picked, while the race's own data is copied there only on start,
// just before the scene change.
void MenuRace::updateVal() {
    GameRoot* root = GameRoot::Instance();
    if (!root || root->Races.empty()) return;
    if (current_race < 0 || current_race >= static_cast<int>(root->Races.size())) {
        // Scene data out of step with the catalogue: show the first race rather than read past it.
        eng::Log::Warning("MenuRace: race index " + std::to_string(current_race) + " outside the catalogue");
        current_race = 0;
    }
    const RaceData& R = root->Races[current_race];
    using K = TextLN_Index;
    using panel_text::Caption;
    using panel_text::Of;
    using panel_text::Set;
    Set(T_Title, Caption(K::RACES));
    Set(T_Rname, Caption(R.race_name_text_id));
    Set(T_Record, Caption(K::RECORD));
    Set(T_world, Caption(K::WORLD));
    Set(T_perso, Caption(K::PERSONAL));
    Set(T_Start, Of(K::START));
    if (DD) {
        // The order matters: changeDifficulty stores the option index, so 0 is amateur, 1 semi-pro
        // and 2 pro.
        DD->options = {Of(K::AMATEUR), Of(K::SEMIPRO), Of(K::PRO)};
        DD->RefreshShownValue();
    }
    Set(T_wr, TimeToString(R.race_wr));
    Set(T_pr, TimeToString(R.race_pr));
}

void MenuRace::NextRace() {
    GameRoot* root = GameRoot::Instance();
    const int n = root ? static_cast<int>(root->Races.size()) : 0;
    if (n == 0) return;
    // With 5 races, index 4 goes to 0.
    current_race = current_race + 1 >= n ? 0 : current_race + 1;
    updateVal();
}

void MenuRace::PrevRace() {
    GameRoot* root = GameRoot::Instance();
    const int n = root ? static_cast<int>(root->Races.size()) : 0;
    if (n == 0) return;
    // With 5 races, index 0 goes to 4.
    current_race = current_race - 1 < 0 ? n - 1 : current_race - 1;
    updateVal();
}

void MenuRace::changeDifficulty(int v) {
    GameRoot* root = GameRoot::Instance();
    if (root) root->RaceDifficulty = v;
    eng::Analytics::NewDesignEvent("ChangeRaceDifficulty", static_cast<float>(v));
}

void MenuRace::BtnStart() {
    GameRoot* root = GameRoot::Instance();
    // The range test also covers an empty catalogue, where even index 0 is refused.
    if (!root || current_race < 0 || current_race >= static_cast<int>(root->Races.size())) return;
    const RaceData& R = root->Races[current_race];
    // All race fields are written before LoadTempScene is called, so what it leads to finds them
    // complete.
    root->GoingToRace = true;
    root->RaceStartPos = R.race_start;
    root->RaceArrivalDistFromStart = R.race_dist;
    root->RaceReverse = R.race_reverse;
    root->RaceId = R.race_id;
    root->RaceFromChampionship = false;
    root->LoadTempScene();
    eng::Analytics::NewDesignEvent("ClickRaceStart", static_cast<float>(root->RaceId));
}

std::string MenuRace::TimeToString(int t) {
    if (t == 0) return "--:--:--";
    char buf[40];
    // For example, 12345 gives 1, 23 and 45, shown as "01:23:45".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 10000, (t % 10000) / 100, t % 100);
    return buf;
}
