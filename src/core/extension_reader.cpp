/*
 * Walks the chunks that may follow a file's last section. The constructor checks the header and
 * sets at_ and left_, then next() moves both past one chunk per turn. Each length is compared with
 * the bytes left before at_ moves. Framing errors go through refuse(), which empties the range, so
 * later calls of next() return false.
 */
#include "core/extension_reader.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/extension_format.h"

using namespace extension_format;

// The lowest byte comes first: 0x58565244 gives "DRVX".
std::string tagText(uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

ExtensionChunks::ExtensionChunks(const uint8_t* tail, size_t size, const char* format) : format_(format) {
    if (size < kTagSize || std::memcmp(tail, kTag, kTagSize) != 0) return;
    present_ = true;
    // present_ stays true here, so a cut header is told apart from no extension.
    if (size < kHeaderSize) {
        refuse("its extension header is cut short");
        return;
    }
    const uint32_t version = u32At(tail + kVersionOffset);
    if (version != kVersion) {
        // A later version may frame its chunks otherwise: its file still
        // plays what its sections hold.
        present_ = false;
        return;
    }
    const uint32_t chunkBytes = u32At(tail + kChunkBytesOffset);
    // size is at least kHeaderSize by now, so the subtraction cannot wrap.
    if (chunkBytes > size - kHeaderSize) {
        refuse("its extension claims " + std::to_string(chunkBytes) + " bytes of chunks, " +
               std::to_string(size - kHeaderSize) + " are left");
        return;
    }
    at_ = tail + kHeaderSize;
    left_ = chunkBytes;
}

bool ExtensionChunks::refuse(const std::string& why) {
    refusal_ = std::string(format_) + " file refused: " + why;
    at_ = nullptr;
    left_ = 0;
    return false;
}

bool ExtensionChunks::next(const uint32_t* known, size_t count, ExtensionChunk& chunk) {
    while (left_ > 0) {
        if (left_ < kChunkHeaderSize) return refuse("its last extension chunk header is cut short");
        const uint32_t tag = u32At(at_ + kChunkTagOffset);
        const uint32_t length = u32At(at_ + kChunkLengthOffset);
        const size_t room = left_ - kChunkHeaderSize;
        if (length > room)
            return refuse("chunk \"" + tagText(tag) + "\" claims " + std::to_string(length) + " bytes, " +
                          std::to_string(room) + " are left");
        const uint8_t* payload = at_ + kChunkHeaderSize;
        // Moving on before the tag is compared skips unknown chunks. With left_ 20 and length 4,
        // room is 12 and left_ becomes 8.
        at_ = payload + length;
        left_ = room - length;
        for (size_t k = 0; k < count; ++k) {
            if (known[k] != tag) continue;
            chunk.tag = tag;
            chunk.payload = payload;
            chunk.size = length;
            return true;
        }
    }
    return false;
}
