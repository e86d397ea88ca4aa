// Profile: progression rules, skill costs, the requests that push changes and the copies from the server.
#include "progression/Profile.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "progression/IOLocalGameData.h"
#include "progression/ProgressionRules.h"
#include "server/KZRAPI.h"

namespace {

// Values from the server are taken as they come; sums of them must not overflow.
int Saturate(int64_t v) {
    // Clamps in 64 bits before narrowing, so a sum one past INT_MAX gives INT_MAX instead of
    // wrapping to a negative number. Callers must widen an operand before they add.
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// Arguments go out in list order, so each caller's order is part of the request. Without a game
// root or API object the request is dropped silently, and what the caller has already changed
// locally stays changed.
void Queue(const char* request, std::initializer_list<std::string> args) {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->KzrApi) return;
    root->KzrApi->AddRequest(root->KzrApi->Url(request, args));
}

}  // namespace

// [SECTION] Experience and levels

int Profile::LevelThreshold(int L) {
    return rules::LevelThreshold(L);
}

int Profile::GetNextLevelExp() {
    return LevelThreshold(lvl);
}

void Profile::AddXp(int adding) {
    xp = Saturate(int64_t{xp} + adding);
    // One large gain can cross several levels: from level 1 with 0 xp, adding 300 passes 100 (200
    // left), then 150 (50 left), and stops at level 3 below its threshold of 210. A negative
    // amount skips the loop, so no level is taken back.
    while (xp >= NextLevelXp && lvl < INT_MAX) {
        lvl += 1;
        // Must run before NextLevelXp is replaced, since the price paid is that of the level being
        // left.
        xp -= NextLevelXp;
        skill_avail = Saturate(int64_t{skill_avail} + 1);
        NextLevelXp = LevelThreshold(lvl);
        if (GameRoot* root = GameRoot::Instance()) root->shouldShowLVLUPpopup = true;
    }
    // Sends the resulting totals, not the amount added.
    UpgradeExpPointsAndLevelAndSkillPoints(xp, lvl, skill_avail);
}

void Profile::UpgradeExpPointsAndLevelAndSkillPoints(int new_xp, int new_lvl, int new_skp) {
    Queue("UpgradePP", {std::to_string(new_xp), std::to_string(new_lvl), std::to_string(new_skp), UserKey});
}

int Profile::GetRaceXp(int difficulty, int pos) {
    return rules::RaceXp(difficulty, pos);
}

int Profile::GetChampionshipXp(int difficulty, int pos, int nbRaces) {
    return Saturate(rules::ChampionshipXp(difficulty, pos, nbRaces));
}

// [SECTION] Skills

int Profile::GetEnduCost() {
    // The price climbs by 2 with each step: 2 points at 35, 10 at 39. Neither the cap nor
    // skill_avail is checked here.
    return rules::EnduranceCost(skill_endurance);
}

int Profile::GetSpeedcost() {
    // Priced by distance to the cap of 82: 65 to 67 cost 1, 68 to 72 cost 2, 73 to 77 cost 3, and
    // 4 from 78 on.
    return rules::MaxspeedCost(skill_maxspeed);
}

int Profile::GetBonusCost(int current) {
    return rules::BonusCost(current);
}

void Profile::UpgradeSkillwCost(const std::string& skillName, int cost) {
    Queue("UpgradeskillwithCost", {skillName, UserKey, std::to_string(cost)});
}

void Profile::UpgradeSkill(const std::string& skillName) {
    Queue("Upgradeskill", {skillName, UserKey});
}

void Profile::UpgradeName(const std::string& name) {
    Queue("UpgradeName", {name, UserKey});
}

// [SECTION] Copies from the server

void Profile::updatePlayerData(const std::string& uNam, int nbRace, int skspr, int skclmb, int skreco,
                               int skavail, int rcol, int skendu, int skmaxspeed, int d_lvl, int d_xp) {
    if (rcol != rider_color) {
        rider_color = rcol;  // before the rebuild, which draws the livery
        GameRoot* root = GameRoot::Instance();
        if (root && root->GameMenu) root->GameMenu->UpdateBikeModel();
    }
    uName = uNam;
    nb_races = nbRace;
    skill_sprint = skspr;
    skill_climb = skclmb;
    skill_recov = skreco;
    skill_avail = skavail;
    skill_endurance = skendu;
    skill_maxspeed = skmaxspeed;
    lvl = d_lvl;
    xp = d_xp;
    // Derived from the level, not received, so it must follow the assignment of lvl. No level-up
    // is worked out here, even if xp already reaches the threshold.
    NextLevelXp = LevelThreshold(lvl);
}

void Profile::updateBikeData(int G, int B, int S, int H, int F, int W, int T) {
    b_gears = G;
    b_brakes = B;
    b_saddle = S;
    b_handle = H;
    b_frame = F;
    b_wheels = W;
    b_tires = T;
    // Widening G makes the whole sum 64-bit. The division drops the fraction: six parts at 90 and
    // one at 96 give 636 / 7 = 90.
    bike_average = static_cast<int>((int64_t{G} + B + S + H + F + W + T) / 7);
}

void Profile::updateRaceData(int rid, int wr, int pr) {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    // There is no early exit, so every entry with this id is updated; an unknown id changes
    // nothing.
    for (RaceData& race : root->Races) {
        if (race.race_id != rid) continue;
        race.race_pr = pr;
        race.race_wr = wr;
    }
}

void Profile::updateLinkedAccountStatus(int mail_val, const std::string& mail) {
    mail_validated = mail_val != 0;
    linked_to_mail = mail;
}

void Profile::ClearProfile() {
    UserKey.clear();
    uName = "player";
    connectingTo.clear();
    nb_races = 0;
    skill_sprint = 0;
    skill_climb = 0;
    skill_recov = 0;
    skill_avail = 0;
    skill_endurance = 35;
    skill_maxspeed = 65;
    b_gears = b_brakes = b_saddle = b_handle = b_frame = b_wheels = b_tires = 90;
    // The average is stored, not computed on reading, so it has to be reset along with the parts.
    bike_average = 90;
    linked_to_mail.clear();
    mail_validated = false;
}

void Profile::SwitchShouldShowAdAtNextRace() {
    ShouldShowAdAtNextRace = !ShouldShowAdAtNextRace;
    GameRoot* root = GameRoot::Instance();
    if (root && root->IOLocalGameData) root->IOLocalGameData->SaveFile();
}
