// Animation: the key tracks of one ANIM file and the pose that sampling them
// writes. Time is milliseconds from the start, angles radians, Y up, lengths
// in skeleton units.
//
// The ANIM file, little-endian and packed:
//   5 bytes   magic "ANIM" (the fifth byte is ignored)
//   uint32    boneCount B
//   B blocks  in skeleton bone order (block 0 is the root):
//               21 bytes name (skipped; blocks match bones by position)
//               int32    rotation key count K (K ≤ 0: no keys)
//               K keys   float32 time, rx, ry, rz
//   int32     translation key count T (T ≤ 0: no keys)
//   T keys    float32 time, x, y (vertical), z
// Anything after the last translation key is ignored. A file is refused when
// it is shorter than its counts say; counts are checked against the bytes
// left before anything is allocated for them.
//
// A rotation key is RotY(ry) · RotX(rx) · RotZ(rz) (Z applies first). The
// root's Y turn goes to rootHeadingTrack instead, so bone 0 keeps
// RotX(rx) · RotZ(rz). Translation keys feed rootPlanarTrack with (x, 0, z)
// and rootHeightTrack with y. The root motion is then re-based: every
// animation starts at zero planar displacement with the identity heading,
// its displacement expressed in the frame of its first heading; the height
// stays absolute.
//
// An Animation is a value: copying it copies every track with its cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "animation/key_track.h"
#include "math/quaternion.h"
#include "math/vec3.h"
#include "skeleton/pose.h"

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
    // The buffer that sample writes; boneCount rotations.
    Pose pose;
    // The time of the last translation key (0 without any), ms.
    float duration = 0.0f;
    std::string sourcePath;
    uint32_t boneCount = 0;

    // Reads the ANIM file at path, opened, read in one piece and closed here.
    // On success this animation holds the file's tracks and true is
    // returned. When the file cannot be opened nothing changes; when it is
    // not an animation, or is truncated or lying about its counts, only
    // duration changes (to 0) and false is returned. Prints nothing.
    bool loadFromFile(const std::string& path);

    // Seeks every track to t (ms since the start) and writes the result into
    // pose. Allocates nothing.
    void sample(float t);

    // A copy of the pose of the last sample.
    Pose currentPose() const { return pose; }
    // The pose of the last sample, for callers that copy it into storage of
    // their own without allocating. Valid until the next sample.
    const Pose& sampledPose() const { return pose; }
};
