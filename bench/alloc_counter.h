// Heap allocation count of the benchmark program, from its replaced global operator new.
#pragma once

#include <cstdint>

namespace bench {

// Allocations through operator new (all forms but the aligned ones) since the program started.
int64_t AllocationCount();

// Finding allocations: with GRUPPETTO_ALLOC_TRACE=N in the environment, the first N allocations made
// while tracing is on print their call stack to stderr (run the addresses through addr2line or read
// the exported names; bench/alloc_trace.sh does both). Without the variable this does nothing.
void TraceAllocations(bool on);

}  // namespace bench
