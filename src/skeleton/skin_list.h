// SkinList: a read-only list of T that lives inside its skeleton's storage.
// The per-influence lists of the skin records (bone indices, weights) are
// runs of a few flat arrays that the skeleton fills once at load, so a
// 100,000-vertex skin costs a handful of allocations instead of several
// hundred thousand. A SkinList is valid as
// long as the skeleton that made it.
#pragma once

#include <cstdint>

template <typename T>
class SkinList {
public:
    SkinList() = default;
    SkinList(const T* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_; }
    const T& operator[](uint32_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    const T* data_ = nullptr;
    uint32_t size_ = 0;
};
