// Direct race start and the headless race runner's loop and output.
#include "flow/DirectRace.h"

#include <stdlib.h>  // mkdtemp

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Random.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"
#include "race/Cyclists.h"
#include "road/roadWP.h"
#include "server/KZRAPI.h"

namespace flow {

namespace {

constexpr double kFrameS = 1.0 / 60.0;

// A data folder of its own for one run, so every run starts from a new player's profile.
class TempDataDir {
public:
    TempDataDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "gruppetto-sim-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary data folder");
        path_ = tmpl;
    }
    ~TempDataDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The course keeps the wind only as its direction and the along-road force of each segment, which is
// 0.5 x 0.84 x (v / 3.6)^2 x f / 100 with f the step-shaped factor of the angle between road and wind;
// the speed is read back from the segment where |f| is largest.
void ReadWind(const roadWP& road, float& angleDeg, float& speedKmh) {
    angleDeg = speedKmh = 0.0f;
    const std::vector<WPc>& rwps = road.Rwps;
    if (rwps.size() < 2) return;
    const eng::Vec3 dir = rwps.front().WindDir;
    angleDeg = std::atan2(dir.x, dir.z) * eng::Mathf::Rad2Deg;
    if (angleDeg < 0.0f) angleDeg += 360.0f;
    const float bestF = road.windPeak().factor, bestStr = road.windPeak().windStr;
    if (bestF == 0.0f) return;
    const float ms2 = bestStr * 100.0f / (0.5f * 0.84f * bestF);
    speedKmh = ms2 > 0.0f ? std::sqrt(ms2) * 3.6f : 0.0f;
}

// Disables the request pump in the first frame's start-ups, after the pump has been started and
// before its first update. Disabled from the outset, the pump would wait to be started in every frame.
class ServerLinkCut final : public eng::Component {
public:
    void Start() override {
        if (GameRoot* root = GameRoot::Instance(); root && root->KzrApi) root->KzrApi->enabled = false;
        eng::Destroy(this);
    }
};

void Validate(const HeadlessRaceOptions& o) {
    if (o.raceId < 1 || o.raceId > 7) throw std::invalid_argument("race id must be 1 to 7");
    if (o.difficulty < 0 || o.difficulty > 2) throw std::invalid_argument("difficulty must be 0, 1 or 2");
    if (o.playerEffort && !(*o.playerEffort >= 0.0f && *o.playerEffort <= 10.0f))
        throw std::invalid_argument("player effort must be 0 to 10");
    if (!(o.maxClockS > 0.0f) || !std::isfinite(o.maxClockS))
        throw std::invalid_argument("maximum clock must be a positive number of seconds");
}

}  // namespace

void CutServerLink() {
    if (GameRoot* root = GameRoot::Instance()) root->gameObject()->AddComponent<ServerLinkCut>();
}

bool StartDirectRace(int raceId, int difficulty) {
    GameRoot* root = GameRoot::Instance();
    if (!root) return false;
    for (const RaceData& d : root->Races) {
        if (d.race_id != raceId) continue;
        root->RaceId = d.race_id;
        root->RaceStartPos = d.race_start;
        root->RaceArrivalDistFromStart = d.race_dist;
        root->RaceReverse = d.race_reverse;
        root->RaceDifficulty = difficulty;
        root->RaceFromChampionship = false;
        root->GoingToRace = true;
        root->LoadRace();
        return true;
    }
    return false;
}

HeadlessRaceResult RunHeadlessRace(const HeadlessRaceOptions& options) {
    Validate(options);
    HeadlessRaceResult result;
    result.options = options;
    result.arrivals.reserve(70);

    std::optional<TempDataDir> temp;
    if (options.dataDir.empty()) temp.emplace();
    StartOptions start;
    start.dataDir = temp ? temp->path() : options.dataDir;
    start.deterministic = true;
    start.logToFile = false;
    start.pictures = false;
    start.drawn = false;
    StartGame(start);

    GameRoot* root = GameRoot::Instance();
    CutServerLink();
    eng::Random::InitState(options.seed);
    if (!StartDirectRace(options.raceId, options.difficulty)) {
        StopGame();
        eng::Display::SetDrawn(true);
        throw std::invalid_argument("race id is not in the catalogue");
    }

    // The clock starts 5 s after the scene, and the end waits 3 s after the finish; beyond this the
    // scene never raced.
    const int64_t frameLimit = static_cast<int64_t>((options.maxClockS + 60.0f) / kFrameS);
    bool windRead = false;
    size_t seen = 0;
    const bool autopilot = !options.playerEffort.has_value();
    bool autopilotSet = false;
    for (int64_t frame = 0; frame < frameLimit; ++frame) {
        // Arrivals, the player's result and the clock move only in a fixed tick, at most one per
        // frame of 1/60 s, so the clock now is the one credited.
        if (eng::Engine::Frame(kFrameS) > 0) {
            if (options.afterTick) options.afterTick();
            if (const Cyclists* peloton = root->Cyclists.get()) {
                const auto& arrived = peloton->Arrived_C;
                for (; seen < arrived.size(); ++seen)
                    result.arrivals.push_back({arrived[seen]->gID, root->raceTimer});
            }
            if (const RaceRoot* rr = root->RaceRoot.get()) result.xp = rr->RaceXpAwarded;
            if (!result.finished && root->RaceResultTpos > 0) {
                result.finished = true;
                result.playerClockS = root->raceTimer;
            }
            // Until the race scene has made the peloton and the course: the peloton reads the flag
            // in its steps, which start ticks after it is made, set once on the one the scene made;
            // the wind is read once from the course.
            if (!autopilotSet || !windRead) [[unlikely]] {
                if (!autopilotSet)
                    if (Cyclists* peloton = root->Cyclists.get()) {
                        peloton->playerAutopilot = autopilot;
                        autopilotSet = true;
                    }
                if (!windRead && root->RoadWP && root->RoadWP->Rwps.size() > 1) {
                    ReadWind(*root->RoadWP, result.windAngleDeg, result.windSpeedKmh);
                    windRead = true;
                }
            }
            // The race starts with the clock at 0, so only a tick can take it past the limit.
            if (!result.finished && root->RaceStarted && root->raceTimer >= options.maxClockS) break;
        }
        if (options.playerEffort && root->P_S_Speed && root->P_S_Turn) {
            root->P_S_Speed->SetValue(*options.playerEffort);
            root->P_S_Turn->SetValue(0.0f);
        }
        if (root->RaceEnded) break;
    }
    if (result.finished && !root->RaceEnded) result.finished = false;  // never left the race
    result.place = root->RaceResultPos;
    result.riders = root->RaceResultTpos;
    result.time = root->RaceResultTime;
    result.timeInt = root->RaceResultTimeInt;
    result.ticks = eng::Time::fixedTickCount();
    StopGame();
    eng::Display::SetDrawn(true);  // what the runner's caller builds next may well be drawn
    return result;
}

std::string FormatRaceJson(const HeadlessRaceResult& r) {
    std::string out;
    char buf[256];
    auto add = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    add("{\n  \"race_id\": %d,\n  \"difficulty\": %d,\n  \"seed\": %llu,\n", r.options.raceId,
        r.options.difficulty, static_cast<unsigned long long>(r.options.seed));
    add("  \"wind\": {\"angle_deg\": %.2f, \"speed_kmh\": %.2f},\n", r.windAngleDeg, r.windSpeedKmh);
    if (r.finished)
        add("  \"player\": {\"place\": %d, \"riders\": %d, \"time\": \"%s\", \"time_int\": %d, \"xp\": "
            "%d},\n",
            r.place, r.riders, r.time.c_str(), r.timeInt, r.xp);
    else
        out += "  \"player\": \"DNF\",\n";
    out += "  \"arrivals\": [";
    // What "%d" and "%.2f" print, without the formatting machinery once per rider.
    auto append = [&](auto value, auto... format) {
        const auto end = std::to_chars(buf, buf + sizeof buf, value, format...).ptr;
        out.append(buf, end);
    };
    for (size_t i = 0; i < r.arrivals.size(); ++i) {
        out += i ? ",\n    {\"gID\": " : "\n    {\"gID\": ";
        append(r.arrivals[i].gID);
        out += ", \"time\": ";
        append(static_cast<double>(r.arrivals[i].clockS), std::chars_format::fixed, 2);
        out += '}';
    }
    out += r.arrivals.empty() ? "],\n" : "\n  ],\n";
    add("  \"ticks\": %lld\n}\n", static_cast<long long>(r.ticks));
    return out;
}

std::string FormatRaceTable(const HeadlessRaceResult& r) {
    static const char* kDifficulty[] = {"rookie", "semi-pro", "pro"};
    std::string out;
    char buf[256];
    auto add = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    add("Race %d, difficulty %d (%s), seed %llu\n", r.options.raceId, r.options.difficulty,
        kDifficulty[r.options.difficulty], static_cast<unsigned long long>(r.options.seed));
    add("Wind      %.1f deg, %.1f km/h\n", r.windAngleDeg, r.windSpeedKmh);
    if (r.finished)
        add("Player    place %d of %d, time %s (%d), race clock %.2f s, %d XP\n", r.place, r.riders,
            r.time.c_str(), r.timeInt, r.playerClockS, r.xp);
    else
        out += "Player    DNF\n";
    add("Arrivals  %zu computer riders\n", r.arrivals.size());
    out += "  place   gID   clock s\n";
    int place = 1;
    for (const RaceArrival& a : r.arrivals) {
        if (r.finished && place == r.place) add("  %5d   you   %7.2f\n", place++, r.playerClockS);
        add("  %5d   %3d   %7.2f\n", place++, a.gID, a.clockS);
    }
    if (r.finished && place == r.place) add("  %5d   you   %7.2f\n", place, r.playerClockS);
    add("Ticks     %lld\n", static_cast<long long>(r.ticks));
    return out;
}

}  // namespace flow
