/*
 * Turns a morph chunk's bytes into targets in one forward pass. readMorphChunk reads the target
 * count, then for each target its name, default weight, vertex list and normal list, handing the
 * lists to readList. Both share one ByteReader, so the order of reads is the layout itself. The
 * first failure stops the pass, and readMorphChunk then empties the targets so that no half-read
 * set reaches the caller.
 */
#include "skeleton/morph_chunk.h"

#include "core/byte_reader.h"
#include "skeleton/morph_blend.h"
#include "skeleton/skel_format.h"

namespace {

using namespace skel_format;

bool readList(ByteReader& in, uint32_t elementCount, const char* what, MorphDeltas& list, std::string& reason) {
    uint32_t kind = 0, count = 0;
    if (!in.u32(kind) || !in.u32(count)) {
        reason = std::string("a morph target's ") + what + " list is cut short";
        return false;
    }
    if (kind != kMorphDense && kind != kMorphSparse) {
        reason = std::string("a morph target's ") + what + " list is of kind " + std::to_string(kind);
        return false;
    }
    list.dense = kind == kMorphDense;
    // A list names at most every element once; the bytes must be there
    // before anything is allocated for them.
    const uint64_t recordSize = kMorphDeltaSize + (list.dense ? 0 : kMorphIndexSize);
    // This one test covers the index and delta blocks together, which is why the two takes below
    // use their pointers without a null check. A dense list must match the element count exactly,
    // since its deltas carry no indices; a sparse one may be shorter, even empty.
    if (count > elementCount || (list.dense && count != elementCount) || !in.fits(count, recordSize)) {
        reason = std::string("a morph target's ") + what + " list holds " + std::to_string(count) + " deltas for " +
                 std::to_string(elementCount) + " elements, or more than the bytes left";
        return false;
    }
    // A dense list leaves indices empty, as checkMorphDeltas requires. For a sparse one the whole
    // index block comes first, then the whole delta block; they are not interleaved.
    if (!list.dense) {
        list.indices.resize(count);
        const uint8_t* p = in.take(size_t(count) * kMorphIndexSize);
        for (uint32_t j = 0; j < count; ++j) list.indices[j] = u32At(p + size_t(j) * kMorphIndexSize);
    }
    list.deltas.resize(count);
    const uint8_t* p = in.take(size_t(count) * kMorphDeltaSize);
    for (uint32_t j = 0; j < count; ++j) {
        const uint8_t* d = p + size_t(j) * kMorphDeltaSize;
        list.deltas[j] = Vec3(f32At(d), f32At(d + 4), f32At(d + 8));
    }
    // The counts are settled by now; what this still catches is a sparse index out of range or out
    // of rising order.
    return checkMorphDeltas(list, elementCount, what, reason);
}

}  // namespace

bool readMorphChunk(const uint8_t* payload, uint32_t size, uint32_t vertexCount, uint32_t normalCount,
                    std::vector<MorphTarget>& targets, std::string& reason) {
    targets.clear();
    ByteReader in(payload, size);
    uint32_t count = 0;
    // Bounding the count by the smallest possible target keeps a tiny payload from causing a large
    // resize below.
    if (!in.u32(count) || count == 0 || count > kMaxMorphTargets || !in.fits(count, kMorphTargetMinSize)) {
        reason = "the target count " + std::to_string(count) + " is not 1 to " + std::to_string(kMaxMorphTargets) +
                 " or does not fit the chunk";
        return false;
    }
    targets.resize(count);
    for (uint32_t t = 0; t < count; ++t) {
        MorphTarget& target = targets[t];
        uint32_t nameSize = 0;
        const uint8_t* name = nullptr;
        // The order matters: the length is bounded before the bytes are taken, and the weight is
        // read from just behind the name.
        if (!in.u32(nameSize) || nameSize > kMaxMorphNameSize || !(name = in.take(nameSize)) ||
            !in.f32(target.defaultWeight)) {
            reason = "morph target " + std::to_string(t) + " has a name of " + std::to_string(nameSize) +
                     " bytes, too long or cut short";
            targets.clear();
            return false;
        }
        target.name.assign(reinterpret_cast<const char*>(name), nameSize);
        if (!readList(in, vertexCount, "vertex", target.positions, reason) ||
            !readList(in, normalCount, "normal", target.normals, reason)) {
            // The list's own message is kept behind the target's number, as in "morph target 2: a
            // morph target's normal list is cut short".
            reason = "morph target " + std::to_string(t) + ": " + reason;
            targets.clear();
            return false;
        }
    }
    if (in.remaining() != 0) {
        reason = std::to_string(in.remaining()) + " bytes follow the last morph target";
        targets.clear();
        return false;
    }
    return true;
}
