// Mixes the scene's audio sources to the SDL audio device. The main thread hands over what plays
// once a frame; the device's thread only reads that copy.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/services/Audio.h"

namespace eng::render {

class AudioMixer {
public:
    // Opens the default device (or the driver SDL_AUDIODRIVER names); false leaves the game silent.
    bool Open();
    void Close();
    bool open() const { return device_ != 0; }

    // Main thread, once a frame: moves every playing source on by dt (non-looping ones stop at their
    // end) and hands the mixer the voices to play.
    void Update(float dt);

    // Mixes `frames` stereo frames into `out` from the current voices (the device callback; tests).
    void Mix(float* out, int frames);
    int sampleRate() const { return rate_; }
    void SetSampleRateForTests(int rate) { rate_ = rate; }

private:
    struct Voice {
        std::shared_ptr<AudioClip> clip;
        double position = 0;        // samples into the clip
        double sourcePosition = 0;  // the source's position when last handed over
        float volume = 1, pitch = 1;
        bool loop = false;
        bool alive = true;
    };
    static void Callback(void* self, unsigned char* stream, int len);

    unsigned device_ = 0;
    int rate_ = 44100;
    std::vector<AudioSource*> sources_;  // the active sources of the last Update
    std::mutex mutex_;
    std::unordered_map<int, Voice> voices_;  // by source instance id
};

}  // namespace eng::render
