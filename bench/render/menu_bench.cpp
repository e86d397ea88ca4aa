// bench_menu: the menu frames (the main menu over the scenery; the player's screen with the bike model)
// against the loading scene's frame, in one run: draw calls, triangles, frame time and the process's CPU
// time a frame (all threads, the software rasteriser's too: steadier than wall time on a busy machine),
// medians over alternating rounds, and their ratios. Then the heap allocations of the game's whole
// frame once each screen has settled: the loading scene waiting for the server and counting down an
// advert, the main menu and each of its panels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../alloc_counter.h"
#include "content/Scenery.h"
#include "content/Sounds.h"
#include "real_frame.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "menu/Menu.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/services/Ads.h"
#include "progression/Profile.h"
#include "platform/render/Backend.h"

namespace {

struct Figures {
    eng::render::FrameStats stats;
    double meanMs = 0, medianMs = 0;
    double cpuMs = 0;  // process CPU time a frame, every thread
};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Frames of the running scene, each advanced by 1/60 s (the scenery moves as it does in play).
Figures Measure(int frames) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    auto frame = [] {
        eng::render::Backend::PollEvents();
        eng::Engine::Frame(1.0 / 60.0);
        eng::render::Backend::Advance(1.0f / 60.0f);
        eng::render::Backend::Render();
        eng::render::Backend::Finish();
        eng::render::Backend::Present();
    };
    for (int i = 0; i < 10; ++i) frame();  // warm-up: uploads, pose tables, glyphs
    const double cpu0 = ProcessCpuMs();
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    Figures f;
    f.cpuMs = (ProcessCpuMs() - cpu0) / frames;
    f.stats = eng::render::Backend::LastFrame();
    for (double v : ms) f.meanMs += v / ms.size();
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    return f;
}

void Print(const char* what, const Figures& f) {
    std::printf("%-14s draw calls %3d  instances %5d  triangles %7d  frame %7.2f ms (median %7.2f ms)  cpu %6.2f ms\n",
                what, f.stats.drawCalls, f.stats.instances, f.stats.triangles, f.meanMs, f.medianMs, f.cpuMs);
}

void Settle(int frames) {
    for (int i = 0; i < frames; ++i) bench::RealFrame();
}

// Allocations per game frame of each screen after 2 s on view (the menu's slide and the loading
// scene's first texts are done by then), without input.
void CountAllocations(int frames) {
    GameRoot* root = GameRoot::Instance();
    std::printf("allocations per game frame, %d frames each after 2 s (goal 0):\n", frames);
    auto report = [&](const char* what) { std::printf("  %-28s %.2f\n", what, bench::AllocationsPerRealFrame(frames)); };

    eng::SceneManager::LoadSceneImmediate("TempScene");
    Settle(120);
    report("loading, waiting for server");

    using Show = void (Menu::*)();
    const struct {
        const char* name;
        Show show;
    } screens[] = {{"main menu", nullptr},
                   {"player (bike shown)", &Menu::ShowMenuPlayer},
                   {"bike", &Menu::ShowMenuBike},
                   {"races", &Menu::ShowMenuRaces},
                   {"result", &Menu::ShowResult},
                   {"championship", &Menu::ShowMenuChampionship},
                   {"account", &Menu::ShowMenuAccount},
                   {"tips", &Menu::ShowTips}};
    for (const auto& screen : screens) {
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        Settle(60);
        if (Menu* m = root->GameMenu.get(); m && screen.show) (m->*screen.show)();
        Settle(120);
        report(screen.name);
    }
    // The main menu's second minute: the scenery's riders loop along their road, out of view and
    // back, each seen once in the first.
    eng::SceneManager::LoadSceneImmediate("MenuScene");
    Settle(3600);
    std::printf("  %-28s %.2f\n", "main menu, second minute", bench::AllocationsPerRealFrame(3600));

    // On the way to a race with an advert due that never loads: the 15 s countdown.
    eng::InterstitialAd::fill = eng::InterstitialAd::Fill::NoNetwork;
    root->ReceivedMsgFromServer = true;
    root->CurrentVersionIsOk = true;
    root->Ad_Initialized = true;
    root->reachedMenu = true;
    root->GoingToRace = true;
    root->RaceId = 1;
    if (root->PlayerProfile) root->PlayerProfile->ShouldShowAdAtNextRace = true;
    root->LoadTempScene();
    Settle(120);
    // The wait lasts 15 s: counted within it.
    std::printf("  %-28s %.2f\n", "loading, advert countdown", bench::AllocationsPerRealFrame(std::min(frames, 600)));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100, rounds = 5;
    std::vector<std::string> hidden;
    eng::render::WindowOptions window;
    window.vsync = false;
    window.audio = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--hide") && i + 1 < argc)
            hidden.push_back(argv[++i]);  // a menu object left out, to see what it costs
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &window.width, &window.height);
        else if (!std::strcmp(argv[i], "--audio"))
            window.audio = true;  // the sound device, mixer and clips on, as in the game
    }
    std::string error;
    if (!eng::render::Backend::Init(window, &error)) {
        std::fprintf(stderr, "bench_menu: %s\n", error.c_str());
        return 1;
    }
    content::EnableScenery(true);
    content::EnableSound(window.audio);
    flow::StartOptions options;
    options.deterministic = true;
    options.logToFile = false;
    options.dataDir = "/tmp/gruppetto-bench-menu";
    flow::StartGame(options);
    flow::CutServerLink();
    eng::Random::InitState(1);
    std::printf("%s, window %dx%d, %d rounds of %d frames each\n", eng::render::Backend::RendererName().c_str(),
                window.width, window.height, rounds, frames);

    // Rounds that alternate the two scenes, so that a machine busy with other work slows both alike;
    // the figures are the medians over the rounds.
    std::vector<Figures> loading, menu, player;
    for (int round = 0; round < rounds; ++round) {
        eng::SceneManager::LoadSceneImmediate("TempScene");
        loading.push_back(Measure(frames));
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        for (int i = 0; i < 60; ++i) eng::Engine::Frame(1.0 / 60.0);  // the main menu slid in
        for (eng::Transform* t : eng::FindObjectsOfType<eng::Transform>(true))
            if (std::find(hidden.begin(), hidden.end(), t->gameObject()->name) != hidden.end())
                t->gameObject()->SetActive(false);
        menu.push_back(Measure(frames));
        // The player's screen: the bike model and its camera over the scenery, under the panel.
        if (Menu* m = GameRoot::Instance()->GameMenu.get()) m->ShowMenuPlayer();
        for (int i = 0; i < 60; ++i) eng::Engine::Frame(1.0 / 60.0);
        player.push_back(Measure(frames));
    }
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r)
        ratios.push_back(std::max(menu[r].medianMs, player[r].medianMs) / std::max(1e-6, loading[r].medianMs));
    auto median = [](std::vector<Figures> v) {
        std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.medianMs < b.medianMs; });
        Figures mid = v[v.size() / 2];
        std::sort(v.begin(), v.end(), [](const Figures& a, const Figures& b) { return a.cpuMs < b.cpuMs; });
        mid.cpuMs = v[v.size() / 2].cpuMs;
        return mid;
    };
    std::sort(ratios.begin(), ratios.end());
    const Figures l = median(loading), m = median(menu), p = median(player);
    Print("loading scene", l);
    Print("main menu", m);
    Print("player screen", p);
    std::printf("ratio of medians %.2f / %.2f, median of the rounds' ratios (the slower menu frame) %.2f "
                "(goal <= 2.5); draw calls %d / %d (goal <= 20)\n",
                m.medianMs / std::max(1e-6, l.medianMs), p.medianMs / std::max(1e-6, l.medianMs),
                ratios[ratios.size() / 2], m.stats.drawCalls, p.stats.drawCalls);
    std::printf("cpu time ratios %.2f / %.2f\n", m.cpuMs / std::max(1e-6, l.cpuMs), p.cpuMs / std::max(1e-6, l.cpuMs));
    CountAllocations(frames);
    bench::PrintLoad();
    flow::StopGame();
    eng::render::Backend::Shutdown();
    return 0;
}
