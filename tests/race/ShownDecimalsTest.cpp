// The key of a number's fixed-decimal text: one key per text and one text per key, over runs of floats
// around every rounding point of a range (ties to even included), both signs, zeros, huge values, NaN.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "race/ShownDecimals.h"

namespace {

std::string Fixed(float v, int decimals) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

TEST(ShownDecimals, OneKeyPerShownText) {
    const float inf = std::numeric_limits<float>::infinity();
    for (int decimals : {1, 2}) {
        std::vector<float> values = {0.0f,  -0.0f, 1e-30f, -1e-30f, 1e9f,
                                     -1e9f, 3e38f, inf,    -inf,    std::numeric_limits<float>::quiet_NaN()};
        // Every rounding point k / (2 x 10^decimals) of -20..200 (some exact ties such as 12.25, most
        // not representable) with the floats just below and above it.
        const float halfStep = decimals == 1 ? 20.0f : 200.0f;
        for (int k = static_cast<int>(-20 * halfStep); k <= static_cast<int>(200 * halfStep); ++k) {
            float below = static_cast<float>(k) / halfStep, above = below;
            values.push_back(below);
            for (int i = 0; i < 3; ++i) {
                below = std::nextafter(below, -inf);
                above = std::nextafter(above, inf);
                values.push_back(below);
                values.push_back(above);
            }
        }
        std::map<std::string, uint64_t> keyOf;
        std::map<uint64_t, std::string> textOf;
        for (float v : values) {
            const std::string text = Fixed(v, decimals);
            const uint64_t key = ShownDecimalsKey(v, decimals);
            const auto [k, newText] = keyOf.emplace(text, key);
            const auto [t, newKey] = textOf.emplace(key, text);
            ASSERT_EQ(k->second, key) << v << " shown as " << text << " with " << decimals << " decimals";
            ASSERT_EQ(t->second, text) << v << " shown as " << text << " with " << decimals << " decimals";
        }
    }
}

}  // namespace
