// The race's sound controller.
#include "presentation/AudioScript.h"

#include "flow/GameRoot.h"

namespace {

// Each play or stop request passes through two guards that ignore an unset source and act only
// when its playing state would change, so a sound already running is not restarted from its
// beginning. Start makes this component reachable through GameRoot.
void StartUnlessPlaying(eng::AudioSource* s) {
    if (s && !s->isPlaying()) s->Play();
}

void StopIfPlaying(eng::AudioSource* s) {
    if (s && s->isPlaying()) s->Stop();
}

}  // namespace

void AudioScript::PlayNature() {
    StartUnlessPlaying(Nature);
}

void AudioScript::PlayGears() {
    StartUnlessPlaying(Gears);
}

void AudioScript::PlayPedaling() {
    StopIfPlaying(Freewheel);
    StartUnlessPlaying(Pedaling);
}

void AudioScript::PlayFreewheel() {
    StopIfPlaying(Pedaling);
    StartUnlessPlaying(Freewheel);
}

void AudioScript::PlayBreathing() {
    StartUnlessPlaying(Breathing);
}

void AudioScript::SetBreathingVolume(float vol) {
    // The value is passed on unclamped, so keeping it in range is up to the caller.
    if (Breathing) Breathing->volume = vol;
}

void AudioScript::StopBreathing() {
    StopIfPlaying(Breathing);
}

void AudioScript::Start() {
    if (GameRoot* root = GameRoot::Instance()) root->Audio = this;
    PlayNature();
}
