// Range checks of lengths and offsets that a file claims, against the bytes
// there are. Every one is worked out without a sum or a product that could
// wrap: a claimed length of 2^64 - 40 is not 40 bytes short of zero.
#pragma once

#include <cstdint>

// True when the length bytes from offset lie within size bytes.
constexpr bool rangeWithin(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// True when count elements of elementBytes, stride bytes apart from offset,
// lie within size bytes (the last one needs only its own bytes, not a whole
// stride). No elements always fit.
constexpr bool stridedWithin(uint64_t offset, uint64_t count, uint64_t stride, uint64_t elementBytes,
                             uint64_t size) {
    if (count == 0) return true;
    if (!rangeWithin(offset, elementBytes, size)) return false;
    const uint64_t room = size - offset - elementBytes;  // for the starts of the elements after the first
    return stride == 0 || count - 1 <= room / stride;
}
