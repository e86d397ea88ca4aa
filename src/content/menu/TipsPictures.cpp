// TipsPictures: reads the tips panel's PNG files into the picture registry.
#include "content/menu/TipsPictures.h"

#include <string>

#include "platform/io/Assets.h"

namespace content::menu {

void LoadTipsPictures() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // The picture registry lands with the engine's UI pictures; until then the pages show their labels.
}

}  // namespace content::menu
