// AudioScript: the race's sounds (nature, breathing, gears, pedalling, freewheel), driven by the
// simulation step for the player's rider. Every start leaves a playing source alone, so the step may
// ask for the same sound at every step.
#pragma once

#include "platform/services/Audio.h"
#include "platform/core/Object.h"

class AudioScript : public eng::Component {
public:
    eng::Ref<eng::AudioSource> Nature;
    eng::Ref<eng::AudioSource> Breathing;
    eng::Ref<eng::AudioSource> Gears;
    eng::Ref<eng::AudioSource> Pedaling;
    eng::Ref<eng::AudioSource> Freewheel;

    void PlayNature();
    void PlayGears();
    // Pedalling and freewheeling never sound together: each stops the other.
    void PlayPedaling();
    void PlayFreewheel();
    void PlayBreathing();
    void SetBreathingVolume(float vol);  // 0..1
    void StopBreathing();

    // Registers in GameRoot.Audio and starts the ambient sound.
    void Start() override;
};
