#include "core/fresh_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void adviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the whole huge pages inside the buffer: advice never reaches
    // memory the buffer does not own.
    const uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (data && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
FreshMappingObserver mappingObserver = nullptr;

size_t mappedSize(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

[[noreturn]] void outOfMemory(size_t bytes) {
    std::fprintf(stderr, "Out of memory (%zu bytes)\n", bytes);
    std::abort();
}

}  // namespace

void setFreshMappingObserver(FreshMappingObserver observer) { mappingObserver = observer; }

void* allocateFresh(size_t bytes) {
#if defined(__linux__)
    if (bytes >= kFreshLarge) {
        if (mappingObserver) mappingObserver(bytes);
        // Map one huge page more than needed, keep the aligned part.
        const size_t size = mappedSize(bytes);
        if (size < bytes || size + kHugePage < size) outOfMemory(bytes);
        void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) outOfMemory(bytes);
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const uintptr_t end = start + size + kHugePage;
        if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#if defined(MADV_HUGEPAGE)
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<void*>(aligned);
    }
#endif
    // Through operator new, where the allocation probe sees it; it ends the
    // program itself when the memory cannot be had.
    return ::operator new(bytes);
}

void releaseFresh(void* data, size_t bytes) {
    if (!data) return;
#if defined(__linux__)
    if (bytes >= kFreshLarge) {
        munmap(data, mappedSize(bytes));
        return;
    }
#endif
    ::operator delete(data);
}
