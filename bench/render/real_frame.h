// The game's windowed frame as its main loop runs it, and the heap allocations such frames make.
#pragma once

#include <cstdio>

#include "../alloc_counter.h"
#include "platform/core/Engine.h"
#include "platform/render/Backend.h"

namespace bench {

// Window events, the engine's frame, animation and sound, drawing, the swap.
inline void RealFrame(double dt = 1.0 / 60.0) {
    eng::render::Backend::PollEvents();
    eng::Engine::Frame(dt);
    eng::render::Backend::Advance(static_cast<float>(dt));
    eng::render::Backend::Render();
    eng::render::Backend::Present();
}

// Heap allocations per real frame over `frames` frames of the running scene, after `settle` frames
// uncounted (first uploads, glyphs, shader variants); their call stacks on stderr with
// GRUPPETTO_ALLOC_TRACE set.
inline double AllocationsPerRealFrame(int frames, int settle = 0) {
    for (int i = 0; i < settle; ++i) RealFrame();
    TraceAllocations(true);
    const int64_t a0 = AllocationCount();
    for (int i = 0; i < frames; ++i) RealFrame();
    const int64_t made = AllocationCount() - a0;
    TraceAllocations(false);
    return static_cast<double>(made) / frames;
}

// The machine's load beside the figures ("load [when] 1 5 15 ..."): times move with it.
inline void PrintLoad(const char* when = nullptr) {
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char load[64] = {};
        if (std::fgets(load, sizeof load, f)) {
            if (when)
                std::printf("load %s %s", when, load);
            else
                std::printf("load %s", load);
        }
        std::fclose(f);
    }
}

}  // namespace bench
