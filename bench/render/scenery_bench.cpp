// bench_scenery: where a race frame's time goes, group by group. The race at a clock time with the
// riders hidden, then each top-level object (road, terrain, sky, roadside scenery, HUD...) drawn alone
// with the race camera: its draw calls, triangles and frame time, and the empty scene's for reference.
// --shots DIR writes a picture of the frame with and without the peloton.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content/Scenery.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/render/Backend.h"
#include "race/Cyclists.h"
#include "real_frame.h"

namespace {

// Steps a deterministic race until its timer reaches the requested time, then stops advancing it
// and only draws, so that each measurement sees the same moment. Measure draws that still scene
// repeatedly and Print writes one row of results. main measures the full frame, then the frame
// with rider models inactive, then switches off the top-level objects outside the camera's own
// root and brings them back one name at a time. Every measurement relies on the active states left
// by the step before, so the order of the steps matters.
struct Figures {
    eng::render::FrameStats stats;
    double medianMs = 0;
};

Figures Measure(int frames) {
    using Clock = std::chrono::steady_clock;
    // Five untimed frames come first, so that one-off work after objects were switched on or off
    // stays out of the samples.
    for (int i = 0; i < 5; ++i) {
        eng::render::Backend::Render();
        eng::render::Backend::Present();
    }
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        eng::render::Backend::Render();
        eng::render::Backend::Finish();
        eng::render::Backend::Present();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    Figures f;
    // The counts come from the last frame alone, since the scene does not change between frames;
    // only the time needs a median.
    f.stats = eng::render::Backend::LastFrame();
    std::sort(ms.begin(), ms.end());
    // Needs at least one frame, which main ensures with std::max. For 40 frames this takes index
    // 20, the upper of the two middle values.
    f.medianMs = ms[ms.size() / 2];
    return f;
}

void Print(const std::string& what, const Figures& f) {
    std::printf("%-28s draws %3d  instances %5d  triangles %7d  median %7.2f ms\n", what.c_str(),
                f.stats.drawCalls, f.stats.instances, f.stats.triangles, f.medianMs);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 40, race = 1;
    double at = 20.0;
    std::string shots;
    eng::render::WindowOptions window;
    // With vsync on, waiting for the display would hide the cost of drawing.
    window.vsync = false;
    window.audio = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--race") && i + 1 < argc)
            race = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--at") && i + 1 < argc)
            at = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--shots") && i + 1 < argc)
            shots = argv[++i];
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &window.width, &window.height);
    }
    std::string error;
    if (!eng::render::Backend::Init(window, &error)) {
        std::fprintf(stderr, "bench_scenery: %s\n", error.c_str());
        return 1;
    }
    content::EnableScenery(true);
    flow::StartOptions options;
    options.deterministic = true;
    options.logToFile = false;
    options.dataDir = "/tmp/gruppetto-bench-scenery";
    flow::StartGame(options);
    GameRoot* root = GameRoot::Instance();
    flow::CutServerLink();
    eng::Random::InitState(1);
    if (!flow::StartDirectRace(race, 0)) return 1;
    // The limit stops a race that never starts or never reaches the time: 400000 steps of 1/60 s
    // are about 6667 simulated seconds.
    for (int f = 0; f < 400000; ++f) {
        eng::Engine::Frame(1.0 / 60.0);
        eng::render::Backend::Advance(1.0f / 60.0f);
        // Set on each step because Cyclists may not exist yet during the first ones.
        if (root->Cyclists) root->Cyclists->playerAutopilot = true;
        if (root->RaceStarted && root->raceTimer >= at) break;
    }
    if (!root->Cyclists || root->Cyclists->C.empty()) {
        std::fprintf(stderr, "bench_scenery: no peloton at %.1f s\n", at);
        return 1;
    }
    std::printf("%s, race %d at %.1f s, %d frames each\n", eng::render::Backend::RendererName().c_str(), race,
                at, frames);
    if (!shots.empty()) {
        eng::render::Backend::Render();
        eng::render::Backend::Screenshot(shots + "/race" + std::to_string(race) + "-" +
                                         std::to_string(static_cast<int>(at)) + "s.png");
    }
    Print("with peloton", Measure(frames));
    // Hidden models stay inactive for the rest of the run, so the per-group rows leave them out
    // too.
    for (const auto& c : root->Cyclists->C)
        if (c->Model) c->Model->SetActive(false);
    for (const auto& c : root->Cyclists->Arrived_C)
        if (c->Model) c->Model->SetActive(false);
    Print("without peloton", Measure(frames));
    if (!shots.empty()) {
        eng::render::Backend::Render();
        eng::render::Backend::Screenshot(shots + "/race" + std::to_string(race) + "-" +
                                         std::to_string(static_cast<int>(at)) + "s-empty-road.png");
    }

    eng::GameObject* camera = root->Camera.get();
    // The camera's whole root stays active, or nothing could be drawn. Whatever hangs below it is
    // part of the baseline.
    eng::Transform* keep = camera ? camera->transform()->root() : nullptr;
    std::vector<eng::GameObject*> tops;
    // Objects that are already inactive are left out, otherwise the loop below would switch on
    // things the race does not show.
    for (eng::Transform* t : eng::FindObjectsOfType<eng::Transform>())
        if (!t->parent() && t != keep && t->gameObject()->activeSelf()) tops.push_back(t->gameObject());
    for (eng::GameObject* g : tops) g->SetActive(false);
    Figures empty = Measure(frames);
    Print("camera alone", empty);
    // Objects of the same name measured together (the finish barriers are many).
    std::map<std::string, std::vector<eng::GameObject*>> byName;
    for (eng::GameObject* g : tops) byName[g->name].push_back(g);
    for (auto& [name, list] : byName) {
        for (eng::GameObject* g : list) g->SetActive(true);
        Figures f = Measure(frames);
        for (eng::GameObject* g : list) g->SetActive(false);
        // Leaves only what the group adds: 14 draws against a baseline of 2 print as 12. The time
        // of a very light group can come out slightly negative through noise.
        f.stats.drawCalls -= empty.stats.drawCalls;
        f.stats.instances -= empty.stats.instances;
        f.stats.triangles -= empty.stats.triangles;
        f.medianMs -= empty.medianMs;
        Print("+ " + name + " (" + std::to_string(list.size()) + ")", f);
    }
    bench::PrintLoad();
    flow::StopGame();
    eng::render::Backend::Shutdown();
    return 0;
}
