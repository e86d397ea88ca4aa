// Start-up: settings, data folder, log file, content, first scene, root object.
#include "flow/Startup.h"

#include "content/Content.h"
#include "flow/GameRoot.h"
#include "platform/services/Analytics.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "platform/ui/Input.h"
#include "platform/io/Log.h"

namespace flow {

// The resets come first so that a second start in the same process, as in tests, takes nothing
// over from the one before. The settings are loaded after their defaults, and what the options
// override is applied after that.
void StartGame(const StartOptions& o) {
    eng::Engine::Reset();
    eng::Input::Reset();
    eng::Analytics::Reset();
    eng::Ads::Reset();
    GameRoot::ResetStaticsForTests();
    eng::Settings::ResetToDefaults();
    eng::Settings::Load(o.settingsFile);
    eng::Ads::Configure(eng::Settings::Get());
    // Applied after Load, so the option wins over the settings file. The base address must end in
    // a slash because request paths are appended to it directly.
    if (!o.serverUrl.empty()) {
        std::string url = o.serverUrl;
        if (url.back() != '/') url += '/';
        eng::Settings::Get().serverBaseUrl = url;
    }
    eng::Application::SetPersistentDataPath(o.dataDir.empty() ? eng::Application::persistentDataPath()
                                                               : o.dataDir);
    // The log's path is built from the data folder, so the folder has to be set first.
    if (o.logToFile) eng::Log::OpenFile(eng::Application::persistentDataPath() + "/gruppetto.log");
    eng::Engine::SetDeterministic(o.deterministic);
    eng::Display::SetDrawn(o.drawn);
    content::RegisterAll(o.pictures);
    eng::SceneManager::LoadSceneImmediate("TempScene");
    // The loading scene's controller takes this path too: the lookup creates the root object.
    GameRoot::Instance();
}

// The log is closed last, so messages written while the objects are destroyed can still reach the
// file.
void StopGame() {
    eng::Engine::Shutdown();
    eng::Log::CloseFile();
}

}  // namespace flow
