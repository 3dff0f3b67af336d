/*
 * Replaces the program's global operator new and delete with malloc and free, and tallies requests
 * while a probe is watching. The new operators go through allocate or allocateAligned, which call
 * record before touching the heap; fresh mappings reach record through an observer. The tallies
 * are globals shared by all probes and threads, so constructing a second probe resets the first
 * one's figures, and stopping either stops both.
 */
#include "support/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/fresh_memory.h"

namespace {
std::atomic<bool> watching{false};
std::atomic<int> allocations{0};
std::atomic<size_t> largestRequest{0};

// Runs inside operator new, so it must not use new itself: that would recurse.
void record(size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    size_t seen = largestRequest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has stored one at least as large.
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(size_t size) noexcept {
    record(size);
    // malloc(0) may return null, which operator new would report as bad_alloc.
    return std::malloc(size ? size : 1);
}

// aligned_alloc wants a size that is a multiple of the alignment.
void* allocateAligned(size_t size, std::align_val_t alignment) noexcept {
    record(size);
    const size_t align = static_cast<size_t>(alignment);
    // Rounds up: 100 bytes at alignment 64 give 163 / 64 * 64 = 128. Size zero stays 0 and takes
    // one alignment unit instead.
    const size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded ? rounded : align);
}
}  // namespace

AllocationProbe::AllocationProbe() {
    allocations = 0;
    largestRequest = 0;
    // Large buffers are mappings of their own, which operator new never sees.
    setFreshMappingObserver(&record);
    // Raised last, so that nothing is counted between the resets.
    watching = true;
}

AllocationProbe::~AllocationProbe() { stop(); }

// The mapping observer stays installed, but record ignores its calls once the flag is down. The
// tallies remain readable.
void AllocationProbe::stop() { watching = false; }
int AllocationProbe::count() const { return allocations.load(); }
size_t AllocationProbe::largest() const { return largestRequest.load(); }

// Every replaceable form, so that whatever form a library allocates with -
// Mesa uses the nothrow ones - comes back to the matching release here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

// free accepts blocks from both malloc and aligned_alloc, so these forms can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
