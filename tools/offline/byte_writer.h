// Little-endian, packed field writer for our binary formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void raw(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    // A fixed-size text field: the text, then zero bytes to fill it. Text
    // longer than size - 1 is cut so the field always holds a zero byte.
    void nameField(const std::string& text, size_t size) {
        const size_t n = text.size() < size - 1 ? text.size() : size - 1;
        raw(text.data(), n);
        for (size_t i = n; i < size; ++i) u8(0);
    }

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Writes bytes to path; false when the file cannot be written.
bool writeFileBytes(const std::string& path, const std::string& bytes);
