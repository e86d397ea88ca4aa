// The race's costs: one simulation step with 70 riders mid-race (median time and heap allocations per
// step), whole engine frames of a running race (allocations per tick), and a whole race headless.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "alloc_counter.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "race/Cyclists.h"

namespace {

constexpr double kFrameS = 1.0 / 60.0;
constexpr float kTickS = 0.05f;
constexpr float kMidRaceClockS = 60.0f;  // the peloton has spread, nobody has finished
constexpr float kResetClockS = 150.0f;   // start over before the first arrivals

// A race 1 at pro difficulty run through the real scene up to a given clock, the player's rider on
// the computer riders' strategy, as the headless runner does.
class MidRace {
public:
    MidRace() {
        char pattern[] = "/tmp/gruppetto-bench-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        eng::Log::SetQuiet(true);
    }
    ~MidRace() {
        flow::StopGame();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // drawn: as the windowed game runs it (HUD, sounds, the models' poses every step); otherwise as
    // the headless runner does, nothing drawn.
    GameRoot& Start(float clockS, bool drawn = true) {
        flow::StartOptions o;
        o.dataDir = dir_;
        o.deterministic = true;
        o.logToFile = false;
        o.drawn = drawn;
        flow::StartGame(o);
        root_ = GameRoot::Instance();
        flow::CutServerLink();
        eng::Random::InitState(7);
        flow::StartDirectRace(1, 2);
        while (!(root_->RaceStarted && root_->raceTimer >= clockS)) {
            eng::Engine::Frame(kFrameS);
            if (root_->Cyclists) root_->Cyclists->playerAutopilot = true;
        }
        return *root_;
    }
    bool Spent() const { return root_->raceTimer >= kResetClockS || root_->Cyclists->C.size() < 70; }

private:
    std::string dir_;
    GameRoot* root_ = nullptr;
};

// The measured step on its own, so that a profiler can collect exactly these calls
// (valgrind --tool=callgrind --toggle-collect='*MeasuredStep*').
[[gnu::noinline]] void MeasuredStep(Cyclists& peloton, float dt) {
    peloton.updateCyclists(dt);
}

void StepMidRace(benchmark::State& state, bool drawn) {
    MidRace race;
    GameRoot* root = &race.Start(kMidRaceClockS, drawn);
    std::vector<double> stepUs;
    stepUs.reserve(1 << 20);
    int64_t allocations = 0;
    for (auto _ : state) {
        if (race.Spent()) {
            state.PauseTiming();
            root = &race.Start(kMidRaceClockS, drawn);
            state.ResumeTiming();
        }
        root->raceTimer += kTickS;  // as the fixed tick does before the step
        const int64_t a0 = bench::AllocationCount();
        const auto t0 = std::chrono::steady_clock::now();
        MeasuredStep(*root->Cyclists, kTickS * root->gameSpeed / 1.5f);
        const auto t1 = std::chrono::steady_clock::now();
        allocations += bench::AllocationCount() - a0;
        if (stepUs.size() < stepUs.capacity())
            stepUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(stepUs.begin(), stepUs.end());
    state.counters["median_us"] = stepUs.empty() ? 0.0 : stepUs[stepUs.size() / 2];
    state.counters["p99_us"] = stepUs.empty() ? 0.0 : stepUs[stepUs.size() * 99 / 100];
    state.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
void BM_UpdateCyclists70MidRace(benchmark::State& state) {
    StepMidRace(state, true);
}
void BM_HeadlessUpdateCyclists70MidRace(benchmark::State& state) {
    StepMidRace(state, false);
}
// A fixed number of steps (60 s to 135 s of race clock, no restart) so that an instruction count
// under callgrind covers the same race every time.
BENCHMARK(BM_UpdateCyclists70MidRace)->Unit(benchmark::kMicrosecond)->Iterations(1500);
BENCHMARK(BM_HeadlessUpdateCyclists70MidRace)->Unit(benchmark::kMicrosecond)->Iterations(1500);

// Whole frames of a running race (engine dispatch, race controller, HUD, step), counted per tick.
void BM_RaceFramesMidRace(benchmark::State& state) {
    MidRace race;
    race.Start(kMidRaceClockS);
    int64_t allocations = 0, ticks = 0;
    for (auto _ : state) {
        if (race.Spent()) {
            state.PauseTiming();
            race.Start(kMidRaceClockS);
            state.ResumeTiming();
        }
        const int64_t a0 = bench::AllocationCount();
        const int64_t t0 = eng::Time::fixedTickCount();
        for (int f = 0; f < 3; ++f) eng::Engine::Frame(kFrameS);  // one fixed tick
        ticks += eng::Time::fixedTickCount() - t0;
        allocations += bench::AllocationCount() - a0;
    }
    state.counters["allocs_per_tick"] =
        ticks ? static_cast<double>(allocations) / static_cast<double>(ticks) : 0.0;
}
BENCHMARK(BM_RaceFramesMidRace)->Unit(benchmark::kMicrosecond);

void BM_WholeRaceHeadless(benchmark::State& state) {
    eng::Log::SetQuiet(true);
    flow::HeadlessRaceOptions o;
    o.raceId = static_cast<int>(state.range(0));
    o.difficulty = 2;
    o.seed = 7;
    int64_t ticks = 0;
    for (auto _ : state) {
        const flow::HeadlessRaceResult r = flow::RunHeadlessRace(o);
        ticks = r.ticks;
        benchmark::DoNotOptimize(r.place);
    }
    state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_WholeRaceHeadless)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
