// The reader of a skeleton file's "MRPH" chunk (layout in skel_format.h):
// the payload into morph targets, every count checked against the bytes
// left before anything is allocated for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/morph_target.h"

// The targets of payload over a skin of vertexCount vertices and
// normalCount normal records. False with one line in reason when the
// payload is short, long, or names a count, kind or element out of range;
// targets is then empty.
bool readMorphChunk(const uint8_t* payload, uint32_t size, uint32_t vertexCount, uint32_t normalCount,
                    std::vector<MorphTarget>& targets, std::string& reason);
