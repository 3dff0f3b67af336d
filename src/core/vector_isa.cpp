/*
 * Combines a processor check made once with a switch that can change at run time.
 */
#include "core/vector_isa.h"

#include <atomic>

namespace {

std::atomic<bool> sse2Only_{false};

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace

// Relaxed order suffices: the flag publishes no other data.
bool avx2Allowed() { return processorHasAvx2() && !sse2Only_.load(std::memory_order_relaxed); }

void keepToSse2(bool sse2Only) { sse2Only_.store(sse2Only, std::memory_order_relaxed); }
