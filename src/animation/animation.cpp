#include "animation/animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "animation/anim_format.h"
#include "core/byte_reader.h"
#include "core/file_bytes.h"
#include "math/fast_slerp.h"
#include "math/matrix4.h"

namespace {

using namespace anim_format;

// The key count of a block: a negative count means no keys. False when the
// keys cannot fit in the bytes left.
bool readKeyCount(ByteReader& in, uint32_t& count) {
    int32_t stored;
    if (!in.i32(stored)) return false;
    count = stored > 0 ? static_cast<uint32_t>(stored) : 0;
    return in.fits(count, kKeySize);
}

bool readBoneBlock(ByteReader& in, uint32_t bone, Animation& anim) {
    uint32_t keys;
    if (!in.skip(kBoneNameSize) || !readKeyCount(in, keys)) return false;
    KeyTrack<Quaternion>& track = anim.boneTracks[bone];
    track.times.reserve(keys);
    track.values.reserve(keys);
    if (bone == 0) {
        anim.rootHeadingTrack.times.reserve(keys);
        anim.rootHeadingTrack.values.reserve(keys);
    }
    Matrix4 rotX, rotY, rotZ, xz, rotation;
    for (uint32_t k = 0; k < keys; ++k) {
        float time, rx, ry, rz;
        if (!in.f32(time) || !in.f32(rx) || !in.f32(ry) || !in.f32(rz)) return false;
        rotX.setRotationX(rx);
        rotZ.setRotationZ(rz);
        xz.setProduct(rotX, rotZ);
        Quaternion q;
        if (bone == 0) {
            // The root's turn about Y is its heading; its own rotation keeps
            // only the X and Z parts.
            anim.rootHeadingTrack.addKey(time, Quaternion(std::cos(ry * 0.5f), 0.0f, std::sin(ry * 0.5f), 0.0f));
            q.setFromMatrix(xz);
        } else {
            rotY.setRotationY(ry);
            rotation.setProduct(rotY, xz);
            q.setFromMatrix(rotation);
        }
        track.addKey(time, q);
    }
    return true;
}

bool readTranslationKeys(ByteReader& in, Animation& anim) {
    uint32_t keys;
    if (!readKeyCount(in, keys)) return false;
    anim.rootPlanarTrack.times.reserve(keys);
    anim.rootPlanarTrack.values.reserve(keys);
    anim.rootHeightTrack.times.reserve(keys);
    anim.rootHeightTrack.values.reserve(keys);
    for (uint32_t k = 0; k < keys; ++k) {
        float time, x, y, z;
        if (!in.f32(time) || !in.f32(x) || !in.f32(y) || !in.f32(z)) return false;
        // Only a key the tracks keep can end the animation.
        if (anim.rootPlanarTrack.addKey(time, Vec3(x, 0.0f, z)) && time > anim.duration) anim.duration = time;
        anim.rootHeightTrack.addKey(time, y);
    }
    return true;
}

// Moves the root motion so that it starts at zero displacement facing
// forward: displacements become offsets from the first key, turned back by
// the first heading, and every heading becomes relative to the first.
void rebaseRootMotion(Animation& anim) {
    std::vector<Vec3>& planar = anim.rootPlanarTrack.values;
    std::vector<Quaternion>& headings = anim.rootHeadingTrack.values;
    const Vec3 p0 = planar.empty() ? Vec3() : planar[0];
    const Quaternion q0 = headings.empty() ? Quaternion() : headings[0];

    Matrix4 turnBack;
    q0.toMatrix(turnBack);
    turnBack.transpose();
    Matrix4 toOrigin;
    toOrigin.setTranslation(-p0.x, -p0.y, -p0.z);
    Matrix4 rebase;
    rebase.setProduct(turnBack, toOrigin);
    for (Vec3& p : planar) p = transformPoint(rebase, p);
    if (!planar.empty()) planar[0] = Vec3(0.0f, 0.0f, 0.0f);

    for (Quaternion& q : headings) q = q0.inverseTimes(q);
}

bool parseAnim(const uint8_t* data, size_t size, Animation& anim) {
    ByteReader in(data, size);
    const uint8_t* magic = in.take(kMagicFieldSize);
    if (!magic || std::memcmp(magic, kMagic, kMagicSize) != 0) return false;

    uint32_t boneCount;
    if (!in.u32(boneCount)) return false;
    // Each block holds at least its name and key count, and the translation
    // key count follows them all.
    const uint64_t leastRest = uint64_t(boneCount) * kBoneBlockFixedSize + kCountSize;
    if (leastRest > in.remaining()) return false;
    anim.boneCount = boneCount;
    anim.boneTracks.resize(boneCount);

    for (uint32_t bone = 0; bone < boneCount; ++bone)
        if (!readBoneBlock(in, bone, anim)) return false;
    if (!readTranslationKeys(in, anim)) return false;
    rebaseRootMotion(anim);
    return true;
}

}  // namespace

bool Animation::loadFromFile(const std::string& path) {
    FileBytes file;
    if (!readFileBytes(path, file)) return false;
    if (!loadFromMemory(file.data.get(), file.size)) return false;
    sourcePath = path;
    return true;
}

bool Animation::loadFromMemory(const unsigned char* bytes, size_t size) {
    duration = 0.0f;
    // Built apart and moved in whole, so a refused file leaves no half-read
    // tracks behind.
    Animation loaded;
    if (!parseAnim(bytes, size, loaded)) return false;
    *this = std::move(loaded);
    return true;
}

void AnimationCursor::resize(uint32_t boneCount) {
    if (bones.size() != boneCount) bones.resize(boneCount);
    if (pose.boneCount() != boneCount) pose = Pose(boneCount);
}

void AnimationCursor::reset(const Animation& animation) {
    resize(animation.boneCount);
    rootHeading = rootHeight = rootPlanar = TrackCursor();
    for (TrackCursor& bone : bones) bone = TrackCursor();
}

void Animation::sample(float t, AnimationCursor& cursor) const {
    if (cursor.bones.size() != boneCount || cursor.pose.boneCount() != boneCount) cursor.reset(*this);
    Pose& pose = cursor.pose;
    rootHeadingTrack.seek(t, cursor.rootHeading);
    rootHeightTrack.seek(t, cursor.rootHeight);
    rootPlanarTrack.seek(t, cursor.rootPlanar);
    pose.setRootHeight(rootHeightTrack.value(cursor.rootHeight));
    pose.setRootTranslation(rootPlanarTrack.value(cursor.rootPlanar));

    // The rotations are gathered and interpolated in batches, which keeps
    // several independent slerps in flight at once.
    const size_t kBatch = 16;
    SlerpTask pending[kBatch];
    size_t count = 0;
    auto interpolate = [&](const KeyTrack<Quaternion>& track, const TrackCursor& at, Quaternion& out) {
        const KeyTrack<Quaternion>::Blend blend = track.blendAt(at);
        if (!blend.b) {
            out = blend.a ? *blend.a : Quaternion();
            return;
        }
        pending[count++] = SlerpTask{blend.a, blend.b, blend.u, &out};
        if (count == kBatch) {
            fastSlerpTasks(pending, count);
            count = 0;
        }
    };

    Quaternion heading;
    interpolate(rootHeadingTrack, cursor.rootHeading, heading);
    uint32_t n = boneCount;
    if (n > boneTracks.size()) n = static_cast<uint32_t>(boneTracks.size());
    const KeyTrack<Quaternion>* tracks = boneTracks.data();
    TrackCursor* cursors = cursor.bones.data();
    Quaternion* rotations = pose.rotations();
    for (uint32_t i = 0; i < n; ++i) {
        tracks[i].seek(t, cursors[i]);
        interpolate(tracks[i], cursors[i], rotations[i]);
    }
    fastSlerpTasks(pending, count);
    pose.setRootHeading(heading);
}
