#include "import/image_decode.h"

#include <stb_image.h>

#include <climits>

#include "import/import_limits.h"

namespace {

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
