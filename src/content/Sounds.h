// The race's sound clips, synthesised by code at start: nature ambience, breathing, pedalling,
// freewheeling and a gear shift. Deterministic (their own noise, not the game's random source).
#pragma once

#include <memory>

#include "platform/services/Audio.h"

namespace content {

// Whether race scenes get their clips. Off unless a program that plays sound turns it on: nothing
// else hears them, and synthesising them is most of a headless race scene's build. Without clips the
// sources still play and stop as silent stand-ins.
void EnableSound(bool on);
bool SoundEnabled();

// Each is built on first use and shared afterwards. Loops loop seamlessly.
std::shared_ptr<eng::AudioClip> NatureClip();     // 8 s loop: wind in the grass and birds
std::shared_ptr<eng::AudioClip> BreathingClip();  // 2.4 s loop: a heavy in-and-out breath
std::shared_ptr<eng::AudioClip> PedalingClip();   // 0.667 s loop: chain and cranks at 90 turns a minute
std::shared_ptr<eng::AudioClip> FreewheelClip();  // 1 s loop: the hub's ticking
std::shared_ptr<eng::AudioClip> GearsClip();      // 0.35 s: a derailleur's clunk

}  // namespace content
