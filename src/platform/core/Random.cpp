// PCG32 generator: small, fast and with a fixed output sequence, unlike the std distributions.
#include "platform/core/Random.h"

namespace eng {
namespace {
uint64_t g_state = 0x853c49e6748fea9bULL;
const uint64_t kInc = 0xda3e39cb94b95bdbULL;
}  // namespace

void Random::InitState(uint64_t seed) {
    g_state = 0;
    NextU32();
    g_state += seed;
    NextU32();
}

uint32_t Random::NextU32() {
    uint64_t old = g_state;
    g_state = old * 6364136223846793005ULL + kInc;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

float Random::value() {
    // 24 bits over (2^24 - 1) so that both 0 and 1 can come out.
    return static_cast<float>(NextU32() >> 8) / 16777215.0f;
}

float Random::Range(float min, float max) {
    float t = value();
    float r = min + (max - min) * t;
    if (r > max && max >= min) r = max;
    return r;
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    // Lemire's multiply-shift: unbiased enough for game use and portable.
    uint64_t m = static_cast<uint64_t>(NextU32()) * span;
    return static_cast<int>(min + static_cast<int64_t>(m >> 32));
}

}  // namespace eng
