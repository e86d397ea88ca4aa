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

// Builds the whole model under `root` (a template's root): "Bike" with "Frame", "Front"/"Wheel_F"
// and "Wheel_R"; "Rider" with its animator, the skinned "Body" and the "Armature" (scaled by 100)
// holding DEF.Pelvis / DEF.Spine / DEF.Head_1 and the leg and crank bones; the BikeModel references.
void BuildRiderAndBike(eng::GameObject& root, int team);

}  // namespace content
