/*
 * Turns animation records into the bytes of an animation file and writes them to disk. The bone
 * rotation keys come first, then the root's translation keys, and last an extension with whichever
 * of the translation, scale and weight tracks exist. Each track list is encoded to a payload of
 * its own before it is added as a chunk. All fields go through ByteWriter, so their order here is
 * the file layout and must change together with the loader.
 */
#include "offline/anim_writer.h"

#include "animation/anim_format.h"
#include "offline/byte_writer.h"
#include "offline/extension_writer.h"

// The track count, then for each track its bone, key count and keys of 16 bytes. One track with
// two keys takes 4 + 8 + 32 = 44 bytes.
std::string encodeAnimVec3Tracks(const std::vector<AnimVec3Track>& tracks) {
    ByteWriter out;
    out.u32(static_cast<uint32_t>(tracks.size()));
    for (const AnimVec3Track& track : tracks) {
        out.i32(track.bone);
        out.u32(static_cast<uint32_t>(track.keys.size()));
        for (const AnimTranslationKey& key : track.keys) {
            out.f32(key.time);
            out.f32(key.x);
            out.f32(key.y);
            out.f32(key.z);
        }
    }
    return out.take();
}

// Laid out like the vector tracks, but with keys of 8 bytes: one track with two keys takes 4 + 8 +
// 16 = 28 bytes.
std::string encodeAnimWeightTracks(const std::vector<AnimWeightTrack>& tracks) {
    ByteWriter out;
    out.u32(static_cast<uint32_t>(tracks.size()));
    for (const AnimWeightTrack& track : tracks) {
        out.u32(track.target);
        out.u32(static_cast<uint32_t>(track.keys.size()));
        for (const AnimWeightKey& key : track.keys) {
            out.f32(key.time);
            out.f32(key.weight);
        }
    }
    return out.take();
}

std::string encodeAnim(const AnimFile& file) {
    using namespace anim_format;
    ByteWriter out;
    out.raw(kMagic, kMagicSize);
    out.u8(file.fifthMagicByte);
    out.u32(static_cast<uint32_t>(file.bones.size()));
    for (const AnimBoneRecord& bone : file.bones) {
        out.nameField(bone.name, kBoneNameSize);
        // An override changes only the number written, not the keys that follow. With keyCount 5
        // and two keys, the file says 5 and holds two.
        out.i32(bone.overrideKeyCount ? bone.keyCount : static_cast<int32_t>(bone.keys.size()));
        for (const AnimRotationKey& key : bone.keys) {
            out.f32(key.time);
            out.f32(key.rx);
            out.f32(key.ry);
            out.f32(key.rz);
        }
    }
    out.i32(file.overrideTranslationKeyCount ? file.translationKeyCount
                                             : static_cast<int32_t>(file.translationKeys.size()));
    for (const AnimTranslationKey& key : file.translationKeys) {
        out.f32(key.time);
        out.f32(key.x);
        out.f32(key.y);
        out.f32(key.z);
    }
    // The extension comes after the root's translation keys, and its chunks are added in the fixed
    // order translation, scale, weight.
    ExtensionWriter extension;
    if (!file.translationTracks.empty()) extension.chunk(kTranslationTag, encodeAnimVec3Tracks(file.translationTracks));
    if (!file.scaleTracks.empty()) extension.chunk(kScaleTag, encodeAnimVec3Tracks(file.scaleTracks));
    if (!file.weightTracks.empty()) extension.chunk(kWeightTag, encodeAnimWeightTracks(file.weightTracks));
    extension.appendTo(out);
    return out.take();
}

bool writeAnim(const std::string& path, const AnimFile& file) { return writeFileBytes(path, encodeAnim(file)); }
