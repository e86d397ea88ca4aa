// SDL audio device and the mixing of the sources' clips.
#include "platform/render/AudioMixer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/io/Log.h"

namespace eng::render {

// Plays the scene's clips as a stereo float stream. Update copies each playing source into a voice
// under mutex_, and Mix, called by the device, sums the voices under the same lock. Each voice
// advances its own position at the device's rate, and Update resets it only when the source
// changes clip or jumps back.
bool AudioMixer::Open() {
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("No sound: ") + SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioMixer::Callback;
    want.userdata = this;
    // The final 0 allows no format changes, so SDL converts if needed and Callback can rely on
    // stereo floats.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        Log::Warning(std::string("No sound device: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = have.freq;
    AudioOutput::deviceOpen = true;
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioMixer::Close() {
    if (!device_) return;
    // Done before taking mutex_: closing waits for a running callback, which may itself be waiting
    // for that lock.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    AudioOutput::deviceOpen = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard<std::mutex> lock(mutex_);
    voices_.clear();
}

void AudioMixer::Update(float dt) {
    // The engine's list of sources; this frame's active ones in a list that keeps its storage.
    std::vector<AudioSource*>& sources = sources_;
    sources.clear();
    for (const auto& c : ComponentsOfKind(ComponentKind::AudioSource))
        if (!c->IsDestroyed() && c->gameObject()->activeInHierarchy())
            sources.push_back(static_cast<AudioSource*>(c.get()));
    for (AudioSource* s : sources) s->Advance(dt);
    std::lock_guard<std::mutex> lock(mutex_);
    // Mark and sweep: voices not marked alive again below are erased at the end.
    for (auto& [id, v] : voices_) v.alive = false;
    for (AudioSource* s : sources) {
        // Mix relies on this test: it indexes the clip's samples without checking for a null or
        // empty clip.
        if (!s->enabled || !s->isPlaying() || s->paused() || !s->clip || s->clip->samples.empty()) continue;
        // A new entry has a null clip, so the comparison below always sets its starting position.
        Voice& v = voices_[s->GetInstanceID()];
        // A source that went back (Play again, another clip) restarts its voice where it now is.
        if (v.clip != s->clip || s->position + 1.0 < v.sourcePosition) v.position = s->position;
        v.clip = s->clip;
        v.sourcePosition = s->position;
        v.volume = s->mute ? 0.0f : std::clamp(s->volume, 0.0f, 1.0f);
        v.pitch = s->pitch;
        v.loop = s->loop;
        v.alive = true;
    }
    std::erase_if(voices_, [](const auto& kv) { return !kv.second.alive; });
}

void AudioMixer::Mix(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * 2 * frames);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, v] : voices_) {
        const std::vector<float>& s = v.clip->samples;
        double n = static_cast<double>(s.size());
        // Clip samples per output frame: a 22050 Hz clip on a 44100 Hz device at pitch 1 advances
        // by 0.5. The lower bound on pitch keeps the voice moving forward.
        double step = static_cast<double>(v.clip->frequency) / rate_ * std::max(0.01f, v.pitch);
        for (int i = 0; i < frames; ++i) {
            if (v.position >= n) {
                if (!v.loop) break;
                // Keeps the overshoot so the loop stays in time: 100.5 in a clip of 100 samples
                // becomes 0.5.
                v.position = std::fmod(v.position, n);
            }
            size_t a = static_cast<size_t>(v.position);
            // The last sample blends into the first when looping, otherwise into itself.
            size_t b = a + 1 < s.size() ? a + 1 : (v.loop ? 0 : a);
            float t = static_cast<float>(v.position - a);
            // Linear interpolation: position 10.25 gives three quarters of sample 10 and one
            // quarter of sample 11.
            float x = (s[a] + (s[b] - s[a]) * t) * v.volume;
            out[2 * i] += x;
            out[2 * i + 1] += x;
            v.position += step;
        }
    }
    // Clamped after summing, as several voices together can exceed the range.
    for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// len is in bytes and a stereo float frame takes 8, so 8192 bytes are 1024 frames.
void AudioMixer::Callback(void* self, unsigned char* stream, int len) {
    static_cast<AudioMixer*>(self)->Mix(reinterpret_cast<float*>(stream),
                                        len / static_cast<int>(sizeof(float) * 2));
}

}  // namespace eng::render
