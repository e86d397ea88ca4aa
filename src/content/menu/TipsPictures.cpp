// TipsPictures: reads the tips panel's PNG files into the picture registry.
#include "content/menu/TipsPictures.h"

#include <string>
#include <utility>

#include "platform/io/Assets.h"
#include "platform/ui/Pictures.h"

namespace content::menu {

void LoadTipsPictures() {
    const std::pair<std::string_view, const char*> files[] = {
        {kTipsRacePicture, "tips/race.png"},
        {kTipsEnergyPicture, "tips/energy.png"},
        {kTipsEffortRedPicture, "tips/effort_red.png"},
        {kTipsEffortNormalPicture, "tips/effort_normal.png"},
        {kTipsWindPicture, "tips/wind.png"},
    };
    // Each menu scene asks; a picture already registered (or cleared with the registry) is read once.
    for (const auto& [name, file] : files)
        if (!eng::Pictures::Find(name)) eng::Pictures::LoadPng(std::string(name), eng::AssetPath(file));
}

}  // namespace content::menu
