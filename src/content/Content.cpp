// The game's content registry: one call per kind of content.
#include "content/Content.h"

#include "content/Pictures.h"
#include "content/RaceScenes.h"
#include "platform/core/Engine.h"

namespace content {

void RegisterLoadingScene() {
    // The loading scene: its controller and texts come with the scene flow.
    eng::SceneManager::RegisterScene("TempScene", [] {});
}

void RegisterMenuScene() {
    eng::SceneManager::RegisterScene("MenuScene", [] {});
}

void RegisterAll() {
    RegisterPictures();
    RegisterLoadingScene();
    RegisterMenuScene();
    RegisterRaceContent();
}

}  // namespace content
