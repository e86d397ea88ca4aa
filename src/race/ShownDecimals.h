// What a number written with a fixed count of decimals shows, as a key: values with the same key are
// written alike, sign included, and values with different keys differently. A label is then written
// again only when what it shows changes, not at every change of the value's last bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// decimals 0..8. v times 10^decimals is exact in double (24 + 27 bits of mantissa at most), and the
// fixed formatting shows that product rounded to an integer, ties to even, with v's sign.
inline uint64_t ShownDecimalsKey(float v, int decimals) {
    static constexpr double kScale[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double x = static_cast<double>(v) * kScale[decimals];
    double m = std::fabs(x);
    // Below 2^52 adding 2^52 leaves no fraction bits, so the sum is rounded to an integer (ties to
    // even, the default rounding); from 2^52 on every double is an integer already (NaN stays NaN).
    if (m < 0x1p52) m = (m + 0x1p52) - 0x1p52;
    return std::bit_cast<uint64_t>(std::copysign(m, x));
}
