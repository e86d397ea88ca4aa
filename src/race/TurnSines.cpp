#include "race/TurnSines.h"

namespace race::detail {

#if defined(GRUPPETTO_PAIRED_SINES)
// Asked of the processor here rather than read from cpuHasFma, whose initialiser may not have run yet.
const bool kPairedSines = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0 && __builtin_cpu_supports("avx") != 0;
}();

#pragma GCC push_options
#pragma GCC target("avx")
__m128 PairedSines(float size, float half) {
    return PairedSinesInline(size, half);
}
#pragma GCC pop_options
#else
const bool kPairedSines = false;
#endif

}  // namespace race::detail
