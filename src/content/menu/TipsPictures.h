// The tips panel's pictures: close-ups of the race screen made from the real renderer by
// scripts/tips-pictures and shipped as PNG files in assets/tips/.
#pragma once

#include <string_view>

namespace content::menu {

inline constexpr std::string_view kTipsRacePicture = "tips_race";            // the whole race screen
inline constexpr std::string_view kTipsEnergyPicture = "tips_energy";        // the energy bar
inline constexpr std::string_view kTipsEffortRedPicture = "tips_effort_red";  // handle with its red circle
inline constexpr std::string_view kTipsEffortNormalPicture = "tips_effort_normal";
inline constexpr std::string_view kTipsWindPicture = "tips_wind";  // the wind dial

// Registers the pictures not yet registered; a missing file is logged and its picture left blank.
void LoadTipsPictures();

}  // namespace content::menu
