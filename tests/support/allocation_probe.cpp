#include "support/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/fresh_memory.h"

namespace {
std::atomic<bool> watching{false};
std::atomic<int> allocations{0};
std::atomic<size_t> largestRequest{0};

void record(size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
}  // namespace

AllocationProbe::AllocationProbe() {
    allocations = 0;
    largestRequest = 0;
    // Large buffers are mappings of their own, which operator new never sees.
    setFreshMappingObserver(&record);
    watching = true;
}

AllocationProbe::~AllocationProbe() { stop(); }

void AllocationProbe::stop() { watching = false; }
int AllocationProbe::count() const { return allocations.load(); }
size_t AllocationProbe::largest() const { return largestRequest.load(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    record(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
