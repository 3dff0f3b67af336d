// Fresh memory is faulted in one page at a time, which on a virtual machine
// costs microseconds per 4 KiB page: large buffers that are about to be
// written for the first time (a file read whole, the skin arrays) ask for
// transparent huge pages first, so they fault in 2 MiB at a time. Only
// advice: where the kernel has no huge pages (or the buffer is too small to
// hold one), nothing changes.
#pragma once

#include <cstddef>
#include <vector>

void adviseHugePages(const void* data, size_t bytes);

// v.reserve(n), with the new storage advised as above.
template <typename T>
void reserveFresh(std::vector<T>& v, size_t n) {
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
}
