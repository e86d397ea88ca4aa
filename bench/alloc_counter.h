// Heap allocation count of the benchmark program, from its replaced global operator new.
#pragma once

#include <cstdint>

namespace bench {

// Allocations through operator new (all forms but the aligned ones) since the program started.
int64_t AllocationCount();

}  // namespace bench
