// The front ends' one image decoder on any bytes: a fault, or a picture of
// the size its header states, within the bounds asked for, four bytes a
// pixel; never a crash, a hang or a picture sized from a claim past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "import/image_decode.h"

namespace {

// Small, so a header may claim more than it and the fuzzer stays fast.
constexpr int kMaxSide = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportImage image;
    const ImageDecode decode = decodeImage(data, size, kMaxSide, image);
    if (decode.fault != ImageFault::None) {
        if (!image.rgba.empty() || image.width != 0 || image.height != 0) std::abort();
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide) std::abort();
    if (image.width != decode.width || image.height != decode.height) std::abort();
    if (image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) std::abort();
    return 0;
}
