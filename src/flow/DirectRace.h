// A developer's start straight into a race, and the headless race runner built on it: whole races
// through the real engine loop and race scene, no window, no server link.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace flow {

// Puts catalogue race `raceId` at `difficulty` into GameRoot's race fields and starts the race
// scene's background load; no loading scene, no server gate, no advert. False (nothing changed) when
// the id is not in the catalogue or the root object does not exist.
bool StartDirectRace(int raceId, int difficulty);

// Keeps the server link from sending anything from the next frame on: requests are queued and never
// sent. Call before the first frame after StartGame.
void CutServerLink();

struct HeadlessRaceOptions {
    int raceId = 1;      // catalogue id, 1..7
    int difficulty = 0;  // 0..2
    uint64_t seed = 0;   // the engine's random source, seeded before the race scene loads
    // Constant effort (0..10) with steering 0; empty: the player's rider decides as a computer rider.
    std::optional<float> playerEffort;
    float maxClockS = 1200.0f;  // race clock at which an unfinished player is out of the race
    std::string dataDir;        // empty: a temporary folder, removed afterwards
    // Called after each frame that ran a fixed tick (at most one per frame), before the runner
    // reads the frame's arrivals. Nothing is drawn: a caller that reads the rider models' transforms
    // or animators calls Cyclists::SyncModels first.
    std::function<void()> afterTick;
};

struct RaceArrival {
    int gID = 0;
    float clockS = 0.0f;  // race clock at the crossing, the time credited to the rider
};

struct HeadlessRaceResult {
    HeadlessRaceOptions options;
    bool finished = false;  // false: DNF (the player had not finished at the maximum clock)
    float windAngleDeg = 0.0f, windSpeedKmh = 0.0f;
    int place = 0, riders = 0;          // RaceResultPos, RaceResultTpos
    std::string time;                   // RaceResultTime
    int timeInt = 0;                    // RaceResultTimeInt
    float playerClockS = 0.0f;          // race clock at the player's crossing
    int xp = 0;                         // race XP awarded
    std::vector<RaceArrival> arrivals;  // computer riders in order of arrival
    int64_t ticks = 0;                  // fixed ticks of the whole run
};

// Throws std::invalid_argument for options outside their ranges.
HeadlessRaceResult RunHeadlessRace(const HeadlessRaceOptions& options);

// The runner's two output forms; the JSON form is the golden file's.
std::string FormatRaceJson(const HeadlessRaceResult& result);
std::string FormatRaceTable(const HeadlessRaceResult& result);

}  // namespace flow
