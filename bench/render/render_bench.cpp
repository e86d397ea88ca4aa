// bench_render: one race frame drawn many times with the whole peloton, then the same frame with
// the riders hidden, then an empty scene (nothing drawn but what the race cameras clear and the race
// HUD's canvas) with the same cameras and window, in one run: draw calls (by group where the build
// records them), triangles, frame time and heap allocations of each, and the ratios; then the heap
// allocations of the game's whole frame (engine, race, HUD, drawing) in the race and the empty scene.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../alloc_counter.h"
#include "real_frame.h"
#include "content/Scenery.h"
#include "content/Sounds.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/render/Backend.h"
#include "platform/ui/UI.h"
#include "race/Cyclists.h"

namespace {

struct Figures {
    eng::render::FrameStats stats;
    double meanMs = 0, medianMs = 0;
    double allocsPerFrame = 0;
    double threadCpuMs = 0;  // the main thread's processor time per frame (vertices are shaded there)
    double processCpuMs = 0;  // every thread's: the main one's and the driver's pixel threads'
};

double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

Figures Measure(int frames) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {  // warm-up: uploads, pose tables, glyphs
        eng::render::Backend::Render();
        eng::render::Backend::Present();
    }
    ms.reserve(static_cast<size_t>(frames));
    const int64_t a0 = bench::AllocationCount();
    const double cpu0 = ThreadCpuMs(), all0 = ProcessCpuMs();
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        eng::render::Backend::Render();
        eng::render::Backend::Finish();
        eng::render::Backend::Present();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    Figures f;
    f.threadCpuMs = (ThreadCpuMs() - cpu0) / frames;
    f.processCpuMs = (ProcessCpuMs() - all0) / frames;
    f.allocsPerFrame = static_cast<double>(bench::AllocationCount() - a0) / frames;
    f.stats = eng::render::Backend::LastFrame();
    for (double v : ms) f.meanMs += v / ms.size();
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    return f;
}

// The group a draw belongs to, by the names of what it drew.
const char* GroupOf(const char* material, const char* mesh, bool ui) {
    auto starts = [](const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; };
    if (ui || starts(material, "UI")) return "HUD";
    if (starts(mesh, "LP_")) return "riders";
    if (!std::strcmp(material, "PlayerMarker")) return "riders";  // the arrow over the player
    if (!std::strcmp(material, "Sky")) return "sky";
    if (starts(material, "Road")) return "road";
    return "scenery";
}

// Draws by group and, with --draws, each draw; builds whose frame keeps no records print nothing.
template <class Stats>
auto PrintDraws(const Stats& s, bool each, int) -> decltype(s.recorded, void()) {
    const char* groups[] = {"riders", "road", "scenery", "sky", "HUD"};
    std::printf("    by group:");
    for (const char* g : groups) {
        int calls = 0, tris = 0;
        for (int i = 0; i < s.recorded; ++i)
            if (!std::strcmp(GroupOf(s.records[i].material, s.records[i].mesh, s.records[i].ui), g)) {
                ++calls;
                tris += s.records[i].triangles;
            }
        std::printf("  %s %d (%d tris)", g, calls, tris);
    }
    std::printf("\n");
    if (each)
        for (int i = 0; i < s.recorded; ++i) {
            const auto& r = s.records[i];
            std::printf("      %-8s %-22s %-24s x%-4d %7d tris\n", GroupOf(r.material, r.mesh, r.ui), r.material,
                        r.mesh, r.instances, r.triangles);
        }
}
template <class Stats>
void PrintDraws(const Stats&, bool, long) {}

void Print(const char* what, const Figures& f, bool each) {
    std::printf("%-18s draw calls %3d  instances %5d  triangles %7d  frame %7.2f ms (median %7.2f ms, main "
                "thread %.2f ms, all threads %.2f ms)\n",
                what, f.stats.drawCalls, f.stats.instances, f.stats.triangles, f.meanMs, f.medianMs, f.threadCpuMs,
                f.processCpuMs);
    PrintDraws(f.stats, each, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100, race = 1;
    const char* shot = nullptr;  // where to write the race frame with the peloton
    bool each = false;
    double at = 20.0;
    eng::render::WindowOptions window;
    window.vsync = false;
    window.audio = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--race") && i + 1 < argc)
            race = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--at") && i + 1 < argc)
            at = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &window.width, &window.height);
        else if (!std::strcmp(argv[i], "--audio"))
            window.audio = true;  // the sound device, mixer and clips on, as in the game
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--draws"))
            each = true;
    }
    std::string error;
    if (!eng::render::Backend::Init(window, &error)) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        return 1;
    }
    content::EnableScenery(true);
    content::EnableSound(window.audio);
    flow::StartOptions options;
    options.deterministic = true;
    options.logToFile = false;
    options.dataDir = "/tmp/gruppetto-bench-render";
    flow::StartGame(options);
    GameRoot* root = GameRoot::Instance();
    flow::CutServerLink();
    eng::Random::InitState(1);
    if (!flow::StartDirectRace(race, 0)) return 1;
    // Ride to the race-clock time without drawing, the player driven as the simulator drives it; the
    // last 2 s and `frames` frames before it are whole game frames, drawn, the last `frames` of them
    // counted for allocations.
    const int settle = 120;
    const double countFrom = at - (frames + settle) / 60.0;
    double raceAllocs = -1.0;
    for (int f = 0; f < 200000; ++f) {
        if (root->Cyclists) root->Cyclists->playerAutopilot = true;
        if (root->RaceStarted && root->raceTimer >= at) break;
        if (raceAllocs < 0 && root->RaceStarted && root->raceTimer >= countFrom && root->raceTimer > 2.0f) {
            raceAllocs = bench::AllocationsPerRealFrame(frames, settle);
            continue;
        }
        eng::Engine::Frame(1.0 / 60.0);
        eng::render::Backend::Advance(1.0f / 60.0f);
    }
    if (!root->Cyclists || root->Cyclists->C.empty()) {
        std::fprintf(stderr, "bench_render: no peloton at %.1f s\n", at);
        return 1;
    }
    std::printf("%s, window %dx%d, race %d at %.1f s, %d frames each\n",
                eng::render::Backend::RendererName().c_str(), window.width, window.height, race, at, frames);
    bench::PrintLoad("at the start");
    Figures with = Measure(frames);
    if (shot) {
        eng::render::Backend::Render();
        eng::render::Backend::Screenshot(shot);
    }
    for (const auto& c : root->Cyclists->C)
        if (c->Model) c->Model->SetActive(false);
    for (const auto& c : root->Cyclists->Arrived_C)
        if (c->Model) c->Model->SetActive(false);
    Figures without = Measure(frames);
    // An empty scene with the same cameras and window: every object off but those holding a camera or
    // a canvas, and under those no renderer draws, so only the cameras' clears and the HUD remain.
    for (eng::Transform* t : eng::FindObjectsOfType<eng::Transform>()) {
        if (t->parent()) continue;
        eng::GameObject* go = t->gameObject();
        if (go->GetComponentsInChildren<eng::Camera>(true).empty() &&
            go->GetComponentsInChildren<eng::Canvas>(true).empty())
            go->SetActive(false);
    }
    for (eng::Renderer* r : eng::FindObjectsOfType<eng::Renderer>()) r->enabledRender = false;
    Figures empty = Measure(frames);
    const double emptyAllocs = bench::AllocationsPerRealFrame(frames, 120);
    Print("with peloton", with, each);
    Print("without peloton", without, each);
    Print("empty scene", empty, each);
    const double ratio = with.meanMs / std::max(1e-6, empty.meanMs);
    std::printf("ratio to the scene without peloton %.2f\n", with.meanMs / std::max(1e-6, without.meanMs));
    std::printf("ratio to the empty scene %.2f (median %.2f)\n", ratio,
                with.medianMs / std::max(1e-6, empty.medianMs));
    std::printf("allocations per frame: with peloton %.1f, empty scene %.1f (drawing only)\n",
                with.allocsPerFrame, empty.allocsPerFrame);
    std::printf("allocations per game frame: race %.2f, empty scene %.2f (goal 0)\n", raceAllocs, emptyAllocs);
    bench::PrintLoad("at the end");
    // One line for scripts that compare builds.
    std::printf("figures draws=%d triangles=%d with_ms=%.3f without_ms=%.3f empty_ms=%.3f ratio=%.3f "
                "with_cpu_ms=%.3f without_cpu_ms=%.3f empty_cpu_ms=%.3f with_all_cpu_ms=%.3f without_all_cpu_ms=%.3f "
                "empty_all_cpu_ms=%.3f\n",
                with.stats.drawCalls, with.stats.triangles, with.meanMs, without.meanMs, empty.meanMs, ratio,
                with.threadCpuMs, without.threadCpuMs, empty.threadCpuMs, with.processCpuMs, without.processCpuMs,
                empty.processCpuMs);
    flow::StopGame();
    eng::render::Backend::Shutdown();
    return 0;
}
