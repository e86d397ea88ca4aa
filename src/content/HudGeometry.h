// Where the race HUD's elements sit on the race screen, worked out from the HUD table: the tips panel
// points its labels at them, and the tips pictures' close-ups are cut around them.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/MathUtil.h"

namespace content {

// An element's rectangle in reference pixels of the 1080 x 1920 race canvas, y up from the lower-left
// corner; nothing when the HUD table has no element of that name. A slider part counts as its slider.
struct ScreenRect {
    eng::Vec2 min, max;
    eng::Vec2 centre() const { return (min + max) * 0.5f; }
    eng::Vec2 size() const { return max - min; }
};
std::optional<ScreenRect> RaceHudRect(std::string_view name);

inline constexpr eng::Vec2 kRaceCanvasSize{1080.0f, 1920.0f};

}  // namespace content
