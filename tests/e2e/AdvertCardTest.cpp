// The advert card in a real window (run under xvfb-run): with the menu reached, a race due and the
// alternation flag set, the loading scene shows the card; a scripted click on its close button closes
// it through the UI's hit-test, the race loads, and the design events are in analytics.jsonl.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/render/Backend.h"
#include "platform/render/InputScript.h"
#include "platform/services/Ads.h"
#include "progression/Profile.h"

using namespace eng;

namespace {

namespace fs = std::filesystem;

struct Png {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    bool Load(const std::string& path) {
        int n = 0;
        unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!data) return false;
        px.assign(data, data + static_cast<size_t>(w) * h * 3);
        stbi_image_free(data);
        return true;
    }
    // Share of the pixels of a rectangle (top-left origin) within `tol` of a colour.
    double Share(int x0, int y0, int x1, int y1, int r, int g, int b, int tol) const {
        int n = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all) {
                const unsigned char* c = &px[(static_cast<size_t>(y) * w + x) * 3];
                n += std::abs(c[0] - r) <= tol && std::abs(c[1] - g) <= tol && std::abs(c[2] - b) <= tol;
            }
        return all ? static_cast<double>(n) / all : 0.0;
    }
};

TEST(AdvertCard, ShownInTheLoadingSceneClosedByAClickOnItsButton) {
    char pattern[] = "/tmp/gruppetto-advert-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    render::WindowOptions w;
    w.vsync = false;
    std::string error;
    ASSERT_TRUE(render::Backend::Init(w, &error)) << error;
    Log::SetQuiet(true);
    flow::StartOptions o;
    o.dataDir = dir.string();
    o.settingsFile = (dir / "none.json").string();
    o.deterministic = true;
    o.logToFile = false;
    flow::StartGame(o);
    flow::CutServerLink();
    GameRoot* root = GameRoot::Instance();
    ASSERT_NE(root, nullptr);

    // Back from a race in the menu, the next race due with its advert, as quitRace leaves things.
    InterstitialAd::loadSeconds = 0.5f;
    InterstitialAd::showSeconds = 60.0f;  // only the click closes it
    root->ReceivedMsgFromServer = root->CurrentVersionIsOk = root->reachedMenu = true;
    root->Ad_Initialized = true;
    root->PlayerProfile->ShouldShowAdAtNextRace = true;
    root->RaceId = 1;
    root->GoingToRace = true;
    root->RequestBanner();
    root->LoadTempScene();

    const std::string shot = (dir / "advert.png").string();
    std::vector<render::ScriptStep> steps;
    ASSERT_TRUE(render::ParseInputScript("wait AdCard/B_Close 5\n"
                                         "screenshot " + shot + "\n"
                                         "click AdCard/B_Close\n"
                                         "wait-hidden AdCard 2\n"
                                         "wait-scene Scene2_512512 5\n",
                                         "advert.txt", steps, &error))
        << error;
    render::InputScript script;
    script.SetSteps(steps, "advert.txt");
    render::InputScript::State state = render::InputScript::State::Running;
    for (int f = 0; f < 60 * 20 && state == render::InputScript::State::Running; ++f) {
        render::Backend::PollEvents();
        Engine::Frame(1.0 / 60.0);
        render::Backend::Render();
        state = script.Update();
        render::Backend::Present();
    }
    EXPECT_EQ(state, render::InputScript::State::Finished) << script.failure();
    flow::StopGame();
    render::Backend::Shutdown();

    // The card covers the screen: the dark veil at the edges, the light card in the middle, the orange
    // banner with its white word near the top of the card, the round close button in the corner.
    Png p;
    ASSERT_TRUE(p.Load(shot));
    ASSERT_EQ(p.w, 540);
    ASSERT_EQ(p.h, 960);
    EXPECT_GT(p.Share(0, 300, 20, 660, 13, 15, 23, 12), 0.9);        // veil, left edge
    EXPECT_GT(p.Share(120, 690, 420, 720, 247, 242, 230, 12), 0.9);  // card
    EXPECT_GT(p.Share(60, 190, 480, 270, 237, 92, 46, 16), 0.4);     // banner
    EXPECT_GT(p.Share(60, 190, 480, 270, 255, 255, 255, 40), 0.05);  // its white lettering
    EXPECT_GT(p.Share(461, 48, 468, 62, 242, 242, 242, 14), 0.9);    // close button

    std::ifstream f(dir / "analytics.jsonl");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string events = ss.str();
    const size_t show = events.find("\"ShowAd\""), close = events.find("\"CloseAd\"");
    EXPECT_NE(show, std::string::npos) << events;
    EXPECT_NE(close, std::string::npos) << events;
    EXPECT_LT(show, close);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
}

}  // namespace
