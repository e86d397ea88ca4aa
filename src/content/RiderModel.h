// The low-poly rider on a bike: one skinned mesh whose rider's legs follow the pedals through the
// "pedal" clip and whose bike turns its cranks with them, painted per object in its team's livery;
// and the five liveries.
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Render.h"

namespace content {

struct Livery {
    eng::Color jersey, shorts, skin;       // the rider's three painted colours
    eng::Color frame, dark, metal, decal;  // the bike frame's
};
inline constexpr int kLiveryCount = 5;
// Team 1..5 (out of range clamps).
const Livery& TeamLivery(int team);

// The clip the riders' animators name; registered once at start-up.
inline constexpr const char* kPedalClip = "pedal";
void RegisterPedalClip();

// Builds the whole model under `root` (a template's root), which carries the BikeModel references, the
// animator and a level-of-detail group: "Bike" with "Frame", "Front"/"Wheel_F", "Wheel_R" and
// "Crankset"; "Rider" with "Body" and the "Armature" (scaled by 100) holding DEF.Pelvis / DEF.Spine /
// DEF.Head_1 and the leg bones; "LOD0".."LOD3", each a skinned renderer of the whole model at one level
// of detail in the team's swatches. The objects are the mesh's bones: every rider object is named
// "Body..." or "DEF...", every bike object otherwise, so switching the rider's off shows the bike alone.
// Headless (nothing drawn), the root's components and DEF.Head_1 right under the root only.
void BuildRiderAndBike(eng::GameObject& root, int team);

}  // namespace content
