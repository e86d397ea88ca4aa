// Profile: the player's record (identity, progression, skills, bike ratings, link state) and the
// rules of progression: experience curve, level-ups, race and championship experience, skill costs.
#pragma once

#include <string>

#include "platform/core/Object.h"

class Profile : public eng::Component {
public:
    int NextLevelXp = 100;  // experience needed to leave the current level
    bool ShouldShowAdAtNextRace = false;
    std::string UserKey;  // the server's id of this player; empty: none yet
    std::string uName = "player";
    std::string connectingTo;  // e-mail of a pending connection to another account; empty: none
    int nb_races = 0;
    int skill_sprint = 0;      // 0..10
    int skill_climb = 0;       // 0..10
    int skill_recov = 0;       // 0..10
    int skill_avail = 0;       // unspent skill points
    int rider_color = 1;       // livery 1..5
    int skill_endurance = 35;  // 35..40
    int skill_maxspeed = 65;   // 65..82
    int lvl = 1;
    int xp = 0;  // experience inside the current level
    int b_gears = 90, b_brakes = 90, b_saddle = 90, b_handle = 90, b_frame = 90, b_wheels = 90, b_tires = 90;
    int bike_average = 90;  // integer mean of the seven part ratings
    std::string linked_to_mail;
    bool mail_validated = false;

    // Experience needed to leave level L.
    static int LevelThreshold(int L);
    int GetNextLevelExp();

    // Adds experience, raises the level as often as it is reached (one skill point each) and always
    // reports the new state to the server.
    void AddXp(int adding);
    void UpgradeExpPointsAndLevelAndSkillPoints(int new_xp, int new_lvl, int new_skp);

    int GetRaceXp(int difficulty, int pos);
    int GetChampionshipXp(int difficulty, int pos, int nbRaces);

    // Skill points to raise a skill by one.
    int GetEnduCost();
    int GetSpeedcost();
    int GetBonusCost(int current);

    // Requests to the server; skill names are "endurance", "maxspeed", "sprint", "climb", "recov".
    void UpgradeSkillwCost(const std::string& skillName, int cost);
    void UpgradeSkill(const std::string& skillName);
    // Asks for a new name; uName changes only when the server accepts it.
    void UpgradeName(const std::string& name);

    // Copies from the server's replies.
    void updatePlayerData(const std::string& uNam, int nbRace, int skspr, int skclmb, int skreco, int skavail,
                          int rcol, int skendu, int skmaxspeed, int d_lvl, int d_xp);
    void updateBikeData(int G, int B, int S, int H, int F, int W, int T);
    void updateRaceData(int rid, int wr, int pr);
    void updateLinkedAccountStatus(int mail_val, const std::string& mail);

    // Resets identity, skills and bike; level, experience, livery and advert flag stay.
    void ClearProfile();
    // Flips the advert flag and saves profile.dat at once.
    void SwitchShouldShowAdAtNextRace();
};
