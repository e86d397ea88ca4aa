// gruppetto: the game. A window (portrait, resizable) or headless; the loading scene, then the menu;
// its own game server when no address is set; a race started directly (a developer's shortcut); a
// screenshot of a race at a given race-clock time; scripted input for end-to-end runs.
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "EmbeddedServer.h"
#include "content/Scenery.h"
#include "content/Sounds.h"
#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "flow/Startup.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/render/Backend.h"
#include "platform/render/InputScript.h"
#include "race/Cyclists.h"
#include "server/KZRAPI.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "Usage: gruppetto [options]\n"
                 "  --headless            run without a window\n"
                 "  --frames N            stop after N frames (60 a second)\n"
                 "  --input-script FILE   play the steps of FILE as pointer and key input (docs/input-script.md)\n"
                 "  --time-scale K        run the game's clock K times faster than real time\n"
                 "  --data-dir DIR        data folder (default: $XDG_DATA_HOME/gruppetto)\n"
                 "  --server URL          game server base address for this run (default: the setting, else\n"
                 "                        a game server inside the game)\n"
                 "  --settings FILE       settings file (default: $XDG_CONFIG_HOME/gruppetto/settings.json)\n"
                 "  --race ID             start straight into race ID (1..7); the program exits at its end\n"
                 "  --difficulty D        0 rookie, 1 semi-pro, 2 pro (default 0)\n"
                 "  --screenshot FILE     write a PNG of the window at race-clock time --at, then exit\n"
                 "  --at SECONDS          race-clock time of the screenshot (default 20)\n"
                 "  --player-effort E     with --screenshot: hold the player's effort at E (0..10), steering 0\n"
                 "  --seed S              seed of the game's random source\n"
                 "  --size WxH            window size in pixels (default 540x960)\n"
                 "  --fullscreen          fill the screen\n"
                 "  --help, --version\n");
}

bool ParseCount(const char* s, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 10);
    return errno == 0 && end && *end == '\0' && end != s && out >= 0;
}

bool ParseSeconds(const char* s, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s, &end);
    return errno == 0 && end && *end == '\0' && end != s && out >= 0 && out < 1e6;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "gruppetto: %s\n", message.c_str());
    std::exit(2);
}

// The race's result once the player has crossed the line, as one line on stdout.
void PrintResult(const GameRoot& root) {
    std::printf("race %d difficulty %d: place %d/%d time %s (%d)\n", root.RaceId, root.RaceDifficulty,
                root.RaceResultPos, root.RaceResultTpos, root.RaceResultTime.c_str(), root.RaceResultTimeInt);
    std::fflush(stdout);
}

// The developer's direct start: no server link, the seeded random source, then the race's load.
void StartRace(long raceId, long difficulty, long seed) {
    flow::CutServerLink();
    if (seed >= 0) eng::Random::InitState(static_cast<uint64_t>(seed));
    if (!flow::StartDirectRace(static_cast<int>(raceId), static_cast<int>(difficulty)))
        Fail("race not in the catalogue");
}

}  // namespace

int main(int argc, char** argv) {
    flow::StartOptions options;
    bool headless = false, fullscreen = false;
    long frames = -1, raceId = 0, difficulty = 0, seed = -1;
    std::string screenshot, scriptPath;
    double at = 20.0, timeScale = 1.0;
    double playerEffort = -1.0;  // below 0: the screenshot's player rides as the simulator rides it
    int width = 540, height = 960;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) Fail(std::string(name) + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("gruppetto %s\n", eng::Application::version());
            return 0;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--frames") {
            if (!ParseCount(value("--frames"), frames)) Fail("--frames needs a whole number");
        } else if (a == "--input-script") {
            scriptPath = value("--input-script");
        } else if (a == "--time-scale") {
            if (!ParseSeconds(value("--time-scale"), timeScale) || timeScale < 0.01 || timeScale > 1000)
                Fail("--time-scale needs a factor from 0.01 to 1000");
        } else if (a == "--data-dir") {
            options.dataDir = value("--data-dir");
        } else if (a == "--server") {
            options.serverUrl = value("--server");
            if (options.serverUrl.empty()) Fail("--server needs an address");
        } else if (a == "--settings") {
            options.settingsFile = value("--settings");
        } else if (a == "--race") {
            if (!ParseCount(value("--race"), raceId) || raceId < 1 || raceId > 7)
                Fail("--race needs a race id from 1 to 7");
        } else if (a == "--difficulty") {
            if (!ParseCount(value("--difficulty"), difficulty) || difficulty > 2)
                Fail("--difficulty needs 0, 1 or 2");
        } else if (a == "--screenshot") {
            screenshot = value("--screenshot");
        } else if (a == "--at") {
            if (!ParseSeconds(value("--at"), at)) Fail("--at needs a number of seconds");
        } else if (a == "--player-effort") {
            if (!ParseSeconds(value("--player-effort"), playerEffort) || playerEffort > 10.0)
                Fail("--player-effort needs a number from 0 to 10");
        } else if (a == "--seed") {
            if (!ParseCount(value("--seed"), seed)) Fail("--seed needs a whole number");
        } else if (a == "--size") {
            if (std::sscanf(value("--size"), "%dx%d", &width, &height) != 2 || width < 64 || height < 64 ||
                width > 8192 || height > 8192)
                Fail("--size needs WIDTHxHEIGHT");
        } else if (a == "--fullscreen") {
            fullscreen = true;
        } else {
            std::fprintf(stderr, "gruppetto: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    {
        std::error_code ec;
        if (!options.dataDir.empty() && std::filesystem::exists(options.dataDir, ec) &&
            !std::filesystem::is_directory(options.dataDir, ec))
            Fail("--data-dir " + options.dataDir + " is not a folder");
        if (!options.settingsFile.empty() && !std::filesystem::is_regular_file(options.settingsFile, ec))
            Fail("--settings " + options.settingsFile + ": no such file");
    }
    if (!screenshot.empty() && raceId == 0) Fail("--screenshot needs --race");
    if (playerEffort >= 0.0 && screenshot.empty()) Fail("--player-effort needs --screenshot");
    if (headless && !screenshot.empty()) Fail("--screenshot needs the window: drop --headless");
    // Without a script nobody would ride the player's rider, so the race would never end: headless
    // races are gruppetto-sim's.
    if (headless && raceId && scriptPath.empty())
        Fail("--race with --headless needs --input-script; run headless races with gruppetto-sim");

    std::unique_ptr<eng::render::InputScript> script;
    if (!scriptPath.empty()) {
        script = std::make_unique<eng::render::InputScript>();
        std::string error;
        if (!script->Load(scriptPath, &error)) Fail("input script " + error);
        script->SetTimeScale(timeScale);
        script->SetBusyProbe([] {
            GameRoot* r = GameRoot::Instance();
            KZRAPI* api = r ? r->KzrApi.get() : nullptr;
            return api && (api->WaitingRequest || !api->wReqs.empty());
        });
    }

    // No address set: the game runs its own server, its data next to the game's.
    EmbeddedServer server;
    if (!raceId && options.serverUrl.empty()) {
        eng::Settings::ResetToDefaults();
        eng::Settings::Load(options.settingsFile);
        if (eng::Settings::Get().serverBaseUrl.empty()) {
            const std::string dataDir =
                options.dataDir.empty() ? eng::Application::persistentDataPath() : options.dataDir;
            std::string error;
            options.serverUrl = server.Start(dataDir, eng::Settings::Get().mailSender, &error);
            if (options.serverUrl.empty()) {
                std::fprintf(stderr, "gruppetto: the game server could not start: %s\n", error.c_str());
                return 1;
            }
        }
    }

    const double frameTime = 1.0 / 60.0;
    // A scripted headless run goes as fast as the machine allows; everything else keeps 60 frames a
    // second of real time (times the time scale).
    const bool paced = !(headless && script);
    const bool useBackend = !headless || script;
    if (useBackend) {
        eng::render::WindowOptions window;
        window.width = width;
        window.height = height;
        window.fullscreen = fullscreen;
        window.vsync = screenshot.empty();
        window.headless = headless;
        std::string error;
        if (!eng::render::Backend::Init(window, &error)) {
            std::fprintf(stderr, "gruppetto: no window: %s\n", error.c_str());
            return 1;
        }
    }
    if (!headless) content::EnableScenery(true);
    // The clips are synthesised only where they can be heard.
    if (!headless) content::EnableSound(true);
    // A screenshot is of a seeded, deterministic run with the player driven as the simulator drives it;
    // an unpaced run takes its real time from the game's clock.
    options.deterministic = !screenshot.empty() || !paced;
    if (!screenshot.empty()) options.logToFile = false;
    flow::StartGame(options);
    eng::Time::SetRealtimeScale(timeScale);
    GameRoot* root = GameRoot::Instance();
    if (raceId) StartRace(raceId, difficulty, seed);

    int rc = 0;
    bool raceSeen = false, resultShown = false, scriptDone = false, windowClosed = false;
    eng::Ref<RaceRoot> resultPrintedFor;  // the race scene whose result line is out
    auto last = std::chrono::steady_clock::now();
    auto next = last;
    for (long f = 0; frames < 0 || f < frames;) {
        if (useBackend && !eng::render::Backend::PollEvents()) {
            windowClosed = true;
            break;
        }
        double gameDt = frameTime;
        if (paced && screenshot.empty()) {
            auto now = std::chrono::steady_clock::now();
            double wall = headless ? frameTime : std::min(0.1, std::chrono::duration<double>(now - last).count());
            last = now;
            gameDt = wall * timeScale;
        }
        // Several frames per real frame when the clock runs faster; the press of this real frame is
        // seen by the first of them only.
        const int n = std::max(1, static_cast<int>(std::ceil(gameDt / frameTime - 1e-6)));
        for (int k = 0; k < n && (frames < 0 || f < frames); ++k, ++f) {
            if (k > 0) eng::Input::BeginFrame();
            eng::Engine::Frame(gameDt / n);
            // The result line on every route into a race, direct or from the menu: once per race scene,
            // when the player crosses the line (the race's difficulty is still set then; leaving the race
            // resets it). Looked at every frame: a fast clock can run the finish and the way out of the
            // race within one real frame.
            if (root && root->RaceRoot && root->RaceRoot->canEnd &&
                resultPrintedFor.get() != root->RaceRoot.get()) {
                resultPrintedFor = root->RaceRoot.get();
                PrintResult(*root);
            }
        }
        if (useBackend) eng::render::Backend::Advance(static_cast<float>(gameDt));
        if (eng::Engine::QuitRequested()) break;
        if (raceId && root) {
            if (root->Cyclists && !screenshot.empty()) root->Cyclists->playerAutopilot = playerEffort < 0.0;
            if (playerEffort >= 0.0 && root->P_S_Speed && root->P_S_Turn) {
                root->P_S_Speed->SetValueWithoutNotify(static_cast<float>(playerEffort));
                root->P_S_Turn->SetValueWithoutNotify(0.0f);
            }
            raceSeen |= root->RaceStarted;
            if (!screenshot.empty() && root->RaceStarted && root->raceTimer >= at) {
                eng::render::Backend::Render();
                if (!eng::render::Backend::Screenshot(screenshot)) rc = 1;
                break;
            }
            // The race is left through the loading scene once the player has finished.
            if (raceSeen && !resultShown && !root->RaceStarted && root->RaceResultPos > 0) {
                resultShown = true;
                if (!screenshot.empty()) {
                    std::fprintf(stderr, "gruppetto: the race ended before %.2f s\n", at);
                    rc = 1;
                }
                if (!script) break;
            }
        }
        if (useBackend && screenshot.empty()) {
            eng::render::Backend::Render();
            if (script) {
                auto state = script->Update();
                if (state == eng::render::InputScript::State::Failed) {
                    std::fprintf(stderr, "gruppetto: input script %s\n", script->failure().c_str());
                    rc = 1;
                    break;
                }
                if (state == eng::render::InputScript::State::Finished) {
                    scriptDone = true;
                    break;
                }
            }
            eng::render::Backend::Present();
        }
        if (headless && paced) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(frameTime));
            std::this_thread::sleep_until(next);
        }
    }
    // A scripted run cut short from outside did not do what the script asks: not a success. (SDL turns
    // SIGINT and SIGTERM into a window close.)
    if (script && rc == 0 && !scriptDone && !eng::Engine::QuitRequested() && (windowClosed || frames >= 0)) {
        std::fprintf(stderr, "gruppetto: input script %s: %s before its end\n", scriptPath.c_str(),
                     windowClosed ? "the window was closed (or the game was told to stop)" : "stopped by --frames");
        rc = 1;
    }
    flow::StopGame();
    if (useBackend) eng::render::Backend::Shutdown();
    server.Stop();
    return rc;
}
