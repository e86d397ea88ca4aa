// RaceRoot: the race scene's controller (HUD hand-over, countdown, clock, result time, the end of the
// race), and the two forms of a race time.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class GameRoot;

// [SECTION] Race time forms
// From t seconds: minutes m, seconds s and hundredths c, each truncated. Text "mm:ss:cc" (at least two
// digits each, minutes take more when needed); integer m x 10000 + s x 100 + c, the form of results,
// records and the server.
struct RaceTimeParts {
    int m = 0, s = 0, c = 0;
};
RaceTimeParts SplitRaceTime(float t);
std::string RaceTimeText(float t);
int RaceTimeInt(float t);

// Championship estimate for a rider still on the road when the race ends: the time it would need for
// the whole race at its average speed so far. A rider that has covered no distance has no average
// speed; it gets `fallback` (the largest time credited in the stage) instead of an infinite or
// negative time.
float ChampionshipEstimate(float raceClock, float covered, float raceDist, float fallback);

// [SECTION] Controller
//
// Phases, driven every rendered frame:
//   countdown  raceStarted false: countDown runs from 5 s; "3", "2", "1", "GO !"; below 0 the clock
//              starts (GameRoot.RaceStarted, raceTimer = 0);
//   racing     the clock is shown; the finish detection sets canEnd and calls StopRaceTimer;
//   finished   canEnd: "FINISH !" and a 3 s wait (cut short only once no rider is racing), then the
//              championship times of the riders still on the road, and GameRoot.quitRace.
class RaceRoot : public eng::Component {
public:
    // Scene references, set by the scene.
    eng::Ref<eng::GameObject> Road;
    eng::Ref<eng::GameObject> Camera;
    eng::Ref<eng::Text> T_Speed, T_Pos, T_PosTotal, T_Debug;
    eng::Ref<eng::Slider> P_S_Turn, P_S_Speed;
    eng::Ref<eng::GameObject> P_S_SpeedHandle_Normal, P_S_SpeedHandle_Red;
    eng::Ref<eng::Image> UI_Energy_ProgressBar, UI_Wind_ProgressBar;
    eng::Ref<eng::Text> T_CountDown;
    eng::Ref<eng::Text> T_time;
    eng::Ref<eng::GameObject> ArrivalLine;
    // Created by the course profile, moved by the simulation step.
    eng::Ref<eng::GameObject> RaceProfileMarker;

    bool canEnd = false;
    // The race XP StopRaceTimer awarded (0 until the player finishes); the headless runner reports it.
    int RaceXpAwarded = 0;

    // The current race clock in the text form.
    std::string TimeToString() const;
    // The player has crossed the line: result time and race XP.
    void StopRaceTimer();

    void Start() override;
    void Update() override;

private:
    void NoteArrivals(const GameRoot& root);
    void CountDown(GameRoot* root, float dt);
    void ShowClock(float raceTimer);
    void ShowCountDownText(const GameRoot& root, int shows);
    void EndRace(GameRoot* root, float dt);
    void SettleChampionshipStage();

    bool raceStarted = false;
    float countDown = 5.0f;     // s before the start
    float endGameTimer = 3.0f;  // s between the player's finish and leaving the race
    // Largest time credited at the line in this stage so far, and how many arrivals it has seen.
    float latestCredit_ = -1.0f;
    size_t seenArrivals_ = 0;
    // The clock as last shown: the label is rewritten only when a shown digit changes.
    RaceTimeParts shownTime_{-1, -1, -1};
    // What the count-down label was last given, likewise: a second left, or one of these.
    static constexpr int kShowsNothing = -1, kShowsGo = -2, kShowsFinish = -3;
    int countDownShows_ = kShowsNothing;
};
