// gruppetto: the game. Headless for now: runs the main loop for a number of frames.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "flow/Startup.h"
#include "platform/Application.h"
#include "platform/Engine.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "Usage: gruppetto [options]\n"
                 "  --headless            run without a window\n"
                 "  --frames N            stop after N frames (60 a second)\n"
                 "  --data-dir DIR        data folder (default: $XDG_DATA_HOME/gruppetto)\n"
                 "  --server URL          game server base address for this run\n"
                 "  --settings FILE       settings file (default: $XDG_CONFIG_HOME/gruppetto/settings.json)\n"
                 "  --help, --version\n");
}

bool ParseCount(const char* s, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 10);
    return errno == 0 && end && *end == '\0' && end != s && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    flow::StartOptions options;
    bool headless = false;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "gruppetto: %s needs a value\n", name);
                std::exit(2);
            }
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
            if (!ParseCount(value("--frames"), frames)) {
                std::fprintf(stderr, "gruppetto: --frames needs a whole number\n");
                return 2;
            }
        } else if (a == "--data-dir") {
            options.dataDir = value("--data-dir");
        } else if (a == "--server") {
            options.serverUrl = value("--server");
        } else if (a == "--settings") {
            options.settingsFile = value("--settings");
        } else {
            std::fprintf(stderr, "gruppetto: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (!headless) {
        std::fprintf(stderr, "gruppetto: this build has no window yet; run with --headless\n");
        return 2;
    }

    flow::StartGame(options);
    const double frameTime = 1.0 / 60.0;
    auto next = std::chrono::steady_clock::now();
    for (long f = 0; frames < 0 || f < frames; ++f) {
        eng::Engine::Frame(frameTime);
        if (eng::Engine::QuitRequested()) break;
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frameTime));
        std::this_thread::sleep_until(next);
    }
    flow::StopGame();
    return 0;
}
