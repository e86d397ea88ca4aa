// Random: the engine's one seedable source of uniform numbers, the same on every standard library.
#pragma once

#include <cstdint>

namespace eng {

class Random {
public:
    static void InitState(uint64_t seed);
    // Uniform float in [min, max], both bounds included.
    static float Range(float min, float max);
    // Uniform integer in [min, max), upper bound excluded; min when max <= min.
    static int Range(int min, int max);
    // Uniform float in [0, 1], both bounds included.
    static float value();
    static uint32_t NextU32();
};

}  // namespace eng
