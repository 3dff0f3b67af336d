// Stores that go past the caches, for the skins of crowds too large for
// them. An ordinary store brings the whole line into the cache first, so a
// crowd whose outputs do not fit reads every output line from memory before
// it writes it, and writes it back later: twice the traffic of the writes.
// A streaming store sends the line to memory without reading it, and leaves
// it out of the cache, which is why small crowds (whose outputs are read
// from the cache by whoever draws them next) keep the ordinary stores.
#pragma once

#include <cstddef>

// Copies count floats from `from` to `to` (the two not overlapping): the
// whole 64-byte lines of `to` with streaming stores, the parts of lines at
// either end with ordinary ones. The bits are copyFloats'. Until this thread
// calls streamFence, another thread may not see them.
void streamFloats(float* to, const float* from, size_t count);
// The model of streamFloats: a plain copy, float by float.
void copyFloats(float* to, const float* from, size_t count);
// Orders this thread's streaming stores before its later stores, so that a
// thread that learns of those sees the streamed data too.
void streamFence();

// The size in bytes of the largest cache the system reports for the first
// processor (the last-level cache), or 32 MiB when it reports none.
size_t lastLevelCacheBytes();
