// ByteReader: the one reader of our binary files' fields. Fields are
// little-endian and packed (no alignment, no padding). Every read checks
// the bytes left and fails, leaving its output alone, when there are too
// few; take() hands out a checked view of a whole record, whose fields are
// then decoded at their offsets by the *At functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The fields at p, which the caller has checked are there.
inline uint32_t u32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t i32At(const uint8_t* p) {
    const uint32_t bits = u32At(p);
    int32_t v;
    std::memcpy(&v, &bits, 4);
    return v;
}
inline float f32At(const uint8_t* p) {
    const uint32_t bits = u32At(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }

    // Whether count records of recordSize bytes fit in what is left; sizes
    // in 64 bits, so no count wraps.
    bool fits(uint64_t count, uint64_t recordSize) const { return count <= remaining() / recordSize; }

    // The next n bytes, the reader moved past them; null, nothing moved,
    // when fewer are left.
    const uint8_t* take(size_t n) {
        if (n > remaining()) return nullptr;
        const uint8_t* p = data_ + offset_;
        offset_ += n;
        return p;
    }
    bool skip(size_t n) { return take(n) != nullptr; }
    bool bytes(void* out, size_t n) {
        const uint8_t* p = take(n);
        if (!p) return false;
        std::memcpy(out, p, n);
        return true;
    }
    bool u32(uint32_t& v) {
        const uint8_t* p = take(4);
        if (!p) return false;
        v = u32At(p);
        return true;
    }
    bool i32(int32_t& v) {
        const uint8_t* p = take(4);
        if (!p) return false;
        v = i32At(p);
        return true;
    }
    bool f32(float& v) {
        const uint8_t* p = take(4);
        if (!p) return false;
        v = f32At(p);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};
