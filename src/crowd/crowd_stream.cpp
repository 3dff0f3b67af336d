/*
 * Copies float arrays with stores that bypass the cache, and finds the cache size that callers
 * weigh their data against. A copy is split into an ordinary head up to the first 64-byte boundary
 * of the destination, whole lines streamed with SSE2 or AVX2, and an ordinary tail. Off x86-64 the
 * copy is plain and the fence does nothing.
 */
#include "crowd/crowd_stream.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/vector_isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define DRAVIK_STREAM_X86 1
#else
#define DRAVIK_STREAM_X86 0
#endif

void copyFloats(float* to, const float* from, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

namespace {

constexpr size_t kLineFloats = 16;

// Floats before the next 64-byte line of p (all of count when none starts).
size_t floatsToLine(const float* p, size_t count) {
    const size_t misplaced = (reinterpret_cast<uintptr_t>(p) & 63) / sizeof(float);
    // A pointer 20 bytes into a line is 5 floats past its start, so 11 more reach the next line.
    const size_t head = misplaced ? kLineFloats - misplaced : 0;
    return head < count ? head : count;
}

#if DRAVIK_STREAM_X86
// Whole lines only: to is 64-byte aligned, lines of them.
void streamLinesSse2(float* to, const float* from, size_t lines) {
    for (size_t l = 0; l < lines; ++l, to += kLineFloats, from += kLineFloats) {
        // The source may have any alignment, hence loadu; the streaming store faults on an address
        // that is not 16-byte aligned.
        _mm_stream_ps(to, _mm_loadu_ps(from));
        _mm_stream_ps(to + 4, _mm_loadu_ps(from + 4));
        _mm_stream_ps(to + 8, _mm_loadu_ps(from + 8));
        _mm_stream_ps(to + 12, _mm_loadu_ps(from + 12));
    }
}

// The same in two stores a line, which this processor's memory takes a
// little faster.
__attribute__((target("avx2"))) void streamLinesAvx2(float* to, const float* from, size_t lines) {
    for (size_t l = 0; l < lines; ++l, to += kLineFloats, from += kLineFloats) {
        _mm256_stream_ps(to, _mm256_loadu_ps(from));
        _mm256_stream_ps(to + 8, _mm256_loadu_ps(from + 8));
    }
}
#endif

}  // namespace

void streamFloats(float* to, const float* from, size_t count) {
#if DRAVIK_STREAM_X86
    const size_t head = floatsToLine(to, count);
    copyFloats(to, from, head);
    to += head;
    from += head;
    count -= head;
    // With 100 floats and a head of 11, 89 are left: 5 lines of 16 make 80, and the tail is 9.
    const size_t lines = count / kLineFloats;
    if (avx2Allowed())
        streamLinesAvx2(to, from, lines);
    else
        streamLinesSse2(to, from, lines);
    const size_t streamed = lines * kLineFloats;
    copyFloats(to + streamed, from + streamed, count - streamed);
#else
    copyFloats(to, from, count);
#endif
}

void streamFence() {
#if DRAVIK_STREAM_X86
    _mm_sfence();
#endif
}

size_t lastLevelCacheBytes() {
    size_t largest = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string path = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file) break;
        unsigned long size = 0;
        char unit = 0;
        const int read = std::fscanf(file, "%lu%c", &size, &unit);
        std::fclose(file);
        if (read < 1) continue;
        // A file reading 32768K gives 32768 << 10 = 33554432 bytes; with no unit letter, or a
        // newline read in its place, the number is taken as bytes.
        const size_t bytes = unit == 'K' ? size << 10 : unit == 'M' ? size << 20 : unit == 'G' ? size << 30 : size;
        if (bytes > largest) largest = bytes;
    }
    return largest ? largest : size_t(32) << 20;
}
