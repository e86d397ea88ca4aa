// Sound synthesis: filtered noise, envelopes and short resonant clicks.
#include "content/Sounds.h"

#include <cmath>
#include <cstdint>

namespace content {

namespace {

// Fills sample buffers by formula, so there is no sound data to load. A builder allocates a silent
// clip, adds filtered noise under slow envelopes or short clicks, and, where the sound is to
// repeat, blends the tail into the head as its last step. That blend shortens the clip by 30 ms,
// so the looping builders ask for more length than they keep. Noise and filters carry state from
// sample to sample, so the order of draws is part of the result.
constexpr int kRate = 22050;
constexpr float kPi = 3.14159265f;

// A small noise source of our own: the game's random source stays untouched by the sounds.
struct Noise {
    // Must not start at zero: shifts and xors of zero stay zero, and the output would be stuck at
    // -1.
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed) {}
    float operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The low 24 bits, 0 to 16777215, over 8388607 and less one give about -1 to 1.
        return (s & 0xFFFFFF) / float(0x7FFFFF) - 1.0f;
    }
};

// One-pole low-pass.
struct LowPass {
    float a, y = 0;
    // A cutoff of 420 Hz gives a of about 0.113, the share of the gap to the input that y closes
    // per sample.
    explicit LowPass(float cutoffHz) : a(1.0f - std::exp(-2.0f * kPi * cutoffHz / kRate)) {}
    float operator()(float x) { return y += a * (x - y); }
};

std::shared_ptr<eng::AudioClip> Clip(const char* name, float seconds) {
    auto c = std::make_shared<eng::AudioClip>();
    c->name = name;
    c->frequency = kRate;
    c->samples.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    return c;
}

// Fades the first and last few milliseconds into each other so a loop has no click at its seam.
void CloseLoop(eng::AudioClip& c, float ms = 30.0f) {
    size_t n = c.samples.size(), m = static_cast<size_t>(ms * 0.001f * kRate);
    // Head and tail must not overlap, so a clip too short for both keeps its length and gets no
    // blend.
    if (n < 2 * m) return;
    for (size_t i = 0; i < m; ++i) {
        float t = static_cast<float>(i) / m;
        float head = c.samples[i], tail = c.samples[n - m + i];
        // At i = 0 this is pure tail, sample n - m, the natural successor of n - m - 1, which is
        // the last sample once the resize has cut the tail off.
        c.samples[i] = head * t + tail * (1 - t);
    }
    c.samples.resize(n - m);
}

// A decaying resonant click at `t0` seconds.
void Click(eng::AudioClip& c, float t0, float hz, float decayS, float gain, Noise& noise) {
    size_t start = static_cast<size_t>(t0 * kRate);
    // After five decay times the envelope is below 1 %, so stopping there is not heard: 0.004 s of
    // decay gives about 441 samples.
    size_t len = static_cast<size_t>(decayS * 5 * kRate);
    for (size_t i = 0; i < len && start + i < c.samples.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float env = std::exp(-t / decayS);
        c.samples[start + i] += gain * env * (std::sin(2 * kPi * hz * t) * 0.7f + noise() * 0.3f);
    }
}

bool g_sound = false;

}  // namespace

void EnableSound(bool on) {
    g_sound = on;
}
bool SoundEnabled() {
    return g_sound;
}

std::shared_ptr<eng::AudioClip> NatureClip() {
    static std::shared_ptr<eng::AudioClip> clip;
    if (clip) return clip;
    clip = Clip("Nature", 8.1f);
    Noise noise(11);
    LowPass lp(420.0f), lp2(900.0f);
    auto& s = clip->samples;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Gusts: a slow swell over the loop (whole cycles, so the seam matches).
        float gust = 0.55f + 0.3f * std::sin(2 * kPi * t / 8.0f) + 0.15f * std::sin(2 * kPi * t / 2.0f);
        float n = noise();
        s[i] = 0.22f * gust * lp(n) + 0.05f * (lp2(n) - lp.y);
    }
    // Birds: short rising chirps.
    const float chirps[][3] = {{0.6f, 3200, 0.06f},  {0.75f, 3500, 0.05f}, {2.9f, 4100, 0.07f},
                               {3.05f, 4300, 0.05f}, {5.2f, 2800, 0.08f},  {6.7f, 3900, 0.05f},
                               {6.82f, 4200, 0.05f}};
    for (const auto& ch : chirps) {
        size_t start = static_cast<size_t>(ch[0] * kRate);
        size_t len = static_cast<size_t>(ch[2] * kRate);
        float phase = 0;
        for (size_t i = 0; i < len && start + i < s.size(); ++i) {
            float u = static_cast<float>(i) / len;
            // The pitch climbs by 35 %, 3200 to 4320 Hz for the first chirp, so phase is summed
            // step by step; multiplying time by a changing frequency would bend the pitch wrongly.
            phase += 2 * kPi * (ch[1] * (1 + 0.35f * u)) / kRate;
            s[start + i] += 0.08f * std::sin(kPi * u) * std::sin(phase);
        }
    }
    CloseLoop(*clip);
    return clip;
}

std::shared_ptr<eng::AudioClip> BreathingClip() {
    static std::shared_ptr<eng::AudioClip> clip;
    if (clip) return clip;
    clip = Clip("Breathing", 2.43f);
    Noise noise(23);
    LowPass in(700.0f), out(1100.0f);
    auto& s = clip->samples;
    for (size_t i = 0; i < s.size(); ++i) {
        // Two whole breaths fill the 2.4 s left after the blend, so the blended ends are at the
        // same point of the breath.
        float t = std::fmod(static_cast<float>(i) / kRate, 1.2f);
        float n = noise();
        // In over 0.45 s, out over 0.55 s, a short pause.
        float inhale = t < 0.45f ? std::sin(kPi * t / 0.45f) : 0.0f;
        float exhale = t >= 0.5f && t < 1.05f ? std::sin(kPi * (t - 0.5f) / 0.55f) : 0.0f;
        s[i] = 0.5f * inhale * in(n) + 0.65f * exhale * (out(n) - in.y * 0.3f);
    }
    CloseLoop(*clip);
    return clip;
}

std::shared_ptr<eng::AudioClip> PedalingClip() {
    static std::shared_ptr<eng::AudioClip> clip;
    if (clip) return clip;
    clip = Clip("Pedaling", 2.0f / 3.0f + 0.03f);
    Noise noise(37);
    LowPass lp(1600.0f);
    auto& s = clip->samples;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The chain's whir, rising and falling with each pedal stroke (two a turn).
        float stroke = 0.6f + 0.4f * std::sin(2 * kPi * t * 3.0f);
        s[i] = 0.12f * stroke * lp(noise());
    }
    Click(*clip, 0.01f, 1900, 0.004f, 0.12f, noise);
    // Half a turn, a third of a second, after the first click.
    Click(*clip, 0.343f, 2100, 0.004f, 0.1f, noise);
    CloseLoop(*clip);
    return clip;
}

std::shared_ptr<eng::AudioClip> FreewheelClip() {
    static std::shared_ptr<eng::AudioClip> clip;
    if (clip) return clip;
    clip = Clip("Freewheel", 1.03f);
    Noise noise(41);
    // Ticks are about 38 ms apart and last 6 ms, so they stay separate.
    for (int k = 0; k < 26; ++k) Click(*clip, k / 26.0f, 5200, 0.0012f, 0.22f, noise);
    LowPass lp(500.0f);
    for (auto& x : clip->samples) x += 0.02f * lp(noise());
    CloseLoop(*clip);
    return clip;
}

std::shared_ptr<eng::AudioClip> GearsClip() {
    static std::shared_ptr<eng::AudioClip> clip;
    if (clip) return clip;
    clip = Clip("Gears", 0.35f);
    Noise noise(53);
    Click(*clip, 0.0f, 900, 0.012f, 0.35f, noise);
    Click(*clip, 0.06f, 1500, 0.008f, 0.3f, noise);
    Click(*clip, 0.09f, 2400, 0.005f, 0.18f, noise);
    return clip;
}

}  // namespace content
