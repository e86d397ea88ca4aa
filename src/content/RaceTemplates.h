// The resources a race loads by path: the five rider-and-bike templates, the player's marker, the
// finish barrier, the course profile's marker and the profile's material; and their geometry.
#pragma once

#include <array>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

namespace content {

inline constexpr int kTeamCount = 5;
inline constexpr std::array<std::string_view, kTeamCount> kRiderTemplatePaths{
    "Baked/LP_Bike_Team1", "Baked/LP_Bike_Team2", "Baked/LP_Bike_Team3", "Baked/LP_Bike_Team4",
    "Baked/LP_Bike_Team5"};
inline constexpr std::string_view kPlayerMarkerTemplate = "PlayerMarkerArrow";
inline constexpr std::string_view kArrivalBarrierTemplate = "ArrivalBarriere";
inline constexpr std::string_view kProfileMarkerTemplate = "RaceProfilePosition";
inline constexpr std::string_view kProfileMaterial = "UIProfile";
inline constexpr std::string_view kProfilePanelMaterial = "UIProfilePanel";
inline constexpr std::string_view kProfileFillMaterial = "UIProfileFill";

// The head bone's name; the peloton finds it by its first eight characters, "DEF.Head".
inline constexpr std::string_view kHeadBoneName = "DEF.Head_1";
// The armature is authored in centimetres: bones below it are scaled up by this factor, which is why
// the player's marker is placed in thousandths of a unit under the head bone.
inline constexpr float kArmatureScale = 100.0f;

void RegisterRaceTemplates();

// [SECTION] Geometry
// The looks of the templates; the hierarchy and names above stay as the race needs them.

void AddPlayerMarkerGeometry(eng::GameObject& root);
void AddArrivalBarrierGeometry(eng::GameObject& root);
void AddProfileMarkerGeometry(eng::GameObject& root);
void AddFinishLineGeometry(eng::GameObject& root);

inline constexpr eng::Color32 kProfileMarkerColour{255, 60, 40, 255};

// Appends an axis-aligned box (24 vertices, outward normals, one colour) to `mesh`'s first submesh.
void AppendBox(eng::Mesh& mesh, eng::Vec3 center, eng::Vec3 size, eng::Color32 color);
}  // namespace content
