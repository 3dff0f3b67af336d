// The front ends' one image decoder: what it takes, the size it reads from
// a header before decoding, and each fault it tells apart.
#include "import/image_decode.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <climits>
#include <string>
#include <vector>

namespace {

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A PNG of width by height pixels of `channels` each, pixel i's bytes i*7+c.
std::string png(int width, int height, int channels) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    std::string bytes;
    stbi_write_png_to_func(append, &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

// A JPEG of the same pixels.
std::string jpeg(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 200);
    std::string bytes;
    stbi_write_jpg_to_func(append, &bytes, width, height, 3, pixels.data(), 90);
    return bytes;
}

// The PNG with its header's width and height replaced (big-endian, IHDR).
std::string claiming(std::string bytes, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        bytes[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return bytes;
}

ImageDecode decode(const std::string& bytes, int maxSide, ImportImage& image) {
    return decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxSide, image);
}

TEST(ImageDecode, AnyChannelCountBecomesRgbaTopRowFirst) {
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        ImportImage image;
        const ImageDecode result = decode(png(3, 2, channels), 16, image);
        ASSERT_EQ(result.fault, ImageFault::None) << result.why;
        EXPECT_EQ(result.width, 3);
        EXPECT_EQ(result.height, 2);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        ASSERT_EQ(image.rgba.size(), 3u * 2u * 4u);
        // Pixel 4 (second row, second column): grey repeats into RGB, a
        // missing alpha is opaque.
        const size_t first = 4 * static_cast<size_t>(channels);
        const unsigned char v = static_cast<unsigned char>(first * 7);
        const unsigned char* p = &image.rgba[4 * 4];
        EXPECT_EQ(p[0], v);
        EXPECT_EQ(p[1], channels >= 3 ? static_cast<unsigned char>((first + 1) * 7) : v);
        EXPECT_EQ(p[3], channels == 2 || channels == 4 ? static_cast<unsigned char>((first + channels - 1) * 7) : 255);
    }
}

TEST(ImageDecode, AJpegDecodesToItsSize) {
    ImportImage image;
    const ImageDecode result = decode(jpeg(5, 3), 16, image);
    ASSERT_EQ(result.fault, ImageFault::None) << result.why;
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.rgba.size(), 5u * 3u * 4u);
}

TEST(ImageDecode, TellsEachFaultApartAndLeavesThePictureAlone) {
    const std::string good = png(4, 4, 3);
    std::string cut = good.substr(0, good.size() / 2);
    // A Huffman table whose 16 counts claim 16 * 19 = 304 codes, where a
    // table holds 256 at most: the header is not read at all.
    const std::string lyingTable = std::string("\xFF\xD8\xFF\xC4\x01\x13\x00", 7) + std::string(16, '\x13') +
                                   std::string(304, '\x01') + "\xFF\xD9";
    // The same table behind the frame header of a real JPEG, as a second
    // table in a segment, where only a walk of the segment finds it.
    std::string secondTable = jpeg(4, 4);
    {
        const size_t dht = secondTable.find("\xFF\xC4");
        const std::string extra = std::string("\x11", 1) + std::string(16, '\x13') + std::string(304, '\x01');
        const size_t length = (static_cast<unsigned char>(secondTable[dht + 2]) << 8 |
                               static_cast<unsigned char>(secondTable[dht + 3]));
        const size_t grown = length + extra.size();
        secondTable[dht + 2] = static_cast<char>(grown >> 8);
        secondTable[dht + 3] = static_cast<char>(grown & 0xFF);
        secondTable.insert(dht + 2 + length, extra);
    }
    struct Case {
        const char* name;
        std::string bytes;
        int maxSide;
        ImageFault fault;
        int width, height;  // as the header says
    } cases[] = {
        {"not an image", "this is no picture at all", 16, ImageFault::NotAnImage, 0, 0},
        {"no bytes", "", 16, ImageFault::NotAnImage, 0, 0},
        {"wider than the side", claiming(good, 17, 4), 16, ImageFault::TooLarge, 17, 4},
        {"taller than the side", claiming(good, 4, 17), 16, ImageFault::TooLarge, 4, 17},
        {"more pixels than the conversion takes", claiming(good, 9000, 9000), 16384, ImageFault::TooLarge, 9000, 9000},
        {"a header and half its pixels", cut, 16, ImageFault::Damaged, 4, 4},
        {"a JPEG table of more codes than it holds", lyingTable, 16, ImageFault::Damaged, 0, 0},
        {"the same as a JPEG's second table", secondTable, 16, ImageFault::Damaged, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportImage image;
        image.width = -7;
        const ImageDecode result = decode(c.bytes, c.maxSide, image);
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
        EXPECT_EQ(c.fault == ImageFault::TooLarge, result.why.empty()) << result.why;
        EXPECT_EQ(image.width, -7);
        EXPECT_TRUE(image.rgba.empty());
    }
}

TEST(ImageDecode, RefusesMoreBytesThanTheDecoderCountsWithoutReadingThem) {
    const std::string good = png(2, 2, 3);
    ImportImage image;
    const ImageDecode result = decodeImage(reinterpret_cast<const unsigned char*>(good.data()),
                                           static_cast<size_t>(INT_MAX) + 1, 16, image);
    EXPECT_EQ(result.fault, ImageFault::TooManyBytes);
    EXPECT_TRUE(image.rgba.empty());
}

}  // namespace
