// Audio source state; playback is the backend's.
#include "platform/services/Audio.h"

namespace eng {

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    playing_ = true;
    paused_ = false;
    position = 0.0;
}

void AudioSource::Stop() {
    playing_ = false;
    position = 0.0;
}

// A clip-less source "plays" until stopped, as a silent stand-in.
bool AudioSource::isPlaying() const { return playing_; }

void AudioSource::Advance(double seconds) {
    if (!playing_ || paused_ || !clip || clip->samples.empty()) return;
    position += seconds * clip->frequency * pitch;
    double n = static_cast<double>(clip->samples.size());
    if (position >= n) {
        if (loop) {
            while (position >= n) position -= n;
        } else {
            playing_ = false;
            position = 0.0;
        }
    }
}

}  // namespace eng
