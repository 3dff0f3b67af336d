/*
 * Gathers tagged chunks in memory first, because the header written ahead of them carries their
 * total byte count, which leaves out the header itself. A 12-byte payload adds 20: tag, size and
 * data.
 */
#include "offline/extension_writer.h"

#include <cstdint>

#include "core/extension_format.h"

void ExtensionWriter::chunk(const char* tag, const std::string& payload) {
    ByteWriter out;
    out.raw(tag, extension_format::kTagSize);
    out.u32(static_cast<uint32_t>(payload.size()));
    out.raw(payload.data(), payload.size());
    chunks_ += out.bytes();
}

void ExtensionWriter::appendTo(ByteWriter& out) const {
    if (chunks_.empty()) return;
    out.raw(extension_format::kTag, extension_format::kTagSize);
    out.u32(extension_format::kVersion);
    out.u32(static_cast<uint32_t>(chunks_.size()));
    out.raw(chunks_.data(), chunks_.size());
}
