// Fresh memory is faulted in one page at a time, which on a virtual machine
// costs microseconds per 4 KiB page: large buffers that are about to be
// written for the first time (a file read whole, the skin arrays) ask for
// transparent huge pages first, so they fault in 2 MiB at a time. Only
// advice: where the kernel has no huge pages (or the buffer is too small to
// hold one), nothing changes.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

void adviseHugePages(const void* data, size_t bytes);

// v.reserve(n), with the new storage advised as above.
template <typename T>
void reserveFresh(std::vector<T>& v, size_t n) {
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
}

// Storage for large buffers written once: a block of at least kFreshLarge
// bytes is a mapping of its own, aligned to 2 MiB and advised as above, so
// all of it (not only the whole huge pages that happen to fall inside a
// heap block) faults in 2 MiB at a time. Smaller blocks come from the heap.
// Memory that cannot be had ends the program, as a failed operator new does
// in a system without exceptions.
constexpr size_t kFreshLarge = size_t(1) << 20;
void* allocateFresh(size_t bytes);
void releaseFresh(void* data, size_t bytes);

// Called with the size of every block allocateFresh maps, which operator new
// never sees: the tests' allocation probe counts them. Null: no one watches.
using FreshMappingObserver = void (*)(size_t bytes);
void setFreshMappingObserver(FreshMappingObserver observer);

// A std::vector allocator over allocateFresh. Elements made without a value
// (resize, vector(n)) are default-initialised, not zeroed: a buffer that is
// about to be overwritten is written once.
template <typename T>
struct FreshAllocator {
    using value_type = T;
    FreshAllocator() = default;
    template <typename U>
    FreshAllocator(const FreshAllocator<U>&) {}

    // n is at most max_size(): std::vector checks it first.
    T* allocate(size_t n) { return static_cast<T*>(allocateFresh(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { releaseFresh(p, n * sizeof(T)); }

    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <typename U>
    bool operator==(const FreshAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const FreshAllocator<U>&) const { return false; }
};

template <typename T>
using FreshVector = std::vector<T, FreshAllocator<T>>;
