// HudGeometry: the race HUD's rectangles from its layout table.
#include "content/HudGeometry.h"

#include "content/RaceScenes.h"

namespace content {

std::optional<ScreenRect> RaceHudRect(std::string_view name) {
    // Guards against a table whose parents loop.
    for (int depth = 0; depth < 16; ++depth) {
        const HudElement* found = nullptr;
        for (const HudElement& e : RaceHudLayout())
            if (e.name == name) found = &e;
        if (!found) return std::nullopt;
        const std::string_view parent = found->parent.substr(0, found->parent.find('/'));
        // Sliders' parts (the handle's looks) are placed by the slider at run time: use the slider.
        if (found->parent.find('/') != std::string_view::npos) {
            name = parent;
            continue;
        }
        ScreenRect p{{0.0f, 0.0f}, kRaceCanvasSize};
        if (!parent.empty()) {
            auto pr = RaceHudRect(parent);
            if (!pr) return std::nullopt;
            p = *pr;
        }
        const eng::Vec2 size = p.size();
        const eng::Vec2 a0 = p.min + found->anchorMin * size, a1 = p.min + found->anchorMax * size;
        // Pivot in the middle: the position is the centre's offset from the anchors' middle.
        const eng::Vec2 centre = (a0 + a1) * 0.5f + found->position;
        const eng::Vec2 extent = (a1 - a0) + found->size;
        return ScreenRect{centre - extent * 0.5f, centre + extent * 0.5f};
    }
    return std::nullopt;
}

}  // namespace content
