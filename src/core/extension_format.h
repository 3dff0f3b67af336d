// The extension both binary formats (SKEL and ANIM) may carry after their
// last section, where today's readers stop reading. Little-endian, packed:
//
//   char tag[4] "DRVX", uint32 version (1), uint32 L,
//   then L bytes of chunks, each: char tag[4], uint32 payload length n,
//   n payload bytes.
//
// A reader skips the chunks it does not know; each format states the
// payload of its own chunks (skeleton/skel_format.h, animation/anim_format.h)
// and docs/formats.md describes them for authors. Bytes after the L bytes of
// chunks are ignored, as are tails that do not start with the tag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace extension_format {

constexpr char kTag[] = "DRVX";
constexpr size_t kTagSize = 4;
constexpr uint32_t kVersion = 1;

// Header: the tag, the version, the byte length of the chunks.
constexpr size_t kVersionOffset = 4;
constexpr size_t kChunkBytesOffset = 8;
constexpr size_t kHeaderSize = 12;

// Chunk header: the chunk's tag, its payload length.
constexpr size_t kChunkTagOffset = 0;
constexpr size_t kChunkLengthOffset = 4;
constexpr size_t kChunkHeaderSize = 8;

static_assert(sizeof(kTag) - 1 == kTagSize, "four tag characters");
static_assert(kVersionOffset == kTagSize && kChunkBytesOffset == kVersionOffset + 4 &&
                  kHeaderSize == kChunkBytesOffset + 4,
              "the header is the tag and two packed uint32");
static_assert(kChunkLengthOffset == kChunkTagOffset + kTagSize && kChunkHeaderSize == kChunkLengthOffset + 4,
              "a chunk header is a tag and a uint32 length");

// A tag as the uint32 its four bytes read as, little-endian.
constexpr uint32_t tagValue(const char (&tag)[5]) {
    return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 | uint32_t(uint8_t(tag[2])) << 16 |
           uint32_t(uint8_t(tag[3])) << 24;
}

}  // namespace extension_format
