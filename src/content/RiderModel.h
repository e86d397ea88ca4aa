// The low-poly rider on a bike: a skinned rider whose legs follow the pedals through the "pedal"
// clip, a bike frame painted in team colours, shared fork and wheels; and the five liveries.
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

// Builds the whole model under `root` (a template's root), which carries the BikeModel references and
// the animator: "Bike" with "Frame", "Front"/"Wheel_F", "Wheel_R" and the skinned "Crankset" (cranks,
// pedals, chainring); "Rider" with the skinned "Body" and the "Armature" (scaled by 100) holding
// DEF.Pelvis / DEF.Spine / DEF.Head_1 and the leg bones. Every rider object is named "Body..." or
// "DEF...", every bike object otherwise, so the menu can show the bike alone.
void BuildRiderAndBike(eng::GameObject& root, int team);

}  // namespace content
