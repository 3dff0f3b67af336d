/*
 * Builds a whole BMP in memory, 54 bytes of headers and then the pixel rows, before writing it
 * out. Row sizes are worked out first because the headers state the totals ahead of the pixels.
 */
#include "offline/bmp_writer.h"

#include "offline/byte_writer.h"

std::string encodeBmp(const RgbImage& image) {
    const uint32_t rowBytes = static_cast<uint32_t>(image.width) * 3;
    // BMP rows fill whole multiples of four bytes: width 5 gives 15 bytes, rounded up to 16, while
    // width 4 gives 12 and stays 12.
    const uint32_t paddedRow = (rowBytes + 3) & ~3u;
    const uint32_t pixelBytes = paddedRow * static_cast<uint32_t>(image.height);
    ByteWriter out;
    // BITMAPFILEHEADER
    out.raw("BM", 2);
    out.u32(14 + 40 + pixelBytes);
    out.u32(0);
    out.u32(14 + 40);
    // BITMAPINFOHEADER; a positive height means rows are stored bottom-up.
    out.u32(40);
    out.i32(image.width);
    out.i32(image.height);
    out.u8(1); out.u8(0);    // planes
    out.u8(24); out.u8(0);   // bits per pixel
    out.u32(0);              // no compression
    out.u32(pixelBytes);
    out.i32(2835);           // 72 dpi
    out.i32(2835);
    out.u32(0);
    out.u32(0);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            // BMP stores blue first, so the R, G, B bytes go out in reverse.
            out.u8(p[2]);
            out.u8(p[1]);
            out.u8(p[0]);
        }
        for (uint32_t pad = rowBytes; pad < paddedRow; ++pad) out.u8(0);
    }
    return out.take();
}

bool writeBmp(const std::string& path, const RgbImage& image) { return writeFileBytes(path, encodeBmp(image)); }
