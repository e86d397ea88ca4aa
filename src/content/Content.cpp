// The game's content registry: one call per kind of content.
#include "content/Content.h"

#include "content/LoadingScene.h"
#include "content/Pictures.h"
#include "content/RaceScenes.h"
#include "content/Roads.h"
#include "content/menu/MenuTable.h"
#include "platform/core/Engine.h"

namespace content {

// Gives the engine scene names paired with builder functions, which are passed here and not
// called, and gathers these and the other content registrations into one call that takes pictures
// first, if wanted.
void RegisterLoadingScene() {
    eng::SceneManager::RegisterScene("TempScene", BuildLoadingScene);
}

void RegisterMenuScene() {
    eng::SceneManager::RegisterScene("MenuScene", menu::BuildMenuScene);
}

void RegisterAll(bool pictures) {
    if (pictures) RegisterPictures();
    RegisterLoadingScene();
    RegisterMenuScene();
    RegisterRaceContent();
    RegisterBakedCourses();
}

}  // namespace content
