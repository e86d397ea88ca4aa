// The game's frame allocates nothing once a screen has settled: the loading scene waiting for the
// server and counting down an advert, the main menu and each of its panels, and a running race, each
// run through the window loop's calls with the headless backend (the UI laid out every frame), or
// built with GRUPPETTO_WINDOWED in a window with the scenery, drawn as the game draws it. A program
// of its own, for its counting operator new.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <new>
#include <string>

#include "content/Scenery.h"
#include "flow/DirectRace.h"
#include "flow/LoadTemp.h"
#include "menu/Menu.h"
#include "platform/core/Random.h"
#include "platform/render/Backend.h"
#include "platform/services/Ads.h"
#include "progression/Profile.h"
#include "race/Cyclists.h"
#include "support/HeadlessGame.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_driverAllocations{0};
thread_local bool t_classifying = false;

// Whether the allocation comes from inside the GL driver: Mesa's software rasteriser compiles a
// shader variant the first time a draw state turns up, at moments of its own choosing, and those
// allocations are the driver's, not the game's. Told by the objects on the call stack.
bool FromDriver() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname &&
            (std::strstr(info.dli_fname, "_dri.so") || std::strstr(info.dli_fname, "libLLVM") ||
             std::strstr(info.dli_fname, "libgallium")))
            return true;
    }
    return false;
}

void* Allocate(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed) && !t_classifying) {
        t_classifying = true;
        (FromDriver() ? g_driverAllocations : g_allocations).fetch_add(1, std::memory_order_relaxed);
        t_classifying = false;
    }
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
// The replaced new takes its memory from malloc, so free is the matching release (a delete here would
// recurse). Inlined into callers, GCC cannot see that pairing and warns; the pairing is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

#ifndef GRUPPETTO_WINDOWED
#define GRUPPETTO_WINDOWED 0
#endif
constexpr bool kWindowed = GRUPPETTO_WINDOWED;
constexpr int kSettleFrames = 120;  // 2 s: slides done, first texts, glyphs, uploads and shaders in
constexpr int kCountedFrames = kWindowed ? 60 : 120;

class SteadyFrameAllocationsTest : public HeadlessGameTest {
protected:
    void SetUp() override {
        eng::render::WindowOptions w;
        w.headless = !kWindowed;
        w.vsync = false;
        w.audio = false;
        std::string error;
        ASSERT_TRUE(eng::render::Backend::Init(w, &error)) << error;
        void* warm[2];
        backtrace(warm, 2);  // loads the unwinder now, not inside a counted allocation
        content::EnableScenery(kWindowed);
        HeadlessGameTest::SetUp();
    }
    void TearDown() override {
        HeadlessGameTest::TearDown();
        content::EnableScenery(false);
        eng::render::Backend::Shutdown();
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            eng::render::Backend::PollEvents();
            eng::Engine::Frame(1.0 / 60.0);
            eng::render::Backend::Advance(1.0f / 60.0f);
            eng::render::Backend::Render();
            eng::render::Backend::Present();
        }
    }
    // The game's allocations over the counted frames, after the settling ones (the driver's are
    // left out and told on the side).
    static long SettledAllocations() {
        Frames(kSettleFrames);
        g_allocations = 0;
        g_driverAllocations = 0;
        g_counting = true;
        Frames(kCountedFrames);
        g_counting = false;
        if (g_driverAllocations > 0) std::printf("(%ld allocations inside the GL driver)\n", g_driverAllocations.load());
        return g_allocations.load();
    }
    std::string Shown() {
        auto* lt = eng::FindObjectOfType<LoadTemp>();
        return lt && lt->T_loading ? lt->T_loading->text : "<no loading scene>";
    }
};

TEST_F(SteadyFrameAllocationsTest, LoadingSceneAndEveryMenuScreen) {
    eng::SceneManager::LoadSceneImmediate("TempScene");
    EXPECT_EQ(SettledAllocations(), 0) << "loading, waiting for the server";
    EXPECT_EQ(Shown(), root_->TL->getTextFor(TextLN_Index::WAITING_FOR_SERVER));

    using Show = void (Menu::*)();
    const struct {
        const char* name;
        Show show;
    } screens[] = {{"main menu", nullptr},
                   {"player", &Menu::ShowMenuPlayer},
                   {"bike", &Menu::ShowMenuBike},
                   {"races", &Menu::ShowMenuRaces},
                   {"result", &Menu::ShowResult},
                   {"championship", &Menu::ShowMenuChampionship},
                   {"account", &Menu::ShowMenuAccount},
                   {"tips", &Menu::ShowTips}};
    for (const auto& screen : screens) {
        eng::SceneManager::LoadSceneImmediate("MenuScene");
        Frames(30);
        Menu* menu = root_->GameMenu.get();
        ASSERT_NE(menu, nullptr);
        if (screen.show) (menu->*screen.show)();
        EXPECT_EQ(SettledAllocations(), 0) << screen.name;
    }

    // On the way to a race with an advert due that never loads: the countdown changes every second.
    eng::InterstitialAd::fill = eng::InterstitialAd::Fill::NoNetwork;
    root_->ReceivedMsgFromServer = root_->CurrentVersionIsOk = root_->reachedMenu = true;
    root_->Ad_Initialized = true;
    root_->GoingToRace = true;
    root_->RaceId = 1;
    root_->PlayerProfile->ShouldShowAdAtNextRace = true;
    root_->LoadTempScene();
    EXPECT_EQ(SettledAllocations(), 0) << "loading, advert countdown";
    const std::string shown = Shown();
    EXPECT_EQ(shown.rfind(root_->TL->getTextFor(TextLN_Index::BlockedAd) + "\n[", 0), 0u) << shown;
}

TEST_F(SteadyFrameAllocationsTest, RunningRace) {
    eng::Random::InitState(7);
    ASSERT_TRUE(flow::StartDirectRace(1, 0));
    // Ridden to 1 s of race clock undrawn, the player driven as the simulator drives it.
    for (int f = 0; f < 60 * 60 && !(root_->RaceStarted && root_->raceTimer > 1.0f); ++f) {
        eng::Engine::Frame(1.0 / 60.0);
        eng::render::Backend::Advance(1.0f / 60.0f);
        if (root_->Cyclists) root_->Cyclists->playerAutopilot = true;
    }
    ASSERT_TRUE(root_->RaceStarted);
    EXPECT_EQ(SettledAllocations(), 0);
    EXPECT_FALSE(root_->Cyclists->C.empty());
}

}  // namespace
