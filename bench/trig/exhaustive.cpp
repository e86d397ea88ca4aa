// Checks eng::Sin/Cos/SinCos (on the fused and the portable path) and eng::Acos against the C library
// for every float, on all cores. Run by hand (a minute or so): build/release/bin/trig_exhaustive [threads]
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/core/Trig.h"

// Splits all 2^32 float bit patterns among threads and compares each result with the C library's
// bit for bit. Each worker counts its mismatches locally and adds them to the shared atomics once,
// at its end. main joins the workers before it reads the totals, and exits with 1 if anything
// differed.
extern "C" void sincosf(float, float*, float*);

namespace {
// Through pointers, so that each library entry point is checked, not what the compiler merges.
float (*volatile libSin)(float) = static_cast<float (*)(float)>(std::sin);
float (*volatile libCos)(float) = static_cast<float (*)(float)>(std::cos);
void (*volatile libSinCos)(float, float*, float*) = sincosf;
float (*volatile libAcos)(float) = static_cast<float (*)(float)>(std::acos);

// Comparing bits tells -0 from +0 and lets a NaN match an identical NaN, neither of which == on
// floats would do.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

template <class Ops>
bool Same(float x, float s, float c) {
    const auto [ss, cc] = eng::trig::SinCos<Ops>(x);
    return Bits(ss) == Bits(s) && Bits(cc) == Bits(c);
}
}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    std::printf("fma: %s, threads: %u\n", eng::trig::cpuHasFma ? "yes" : "no", threads);
    // Copied once into plain locals, so the inner loop does not reread a volatile pointer for
    // every float.
    const auto sinF = libSin;
    const auto cosF = libCos;
    const auto sinCosF = libSinCos;
    const auto acosF = libAcos;
    std::atomic<uint64_t> mismatches{0}, within4{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Neighbouring ranges share a bound, so no float is skipped or done twice. With 3
            // threads the bounds are 0, 1431655765, 2863311530 and 4294967296.
            const uint64_t begin = (1ull << 32) * t / threads, end = (1ull << 32) * (t + 1) / threads;
            uint64_t bad = 0, near = 0;
            for (uint64_t i = begin; i < end; ++i) {
                const float x = std::bit_cast<float>(static_cast<uint32_t>(i));
                const float s = sinF(x), c = cosF(x);
                float s2, c2;
                sinCosF(x, &s2, &c2);
                bool ok = Bits(s2) == Bits(s) && Bits(c2) == Bits(c) && Same<eng::trig::PortableOps>(x, s, c);
                // The fused path runs only where the processor has the FMA instructions it needs.
                if (eng::trig::cpuHasFma) ok = ok && Same<eng::trig::FusedOps>(x, s, c);
                ok = ok && Bits(eng::Sin(x)) == Bits(s) && Bits(eng::Cos(x)) == Bits(c);
                ok = ok && Bits(eng::Acos(x)) == Bits(acosF(x));
                if (!ok) {
                    // At most five lines per thread, while the count goes on.
                    if (bad < 5) std::printf("x=%a sin %a cos %a\n", x, s, c);
                    ++bad;
                    if (std::fabs(x) <= 4.0f) ++near;
                }
            }
            mismatches += bad;
            within4 += near;
        });
    for (auto& th : pool) th.join();
    std::printf("floats checked: %llu, mismatches: %llu (|x| <= 4: %llu)\n", 1ull << 32,
                static_cast<unsigned long long>(mismatches.load()), static_cast<unsigned long long>(within4.load()));
    return mismatches == 0 ? 0 : 1;
}
