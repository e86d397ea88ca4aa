// Audio sources and clips. Headless the sources only keep their state; the SDL backend mixes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace eng {

// Mono samples in [-1, 1].
struct AudioClip {
    std::string name;
    int frequency = 44100;
    std::vector<float> samples;
    float length() const { return frequency > 0 ? static_cast<float>(samples.size()) / frequency : 0.0f; }
};

class AudioSource final : public Component {
public:
    AudioSource() { receivesCallbacks_ = false; }
    std::shared_ptr<AudioClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;

    void Play();
    void Stop();
    void Pause() { paused_ = true; }
    void UnPause() { paused_ = false; }
    bool isPlaying() const;
    // Read position in samples, advanced by the mixer (or by Advance headless).
    double position = 0.0;
    // Moves the read position as if `seconds` had been heard; used by the mixer and headless.
    void Advance(double seconds);
    bool paused() const { return paused_; }

    void Awake() override;

private:
    bool playing_ = false;
    bool paused_ = false;
    int KindIndex() const override { return static_cast<int>(ComponentKind::AudioSource); }
};

// The mixer the backend installs; headless there is none and sources advance by game time.
class AudioOutput {
public:
    static inline bool deviceOpen = false;
};

}  // namespace eng
