// Registers the game's scenes, templates and materials with the engine.
#pragma once

namespace content {

// Everything the game loads by name; called once at start-up (and by tests after an engine reset).
void RegisterAll();

void RegisterLoadingScene();
void RegisterMenuScene();

}  // namespace content
