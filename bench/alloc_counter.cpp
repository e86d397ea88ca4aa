// The benchmark programs' global operator new and delete: malloc and free, with a count, and call
// stacks of the allocations on demand (TraceAllocations).
#include "alloc_counter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> g_allocations{0};
std::atomic<bool> g_tracing{false};
std::atomic<long> g_traceLeft{0};
thread_local bool t_inTrace = false;  // the trace itself must not trace

void Trace(std::size_t n) {
    if (!g_tracing.load(std::memory_order_relaxed) || t_inTrace) return;
    if (g_traceLeft.fetch_sub(1, std::memory_order_relaxed) <= 0) return;
    t_inTrace = true;
    void* frames[48];
    const int count = backtrace(frames, 48);
    char head[96];
    const int len = std::snprintf(head, sizeof head, "--- allocation of %zu bytes\n", n);
    if (len > 0) (void)!write(STDERR_FILENO, head, static_cast<size_t>(len));
    // Each frame as its object file and the offset in it, which addr2line reads (the script drops the
    // frames of this file).
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        char line[512];
        int n = 0;
        if (dladdr(frames[i], &info) && info.dli_fname)
            n = std::snprintf(line, sizeof line, "@ %s 0x%zx\n", info.dli_fname,
                              static_cast<size_t>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase)));
        else
            n = std::snprintf(line, sizeof line, "@ ? %p\n", frames[i]);
        if (n > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
    }
    t_inTrace = false;
}

void* Allocate(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Trace(n);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

int64_t bench::AllocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

void bench::TraceAllocations(bool on) {
    static const long limit = [] {
        const char* v = std::getenv("GRUPPETTO_ALLOC_TRACE");
        if (!v) return 0L;
        void* warm[2];
        backtrace(warm, 2);  // loads the unwinder now, not inside a traced allocation
        return std::max(1L, std::atol(v));
    }();
    if (limit <= 0) return;
    if (on) g_traceLeft.store(limit, std::memory_order_relaxed);
    g_tracing.store(on, std::memory_order_relaxed);
}

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Trace(n);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    Trace(n);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
