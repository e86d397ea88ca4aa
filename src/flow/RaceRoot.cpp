// The race scene's controller: hand-over to GameRoot, countdown, clock, result time, end of the race.
#include "flow/RaceRoot.h"

#include <cstdio>

#include "flow/GameRoot.h"
#include "platform/services/Analytics.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "platform/io/Log.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "race/Cyclists.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

// [SECTION] Race time forms
RaceTimeParts SplitRaceTime(float t) {
    RaceTimeParts p;
    p.m = static_cast<int>(t / 60.0f);
    // The remainder is taken from t less its whole minutes: 83.456 s gives m = 1 and r = 23.456,
    // hence s = 23 and c = 45.
    const float r = t - 60.0f * static_cast<float>(p.m);
    p.s = static_cast<int>(r);
    p.c = static_cast<int>((r - static_cast<float>(p.s)) * 100.0f);
    return p;
}

std::string RaceTimeText(float t) {
    const RaceTimeParts p = SplitRaceTime(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.m, p.s, p.c);
    return buf;
}

namespace {
// "%02d" without the formatting machinery for the clock's usual values.
void AppendTwoDigits(std::string& out, int v) {
    // Minutes have no upper limit, so values from 100 up take the general way and keep all their
    // digits, as in RaceTimeText.
    if (v < 0 || v > 99) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", v);
        out += buf;
        return;
    }
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}
}  // namespace

// Seconds stay below 60 and hundredths below 100, so the fields don't overlap and a larger integer
// means a slower time: 1 min 23.45 s becomes 12345.
int RaceTimeInt(float t) {
    const RaceTimeParts p = SplitRaceTime(t);
    return p.m * 10000 + p.s * 100 + p.c;
}

float ChampionshipEstimate(float raceClock, float covered, float raceDist, float fallback) {
    // Written as a negated test so that a NaN distance also takes the fallback. Otherwise, 2500 m
    // covered in 300 s of a 3000 m race gives 360 s.
    if (!(covered > 0.0f)) return fallback;
    return raceClock / covered * raceDist;
}

// [SECTION] Controller
std::string RaceRoot::TimeToString() const {
    const GameRoot* root = GameRoot::Instance();
    return RaceTimeText(root ? root->raceTimer : 0.0f);
}

// Hands this scene's references to the root object, then lets it set up the race. root->RaceRoot
// is assigned last, so code that runs inside initRace can't yet reach this controller through it.
void RaceRoot::Start() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    root->gameSpeed = 1.0f;
    root->Camera = Camera;
    root->Road = Road;
    root->T_Speed = T_Speed;
    root->T_Debug = T_Debug;
    root->T_Pos = T_Pos;
    root->T_PosTotal = T_PosTotal;
    root->P_S_Turn = P_S_Turn;
    root->P_S_Speed = P_S_Speed;
    root->P_S_SpeedHandle_normal = P_S_SpeedHandle_Normal;
    root->P_S_SpeedHandle_Red = P_S_SpeedHandle_Red;
    root->UI_Energy_ProgressBar = UI_Energy_ProgressBar;
    root->UI_Wind_ProgressBar = UI_Wind_ProgressBar;
    root->initRace();
    root->RaceRoot = this;
}

// Every frame; the countdown, the clock's label and the end are each their own function, so that a
// frame that has none of them to do costs little.
void RaceRoot::Update() {
    GameRoot* root = GameRoot::InstanceInline();
    if (!root) return;
    // Must come before EndRace, so that a rider who arrived in this frame's ticks is counted in
    // latestCredit_ when the stage is settled.
    NoteArrivals(*root);
    if (!raceStarted)
        CountDown(root, eng::Time::deltaTime());
    else if (eng::Display::Drawn() && T_time)
        ShowClock(root->raceTimer);
    if (canEnd) EndRace(root, eng::Time::deltaTime());
}

void RaceRoot::CountDown(GameRoot* root, float dt) {
    T_CountDown->gameObject()->SetActive(true);
    countDown -= dt;
    // raceStarted ends the calls to this function, so the start happens once. The clock goes back
    // to 0 in the same step that sets RaceStarted.
    if (countDown < 0.0f) {
        raceStarted = true;
        T_CountDown->gameObject()->SetActive(false);
        root->RaceStarted = true;
        root->raceTimer = 0.0f;
        eng::Analytics::NewDesignEvent("RaceStart", 1.0f);
        root->PlayerProfile->SwitchShouldShowAdAtNextRace();
    }
    // From 5 down to 4 s the label keeps its text; below that the seconds are cut to a whole
    // number, so 3.7 shows "3" and 1.2 shows "1". The last second shows the GO text.
    if (countDown < 1.0f)
        ShowCountDownText(*root, kShowsGo);
    else if (countDown < 4.0f)
        ShowCountDownText(*root, static_cast<int>(countDown));
}

void RaceRoot::ShowCountDownText(const GameRoot& root, int shows) {
    // The special values are negative, so they can't be mistaken for a number of seconds, and the
    // text is looked up only on a change.
    if (shows == countDownShows_) return;
    countDownShows_ = shows;
    T_CountDown->text = shows == kShowsGo       ? root.TL->getTextFor(TextLN_Index::GO)
                        : shows == kShowsFinish ? root.TL->getTextFor(TextLN_Index::FINISH)
                                                : std::to_string(shows);
}

void RaceRoot::ShowClock(float raceTimer) {
    const RaceTimeParts p = SplitRaceTime(raceTimer);
    // shownTime_ starts at -1 in each part, which no running clock matches, so the first call
    // writes the label.
    if (p.m == shownTime_.m && p.s == shownTime_.s && p.c == shownTime_.c) return;
    shownTime_ = p;
    std::string& out = T_time->text;  // the same text as RaceTimeText, in place
    out.clear();
    AppendTwoDigits(out, p.m);
    out += ':';
    AppendTwoDigits(out, p.s);
    out += ':';
    AppendTwoDigits(out, p.c);
}

// Runs every frame while canEnd is set, and returns early until the wait is over or no rider is
// left in the list.
void RaceRoot::EndRace(GameRoot* root, float dt) {
    T_CountDown->gameObject()->SetActive(true);
    ShowCountDownText(*root, kShowsFinish);
    endGameTimer -= dt;
    const bool ridersRacing = root->Cyclists && !root->Cyclists->C.empty();
    if (endGameTimer > 0.0f && ridersRacing) return;
    // Settling reads the riders and the race clock from the root object, so it has to be done
    // before quitRace.
    if (root->RaceFromChampionship) SettleChampionshipStage();
    eng::Analytics::NewDesignEvent("RaceEnd", 1.0f);
    root->RaceStarted = false;
    root->quitRace();
    // Keeps the next Update from settling the stage and leaving the race a second time.
    canEnd = false;
}

// Takes the result from the running clock and leaves raceTimer itself unchanged. RaceResultPos
// must be set before the call, since the XP is worked out from it. Each call adds XP, so call it
// once per finish.
void RaceRoot::StopRaceTimer() {
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    const float t = root->raceTimer;
    root->RaceResultTimeInt = RaceTimeInt(t);
    root->RaceResultTime = RaceTimeText(t);
    // The player's time also counts towards the fallback given to riders who never moved.
    if (t > latestCredit_) latestCredit_ = t;
    RaceXpAwarded = root->PlayerProfile->GetRaceXp(root->RaceDifficulty, root->RaceResultPos);
    root->PlayerProfile->AddXp(RaceXpAwarded);
}

// Computer riders are credited the race clock when they cross the line (in the fixed tick, before
// this frame's Update), so the clock seen with each new arrival is the time credited to it.
void RaceRoot::NoteArrivals(const GameRoot& root) {
    const ::Cyclists* peloton = root.Cyclists.get();
    if (!peloton) return;
    const size_t n = peloton->Arrived_C.size();
    // Several riders arriving in one frame share the same clock value, so comparing the count is
    // enough.
    if (n > seenArrivals_ && root.raceTimer > latestCredit_) latestCredit_ = root.raceTimer;
    seenArrivals_ = n;
}

// Adds an estimated stage time to the total of each computer rider still in the list, in two
// passes, then counts the stage and saves. The player's own entry isn't credited here.
void RaceRoot::SettleChampionshipStage() {
    GameRoot* root = GameRoot::Instance();
    auto& championship = root->IOLocalGameData->championship;
    if (!championship) {
        eng::Log::Warning("Championship stage ended without a championship in memory");
        return;
    }
    auto& players = championship->Players;
    const float clock = root->raceTimer;
    // gID is the index into Players; a rider whose gID lies outside the list gets no credit.
    auto credit = [&](int gID, float t) {
        if (gID >= 0 && static_cast<size_t>(gID) < players.size()) players[gID].totalTime += t;
    };
    // Riders that have moved first, so that one that has not gets the largest time of the stage.
    float latest = latestCredit_;
    if (root->Cyclists) {
        for (const auto& r : root->Cyclists->C) {
            const float covered = r->geo_dist_from_start - root->RaceStartPos;
            // The first pass takes riders with distance covered and raises `latest` to the slowest
            // estimate. If the last credit was 310 s and an estimate is 360 s, a rider who never
            // moved will get 360 s.
            if (r->type_player || !(covered > 0.0f)) continue;
            const float t = ChampionshipEstimate(clock, covered, root->RaceArrivalDistFromStart, 0.0f);
            credit(r->gID, t);
            if (t > latest) latest = t;
        }
        // latestCredit_ starts at -1, so a negative value here means nobody has been credited yet
        // and the race clock stands in.
        const float fallback = latest >= 0.0f ? latest : clock;
        for (const auto& r : root->Cyclists->C) {
            const float covered = r->geo_dist_from_start - root->RaceStartPos;
            // The second pass takes the riders the first one left out; with no distance covered,
            // ChampionshipEstimate returns the fallback for them.
            if (r->type_player || covered > 0.0f) continue;
            credit(r->gID, ChampionshipEstimate(clock, covered, root->RaceArrivalDistFromStart, fallback));
        }
    }
    championship->finishedRaces += 1;
    // Tested for equality, so the flag is raised at the stage that completes the championship and
    // not by a later count.
    if (championship->finishedRaces == championship->nbRaces) root->shouldAddChampionshipXP = true;
    // Saved last, so that the new totals and the stage count are both in place when it is called.
    root->IOLocalGameData->SaveChampionship();
}
