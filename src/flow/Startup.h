// Game start-up shared by the programs and the tests.
#pragma once

#include <string>

namespace flow {

struct StartOptions {
    std::string dataDir;      // empty: the user's data folder
    std::string serverUrl;    // empty: the settings' server base address
    std::string settingsFile; // empty: the default settings path
    bool deterministic = false;
    bool logToFile = true;
    // The code-drawn pictures of the menu and HUD; a headless race, which nothing sees, leaves them out.
    bool pictures = true;
    // False where nothing will draw the frames: look-only work (chase camera, fading, HUD labels) is skipped.
    bool drawn = true;
};

// Resets the engine, reads the settings, registers the content, loads the first scene and looks
// up the root object (which creates and initialises it).
void StartGame(const StartOptions& options);

// Application quit: quit notifications, then every object destroyed.
void StopGame();

}  // namespace flow
