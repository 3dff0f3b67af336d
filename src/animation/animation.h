// Animation: the key tracks of one ANIM file and the pose that sampling them
// writes. Time is milliseconds from the start, angles radians, Y up, lengths
// in skeleton units.
//
// The ANIM layout is stated in animation/anim_format.h: the bone count,
// one block of rotation keys per bone in skeleton bone order (block 0 is the
// root; names are skipped, blocks match bones by position; a key count of
// zero or less means no keys), then the root's translation keys. Anything
// after the last translation key is ignored. A file is refused when it is
// shorter than its counts say; counts are checked against the bytes left
// before anything is allocated for them.
//
// A rotation key is RotY(ry) · RotX(rx) · RotZ(rz) (Z applies first). The
// root's Y turn goes to rootHeadingTrack instead, so bone 0 keeps
// RotX(rx) · RotZ(rz). Translation keys feed rootPlanarTrack with (x, 0, z)
// and rootHeightTrack with y. The root motion is then re-based: every
// animation starts at zero planar displacement with the identity heading,
// its displacement expressed in the frame of its first heading; the height
// stays absolute.
//
// After the last translation key an extension may follow (see
// core/extension_format.h): "TRAN" and "SCAL" chunks hold translation and
// scale tracks for bones other than the root, which sampling writes into
// the pose's bone translations and scales. A bone without such a track
// keeps its bind position or bind scale. A file whose extension lies about
// a length or a count, names a bone that is not there (or the root), or has
// two tracks for one bone in a chunk, is refused, with the reason in
// refusal. A "WGHT" chunk holds morph target weight tracks, which sampling
// writes into the pose's morph weights; a target index past the limit or
// two tracks for one target are refused likewise.
//
// A loaded Animation is immutable: sampling reads it and writes only the
// caller's AnimationCursor, so two fighters, or two threads, sample one
// animation at once, each with its own cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/key_track.h"
#include "math/fast_slerp.h"
#include "math/quaternion.h"
#include "math/vec3.h"
#include "skeleton/pose.h"

class Animation;

// One caller's sampling state for one animation: where its search stands in
// each track, and the pose the last sample wrote. Sized by the first sample
// (or reset) for an animation; later samples of animations of the same bone
// count allocate nothing.
struct AnimationCursor {
    TrackCursor rootHeading;
    TrackCursor rootHeight;
    TrackCursor rootPlanar;
    std::vector<TrackCursor> bones;  // one per bone track
    std::vector<TrackCursor> translations;  // one per translation track
    std::vector<TrackCursor> scales;        // one per scale track
    std::vector<TrackCursor> weights;       // one per morph weight track
    Pose pose;                       // the result of the last sample

    // Room for an animation of boneCount bones; allocates only when the
    // size changes.
    void resize(uint32_t boneCount);
    // Sized for animation, every track back to its first key.
    void reset(const Animation& animation);
    // A copy of the pose of the last sample.
    Pose currentPose() const { return pose; }
    // The pose of the last sample, valid until the next one.
    const Pose& sampledPose() const { return pose; }
};

// A translation or scale track of one bone: lengths in the parent's space
// (the bone's origin), or the scale along the bone's own axes.
struct BoneVec3Track {
    uint32_t bone = 0;  // 1 to boneCount - 1
    KeyTrack<Vec3> track;
};

// The weight track of one morph target of the skeleton.
struct MorphWeightTrack {
    uint32_t target = 0;  // below anim_format::kMaxMorphTarget
    KeyTrack<float> track;
};

class Animation {
public:
    // One track per bone, index = bone index.
    std::vector<KeyTrack<Quaternion>> boneTracks;
    // The root's vertical offset, absolute.
    KeyTrack<float> rootHeightTrack;
    // The root's horizontal displacement; y is always 0.
    KeyTrack<Vec3> rootPlanarTrack;
    // The root's turn about Y.
    KeyTrack<Quaternion> rootHeadingTrack;
    // The extension's tracks, at most one of each kind per bone, in file
    // order. Empty for a file of rotations only.
    std::vector<BoneVec3Track> translationTracks;
    std::vector<BoneVec3Track> scaleTracks;
    // Morph target weights, at most one track per target, in file order;
    // sampling writes them into the pose's morph weights.
    std::vector<MorphWeightTrack> weightTracks;
    // The time of the last translation key (0 without any), ms.
    float duration = 0.0f;
    std::string sourcePath;
    uint32_t boneCount = 0;
    // Why the last load refused its file's extension, in one line; empty
    // after a load that succeeded or a refusal of the sections before it.
    std::string refusal;

    // Reads the ANIM file at path, opened, read in one piece and closed here.
    // On success this animation holds the file's tracks and true is
    // returned. When the file cannot be opened nothing changes; when it is
    // not an animation, or is truncated or lying about its counts, only
    // duration changes (to 0) and false is returned. Prints nothing.
    bool loadFromFile(const std::string& path);
    // The same from the size bytes of a whole ANIM file in memory; the
    // source path is left empty.
    bool loadFromMemory(const unsigned char* bytes, size_t size);

    // The arcs of the rotation tracks' neighbouring keys (fastSlerpArc of
    // keys k and k + 1 of a track), worked out at load so that sampling does
    // not work them out again at every sample. A track whose key count no
    // longer matches its arcs (keys added after the load) is sampled without
    // them, with the same result.
    struct TrackArcs {
        uint32_t first = 0;  // into keyArcs
        uint32_t count = 0;  // one less than the keys, or 0
    };
    std::vector<SlerpArc> keyArcs;
    std::vector<TrackArcs> boneArcs;  // one per bone track
    TrackArcs rootHeadingArcs;

    // Works out keyArcs, boneArcs and rootHeadingArcs from the tracks.
    void prepareArcs();

    // Seeks every track to t (ms since the start) with cursor and writes the
    // result into cursor.pose. Allocates nothing once the cursor is sized
    // for this animation's bone count (a cursor of another size is reset
    // first).
    void sample(float t, AnimationCursor& cursor) const;

    // sample as it reads in full: each track sought one key at a time and
    // interpolated on its own with fastSlerp. The model sample is checked
    // against, bit for bit.
    void sampleOneByOne(float t, AnimationCursor& cursor) const;

private:
    // Whether cursor is sized for this animation's bones and tracks.
    bool cursorFits(const AnimationCursor& cursor) const;
    // The translation and scale tracks into cursor.pose's bone channels (none
    // when this animation has no such tracks); walking: the seek one key at
    // a time.
    void sampleBoneChannels(float t, AnimationCursor& cursor, bool walking) const;

    // The arcs of track, or null when they do not match its keys.
    const SlerpArc* arcsOf(const KeyTrack<Quaternion>& track, const TrackArcs& arcs) const {
        if (arcs.count == 0 || arcs.count + 1 != track.keyCount()) return nullptr;
        return keyArcs.data() + arcs.first;
    }
};
