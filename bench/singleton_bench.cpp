// The root lookup once the instance exists: a flag, a lock and a handle test, no search, no allocation.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "alloc_counter.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/io/Log.h"

namespace {

// Times repeated GameRoot::Instance calls on a game started in its own temporary folder, and
// reports allocations per call beside the time. Starting, stopping and deleting the folder stay
// outside the timed loop.
void BM_GameRootInstance(benchmark::State& state) {
    char pattern[] = "/tmp/gruppetto-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "";
    eng::Log::SetQuiet(true);
    flow::StartOptions o;
    o.dataDir = dir;
    o.deterministic = true;
    o.logToFile = false;
    flow::StartGame(o);
    // One lookup before the counter is read keeps any first-call work out of both figures.
    benchmark::DoNotOptimize(GameRoot::Instance());
    const int64_t a0 = bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(GameRoot::Instance());
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(bench::AllocationCount() - a0),
                                                           benchmark::Counter::kAvgIterations);
    flow::StopGame();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_GameRootInstance);

}  // namespace

BENCHMARK_MAIN();
