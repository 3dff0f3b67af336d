// The one image decoder of the front ends: the bytes of an image file (PNG,
// JPEG, BMP, TGA, ... through stb_image) as the character's RGBA8 picture.
// The picture is sized from the file's header before a pixel is decoded, so
// a small file that claims a huge picture is refused without allocating it.
// Each front end words the fault in its own refusal or warning.
#pragma once

#include <cstddef>
#include <string>

#include "import/character.h"

enum class ImageFault {
    None,
    TooManyBytes,  // more bytes than stb_image takes (2 GiB)
    NotAnImage,    // no header stb_image knows
    TooLarge,      // narrower or lower than 1, wider or taller than maxSide, or
                   // more pixels than the conversion takes (kMaxImagePixels)
    Damaged,       // the pixels do not decode as the header says, or a JPEG
                   // Huffman table claims more codes than it may hold
};

struct ImageDecode {
    ImageFault fault = ImageFault::None;
    // As the header states them (also for TooLarge); 0 when it reads not.
    int width = 0;
    int height = 0;
    // stb_image's reason for NotAnImage and Damaged, else empty.
    std::string why;
};

// Whatever the file stores (grey, grey and alpha, RGB, 16 bits), the picture
// is RGBA8, top row first. image is set only when the fault is None.
ImageDecode decodeImage(const unsigned char* bytes, size_t size, int maxSide, ImportImage& image);
