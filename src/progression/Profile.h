// Profile: the player's record (identity, progression, skills, bike ratings, link state).
#pragma once

#include <string>

#include "platform/Object.h"

class Profile : public eng::Component {
public:
    int NextLevelXp = 100;
    bool ShouldShowAdAtNextRace = false;
    std::string UserKey;
    std::string uName = "player";
    std::string connectingTo;
    int nb_races = 0;
    int skill_sprint = 0;
    int skill_climb = 0;
    int skill_recov = 0;
    int skill_avail = 0;
    int rider_color = 1;
    int skill_endurance = 35;
    int skill_maxspeed = 65;
    int lvl = 1;
    int xp = 0;
    int b_gears = 90, b_brakes = 90, b_saddle = 90, b_handle = 90, b_frame = 90, b_wheels = 90, b_tires = 90;
    int bike_average = 90;
    std::string linked_to_mail;
    bool mail_validated = false;

    void AddXp(int adding);
    int GetRaceXp(int difficulty, int pos);
    void SwitchShouldShowAdAtNextRace();
};
