// The extension after a file's last section (core/extension_format.h):
// chunks are added one by one, then written behind the sections in one
// piece. Without chunks nothing is written, so a file that needs no
// extension comes out as it always did.
#pragma once

#include <string>

#include "offline/byte_writer.h"

class ExtensionWriter {
public:
    // A chunk of tag (four characters) holding payload.
    void chunk(const char* tag, const std::string& payload);
    bool empty() const { return chunks_.empty(); }
    // The tag, version, length and chunks onto out; nothing when empty.
    void appendTo(ByteWriter& out) const;

private:
    std::string chunks_;
};
