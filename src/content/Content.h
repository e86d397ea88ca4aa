// Registers the game's scenes, templates and materials with the engine.
#pragma once

namespace content {

// Everything the game loads by name; called once at start-up (and by tests after an engine reset).
// Without `pictures` the code-drawn pictures are left out (a headless run that nothing sees).
void RegisterAll(bool pictures = true);

void RegisterLoadingScene();
void RegisterMenuScene();

}  // namespace content
