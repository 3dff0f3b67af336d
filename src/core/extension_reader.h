// Reads the framing of the extension after a file's last section (see
// core/extension_format.h) and hands each chunk a format knows to that
// format's own parser. Nothing is allocated; a chunk's payload is a view of
// the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ExtensionChunk {
    uint32_t tag = 0;  // extension_format::tagValue of its four characters
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
};

// The chunks of one extension, read in file order.
class ExtensionChunks {
public:
    // tail: the bytes after the file's last section. format names the file
    // kind in refusals ("ANIM", "SKEL").
    ExtensionChunks(const uint8_t* tail, size_t size, const char* format);

    // Whether the tail is an extension of a version this reader knows. A
    // tail that does not start with the tag, or an extension of a later
    // version, is ignored as today's readers ignore every tail.
    bool present() const { return present_; }

    // The next chunk whose tag is one of known (count tags), skipping the
    // others. False at the end of the chunks, or when the framing lies:
    // then refusal() says why, in one line.
    bool next(const uint32_t* known, size_t count, ExtensionChunk& chunk);

    const std::string& refusal() const { return refusal_; }

private:
    bool refuse(const std::string& why);

    const char* format_;
    const uint8_t* at_ = nullptr;  // the next chunk header
    size_t left_ = 0;              // the chunk bytes from at_
    bool present_ = false;
    std::string refusal_;
};

// The four characters of tag, for messages.
std::string tagText(uint32_t tag);
