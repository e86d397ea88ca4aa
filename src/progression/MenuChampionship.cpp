// MenuChampionship: the championship rules behind the panel's buttons and its refresh.
#include "progression/MenuChampionship.h"

#include <algorithm>
#include <cstdio>

#include "flow/GameRoot.h"
#include "platform/services/Analytics.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "progression/Standings.h"
#include "server/KZRAPI.h"

using eng::Log;

namespace {

// Runs a championship from creation to closing, on the single copy held by IOLocalGameData.
// Creating, starting a stage and closing each change that copy; creating and closing also save it
// and then call updateVal, which loads, sorts and pays what is due. The participant list has two
// orders: by time for display, and by id while a stage is raced. Reports to the server are queued
// on creation and resignation.
IOLocalGameData* Io() {
    GameRoot* root = GameRoot::Instance();
    return root ? root->IOLocalGameData.get() : nullptr;
}

Profile* PlayerProfile() {
    GameRoot* root = GameRoot::Instance();
    return root ? root->PlayerProfile.get() : nullptr;
}

// The creation and resignation forms of the championship report; a place of 0 means none.
void QueueChampionshipUpdate(const LocalChampionship& c, int stagesDone, int place, bool resigned) {
    GameRoot* root = GameRoot::Instance();
    Profile* profile = PlayerProfile();
    // Without the server interface or a profile the report is dropped; the championship itself
    // goes on.
    if (!root || !root->KzrApi || !profile) return;
    root->KzrApi->AddRequest(
        root->KzrApi->Url("championshiplocalupdate",
                          {profile->UserKey, std::to_string(profile->lvl), std::to_string(c.difficulty),
                           std::to_string(c.nbRaces), std::to_string(stagesDone), std::to_string(place),
                           resigned ? "1" : "0"}));
}

}  // namespace

void MenuChampionship::Awake() {
    // The menu scene loads right after a stage: the standings it shows are by time.
    GameRoot* root = GameRoot::Instance();
    if (root && root->RaceFromChampionship) sortLeadershipByTime();
}

void MenuChampionship::addStage() {
    // The count stays within 3 to 21: adding at 21 leaves 21.
    nb_stages = std::min(nb_stages + 1, kMaxStages);
    updateVal();
}

void MenuChampionship::remStage() {
    nb_stages = std::max(nb_stages - 1, kMinStages);
    updateVal();
}

void MenuChampionship::changeDifficulty(int v) {
    // Applies to the next championship only; a running one keeps the difficulty stored at its
    // creation.
    difficulty = v;
    eng::Analytics::NewDesignEvent("ChangeRaceDifficulty", static_cast<float>(v));
}

std::vector<CmpPlayerData> MenuChampionship::NewParticipants(const std::string& playerName, ::FNames& names) {
    std::vector<CmpPlayerData> players;
    players.reserve(kParticipants);
    for (int i = 0; i < kParticipants; ++i) {
        CmpPlayerData p;
        // The id equals the list position, which the check on loading cmp.dat and the race code
        // both rely on.
        p.pId = i;
        p.totalTime = 0;
        if (i == 0) {
            p.name = playerName;
        } else {
            // The exclusive bound 26 gives offsets 0 to 25, so the initial runs from A to Z. Full
            // names may repeat; only pId tells participants apart.
            p.name =
                std::string(1, static_cast<char>('A' + eng::Random::Range(0, 26))) + ". " + names.getNames();
        }
        Log::Info("Name: " + p.name);
        players.push_back(std::move(p));
    }
    return players;
}

void MenuChampionship::CreateChampionship() {
    IOLocalGameData* io = Io();
    Profile* profile = PlayerProfile();
    if (!io || !profile) return;
    if (!io->championship) io->championship.emplace();
    LocalChampionship& c = *io->championship;
    c.difficulty = difficulty;
    c.finishedRaces = 0;
    c.nbRaces = nb_stages;
    c.Players = NewParticipants(profile->uName, FNames);

    io->SaveChampionship();
    // Set before the refresh, so that updateVal keeps the championship just made instead of
    // reading cmp.dat again.
    existing_championship = true;
    updateVal();
    if (io->championship) QueueChampionshipUpdate(*io->championship, 0, 0, false);
}

void MenuChampionship::StartNextStage() {
    GameRoot* root = GameRoot::Instance();
    IOLocalGameData* io = Io();
    // The race code credits stage times to the championship's participants: without one there is no stage.
    if (!root || !io || !io->championship || root->Races.empty()) {
        Log::Warning("no championship to start a stage of");
        return;
    }
    root->LeaderRaceTime = 0;
    root->RaceFromChampionship = true;
    root->GoingToRace = true;

    // The catalogue's last race is never a stage.
    const int index = eng::Random::Range(0, static_cast<int>(root->Races.size()) - 1);
    const RaceData& race = root->Races[index];
    root->RaceStartPos = race.race_start;
    root->RaceArrivalDistFromStart = race.race_dist;
    root->RaceReverse = race.race_reverse;
    root->RaceId = race.race_id;
    // Stages are raced at the championship's difficulty, so that its race experience matches.
    root->RaceDifficulty = io->championship->difficulty;

    // Puts rider k back at position k for the race. updateVal sorts by time, so a refresh between
    // this call and the race would undo it.
    sortLeadershipByID();
    root->LoadTempScene();
    eng::Analytics::NewDesignEvent("ClickRaceStartChampionship", static_cast<float>(race.race_id));
}

void MenuChampionship::ResignChampionship() {
    IOLocalGameData* io = Io();
    // The report must come first, because FinishedChampionship empties the championship it reads
    // from.
    if (io && io->championship)
        QueueChampionshipUpdate(*io->championship, io->championship->finishedRaces, 0, true);
    FinishedChampionship();
}

void MenuChampionship::FinishedChampionship() {
    // Reset by hand, since sortLeadershipByTime returns early without a championship and would
    // leave the old leader's time.
    leader_ref_time = 0;
    IOLocalGameData* io = Io();
    if (io) {
        io->championship.reset();
        // With the championship now empty this deletes cmp.dat. It must precede updateVal, which
        // tries to load the file once the flag below is false.
        io->SaveChampionship();
    }
    existing_championship = false;
    updateVal();
}

void MenuChampionship::sortLeadershipByTime() {
    IOLocalGameData* io = Io();
    if (!io || !io->championship) return;
    SortPlayersByTime(*io->championship);
    leader_ref_time = io->championship->Players.empty() ? 0 : io->championship->Players.front().totalTime;
}

void MenuChampionship::sortLeadershipByID() {
    IOLocalGameData* io = Io();
    if (!io || !io->championship) return;
    SortPlayersById(*io->championship);
}

void MenuChampionship::updateVal() {
    IOLocalGameData* io = Io();
    if (!io) return;
    // Once a championship is known, the copy in memory counts and the file is not read again.
    if (!existing_championship) io->LoadChampionship();
    sortLeadershipByTime();
    existing_championship = io->championship.has_value();
    if (!existing_championship) return;

    const LocalChampionship& c = *io->championship;
    GameRoot* root = GameRoot::Instance();
    Profile* profile = PlayerProfile();
    if (c.finishedRaces == c.nbRaces && root && root->shouldAddChampionshipXP && profile) {
        // Cleared before paying, so no later refresh can pay twice. If the profile is missing, the
        // flag stays set and the payment waits for a later refresh.
        root->shouldAddChampionshipXP = false;
        profile->AddXp(profile->GetChampionshipXp(c.difficulty, PlayerPlace(c), c.nbRaces));
    }
}

std::string MenuChampionship::TimeToString(float T) {
    // Must come first: it rules out values whose conversion to int below would be undefined.
    if (!IsShowableTime(T)) return "--:--:--";
    if (T <= 0) return "00:00:00";
    // In double: for days-long totals a float remainder can come out negative.
    const double t = T;
    const int minutes = static_cast<int>(t / 60);
    const double rest = t - minutes * 60.0;
    const int seconds = static_cast<int>(rest);
    // Every part is cut off, not rounded, so seconds never reach 60: 59.999 gives "00:59:99".
    // 3725.5 gives 62 minutes, rest 5.5, hence "62:05:50"; there is no hours field.
    const int hundredths = static_cast<int>((rest - seconds) * 100);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", minutes, seconds, hundredths);
    return buf;
}
