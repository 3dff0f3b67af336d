#include "import/image_decode.h"

#include <stb_image.h>

#include <climits>

#include "import/import_limits.h"

namespace {

// stb_image (Debian 12's) builds a JPEG Huffman table into 257 code sizes
// and 256 values without checking that the table's 16 counts add up to at
// most 256, so a lying table writes past them - while the header is read,
// before any size is known. Every DHT segment is walked here first, as the
// decoder reads one; every "FF C4" of the file is taken for one, since the
// decoder may meet one between scans. Overlapping claims could make the
// walks quadratic, so they may read at most kWalkBytesPerByte bytes a byte
// of the file: a real JPEG's few tables stay far below. True when every
// table fits and the walks stayed within that.
constexpr size_t kWalkBytesPerByte = 16;

bool jpegHuffmanTablesFit(const unsigned char* bytes, size_t size) {
    // Past the end the decoder reads zeros, which add nothing.
    auto at = [&](size_t i) -> unsigned { return i < size ? bytes[i] : 0u; };
    size_t budget = kWalkBytesPerByte * size + 4096;
    for (size_t marker = 0; marker + 1 < size; ++marker) {
        if (bytes[marker] != 0xFF || bytes[marker + 1] != 0xC4) continue;
        size_t p = marker + 2;
        long left = static_cast<long>(at(p) << 8 | at(p + 1)) - 2;
        p += 2;
        while (left > 0 && p < size) {
            const unsigned q = at(p++);
            if ((q >> 4) > 1 || (q & 15) > 3) break;  // the decoder refuses the table
            long codes = 0;
            for (int i = 0; i < 16; ++i) codes += at(p++);
            if (codes > 256) return false;
            p += static_cast<size_t>(codes);
            left -= 17 + codes;
            const size_t walked = 17 + static_cast<size_t>(codes);
            if (walked > budget) return false;
            budget -= walked;
        }
    }
    return true;
}

// A JPEG to stb_image: its first marker, after any fill bytes, is SOI.
bool looksLikeJpeg(const unsigned char* bytes, size_t size) {
    size_t i = 0;
    if (size == 0 || bytes[0] != 0xFF) return false;
    while (i < size && bytes[i] == 0xFF) ++i;
    return i < size && bytes[i] == 0xD8;
}

std::string failureReason() {
    const char* why = stbi_failure_reason();
    return why ? why : "unknown";
}

}  // namespace

ImageDecode decodeImage(const unsigned char* bytes, size_t size, int maxSide, ImportImage& image) {
    ImageDecode result;
    // stb_image counts bytes in an int.
    if (size > static_cast<size_t>(INT_MAX)) {
        result.fault = ImageFault::TooManyBytes;
        return result;
    }
    const int length = static_cast<int>(size);
    if (bytes && looksLikeJpeg(bytes, size) && !jpegHuffmanTablesFit(bytes, size)) {
        result.fault = ImageFault::Damaged;
        result.why = "a JPEG Huffman table of more than 256 codes, or more tables than are checked";
        return result;
    }
    int channels = 0;
    if (!bytes || size == 0 || !stbi_info_from_memory(bytes, length, &result.width, &result.height, &channels)) {
        result.fault = ImageFault::NotAnImage;
        result.why = bytes && size > 0 ? failureReason() : "no data";
        return result;
    }
    if (result.width < 1 || result.height < 1 || result.width > maxSide || result.height > maxSide ||
        static_cast<size_t>(result.width) * static_cast<size_t>(result.height) > import_limits::kMaxImagePixels) {
        result.fault = ImageFault::TooLarge;
        return result;
    }
    int w = 0, h = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
    if (!pixels || w != result.width || h != result.height) {
        result.fault = ImageFault::Damaged;
        result.why = pixels ? "its size differs from its header's" : failureReason();
        if (pixels) stbi_image_free(pixels);
        return result;
    }
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    return result;
}
