// MenuChampionship: the championship panel's component and the championship rules: create, start a
// stage, standings, close, resign, and the championship experience paid once.
//
// States of a championship (IOLocalGameData::championship, cmp.dat):
//   none                  no championship in memory, no cmp.dat          create -> running 0/N
//   running k/N (k < N)   finishedRaces = k; a stage (race code) -> k+1   resign -> none
//   finished              finishedRaces = nbRaces; experience paid at the next refresh; close -> none
#pragma once

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "progression/FNames.h"
#include "progression/SaveData.h"

class MenuChampionship : public eng::Component {
public:
    static constexpr int kParticipants = 70;
    static constexpr int kMinStages = 3;
    static constexpr int kMaxStages = 21;

    int nb_stages = kMinStages;  // stages of the next championship
    int difficulty = 0;          // of the next championship: 0 rookie, 1 semi-pro, 2 pro
    bool existing_championship = false;
    float leader_ref_time = 0;  // the leader's total time, s: the reference of the gaps shown
    ::FNames FNames;

    void addStage();
    void remStage();
    void changeDifficulty(int v);
    void CreateChampionship();
    void StartNextStage();
    void ResignChampionship();
    void FinishedChampionship();
    void sortLeadershipByTime();
    void sortLeadershipByID();

    // Refresh: loads cmp.dat if no championship is known, sorts the standings and, once the last stage
    // has been raced, pays the championship experience (once: the flag is cleared). The panel's display
    // extends it to rewrite what is shown.
    virtual void updateVal();

    // minutes:seconds:hundredths, two digits at least each; 0 and below "00:00:00"; a time that is not
    // finite or whose minutes overflow an int "--:--:--".
    static std::string TimeToString(float T);

    // The 70 participants of a new championship: the player as pId 0, then an initial, ". " and a surname.
    static std::vector<CmpPlayerData> NewParticipants(const std::string& playerName, ::FNames& names);

    void Awake() override;
};
