/*
 * Turns the bytes of an ANIM file into key tracks, and samples those tracks into a pose at a given
 * time. Loading reads the rotation blocks, the root's translation keys and the optional extension
 * chunks in that order, then re-bases the root motion and prepares the arcs between neighbouring
 * rotation keys. Sampling comes in two forms: one batches the bone interpolations on the prepared
 * arcs, the other handles each track by itself. Both keep their place between calls in the
 * caller's cursor, which is reset first when its sizes do not match the animation.
 */
#include "animation/animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "animation/anim_format.h"
#include "core/byte_reader.h"
#include "core/extension_format.h"
#include "core/extension_reader.h"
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
    // The sign is tested before the cast: a stored -1 cast directly would become 4294967295 and
    // fail the fit check instead of meaning an empty track.
    count = stored > 0 ? static_cast<uint32_t>(stored) : 0;
    return in.fits(count, kKeySize);
}

// Reads the block at the reader's position into the track of bone, which must already exist, so
// parseAnim sizes boneTracks before the first call. A false return can leave some keys behind;
// loadFromMemory then drops the whole animation.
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
        // RotX · RotZ is needed in both cases: the root keeps just this, while the other bones get
        // RotY multiplied on its left.
        xz.setProduct(rotX, rotZ);
        Quaternion q;
        // The heading is built straight from the angle, w first, with half of ry: a quarter turn
        // gives about (0.707, 0, 0.707, 0).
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
        // addKey may drop a key whose time runs backwards or is not finite. For the root, both
        // tracks are given the same times, so they keep and drop the same keys.
        track.addKey(time, q);
    }
    return true;
}

// Splits each key into a planar and a height part under one time, so the two tracks stay in step.
// Keys at 0, 500 and 300 ms leave two keys and a duration of 500, because the third is dropped.
// Negative times never lower the duration below its starting 0.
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
    // Copies, not references: the loops below overwrite element 0, while the later keys still need
    // its original value. An empty track gives the zero vector or the identity, which leaves the
    // other track unchanged by it.
    const Vec3 p0 = planar.empty() ? Vec3() : planar[0];
    const Quaternion q0 = headings.empty() ? Quaternion() : headings[0];

    Matrix4 turnBack;
    q0.toMatrix(turnBack);
    // The transpose of a rotation matrix is its inverse, so this undoes the first heading. That
    // holds because heading keys are built from a sine and cosine and so have unit length.
    turnBack.transpose();
    Matrix4 toOrigin;
    toOrigin.setTranslation(-p0.x, -p0.y, -p0.z);
    Matrix4 rebase;
    // The move to the origin applies first, then the turn. With a first heading of half a turn, p0
    // = (10, 0, 4) and p = (13, 0, 8) give the offset (3, 0, 4), which is turned back to (-3, 0,
    // -4).
    rebase.setProduct(turnBack, toOrigin);
    for (Vec3& p : planar) p = transformPoint(rebase, p);
    // Pins the start to exact zero, whatever rounding the matrix product leaves.
    if (!planar.empty()) planar[0] = Vec3(0.0f, 0.0f, 0.0f);

    // All headings turn about the same axis, so their angles simply subtract: 30 and 50 degrees
    // become 0 and 20.
    for (Quaternion& q : headings) q = q0.inverseTimes(q);
}

// Stores the reason and returns false, so a reader can refuse in a single return statement.
bool refuseWith(std::string& refusal, const std::string& why) {
    refusal = why;
    return false;
}

// One "TRAN" or "SCAL" chunk into tracks. False with the reason in refusal
// when the payload lies about a count or names a bone it cannot drive.
bool readVec3Tracks(const ExtensionChunk& chunk, uint32_t boneCount, std::vector<BoneVec3Track>& tracks,
                    std::string& refusal) {
    const std::string where = "ANIM file refused: chunk \"" + tagText(chunk.tag) + "\" ";
    ByteReader in(chunk.payload, chunk.size);
    uint32_t count;
    if (!in.u32(count)) return refuseWith(refusal, where + "is too short for its track count");
    if (!in.fits(count, kTrackFixedSize))
        return refuseWith(refusal, where + "claims " + std::to_string(count) + " tracks, room for " +
                         std::to_string(in.remaining() / kTrackFixedSize));
    // One flag per bone catches a repeated bone in whatever order the tracks come. Its size is
    // bounded, since parseAnim has already checked boneCount against the bytes of the file.
    std::vector<bool> seen(boneCount, false);
    // Sized once, before the loop: the references into the vector, and the track number worked out
    // from &out - tracks.data(), hold only while it does not grow.
    tracks.resize(count);
    for (BoneVec3Track& out : tracks) {
        // The count fitted the payload as bare track headers; the keys of
        // the tracks before may still have used the room.
        const uint8_t* fixed = in.take(kTrackFixedSize);
        if (!fixed)
            return refuseWith(refusal, where + "ends inside track " + std::to_string(&out - tracks.data()) + " of " +
                                          std::to_string(count));
        // Read as signed, so stored bits of all ones are reported as bone -1 and stopped by the
        // range test.
        const int32_t bone = i32At(fixed + kTrackBoneOffset);
        const uint32_t keys = u32At(fixed + kTrackKeyCountOffset);
        const std::string track = "has a track for bone " + std::to_string(bone);
        if (bone == 0) return refuseWith(refusal, where + track + ", which keeps the root's keys");
        if (bone < 0 || uint32_t(bone) >= boneCount)
            return refuseWith(refusal, where + track + ", the file has " + std::to_string(boneCount) + " bones");
        // Has to follow the range test, because bone is used as an index here.
        if (seen[bone]) return refuseWith(refusal, where + "has two tracks for bone " + std::to_string(bone));
        seen[bone] = true;
        if (!in.fits(keys, kKeySize))
            return refuseWith(refusal, where + "claims " + std::to_string(keys) + " keys for bone " + std::to_string(bone) +
                             ", room for " + std::to_string(in.remaining() / kKeySize));
        out.bone = uint32_t(bone);
        out.track.times.reserve(keys);
        out.track.values.reserve(keys);
        // The fit check above has accepted this many keys. The cast to size_t keeps the product
        // from wrapping at 32 bits where size_t is wider. With no keys the loop does not run and
        // key is never read.
        const uint8_t* key = in.take(size_t(keys) * kKeySize);
        for (uint32_t k = 0; k < keys; ++k, key += kKeySize)
            out.track.addKey(f32At(key + kKeyTimeOffset),
                             Vec3(f32At(key + kKeyXOffset), f32At(key + kKeyYOffset), f32At(key + kKeyZOffset)));
    }
    // The tracks must use up the payload exactly; leftover bytes mean the counts and the size
    // disagree.
    if (in.remaining() != 0)
        return refuseWith(refusal, where + "has " + std::to_string(in.remaining()) + " bytes after its last track");
    return true;
}

// One "WGHT" chunk into tracks, checked as readVec3Tracks checks its own.
bool readWeightTracks(const ExtensionChunk& chunk, std::vector<MorphWeightTrack>& tracks, std::string& refusal) {
    const std::string where = "ANIM file refused: chunk \"" + tagText(chunk.tag) + "\" ";
    ByteReader in(chunk.payload, chunk.size);
    uint32_t count;
    if (!in.u32(count)) return refuseWith(refusal, where + "is too short for its track count");
    // Each target may appear once, so a chunk with more tracks than the target limit cannot be
    // valid, even if its bytes would fit.
    if (count > kMaxMorphTarget || !in.fits(count, kTrackFixedSize))
        return refuseWith(refusal, where + "claims " + std::to_string(count) + " tracks, room for " +
                                       std::to_string(in.remaining() / kTrackFixedSize));
    // Sized by the fixed limit, not by a number from the file, so the range test below uses that
    // same limit.
    std::vector<bool> seen(kMaxMorphTarget, false);
    tracks.resize(count);
    for (MorphWeightTrack& out : tracks) {
        const uint8_t* fixed = in.take(kTrackFixedSize);
        if (!fixed)
            return refuseWith(refusal, where + "ends inside track " + std::to_string(&out - tracks.data()) + " of " +
                                           std::to_string(count));
        // The target index sits where a bone track has its bone. Being unsigned, it needs only an
        // upper bound, and target 0 is allowed, unlike bone 0.
        const uint32_t target = u32At(fixed + kTrackBoneOffset);
        const uint32_t keys = u32At(fixed + kTrackKeyCountOffset);
        if (target >= kMaxMorphTarget)
            return refuseWith(refusal, where + "has a track for morph target " + std::to_string(target) +
                                           ", past the limit of " + std::to_string(kMaxMorphTarget));
        if (seen[target]) return refuseWith(refusal, where + "has two tracks for morph target " + std::to_string(target));
        seen[target] = true;
        // A weight key holds a time and a single value, so it has its own size, which must be used
        // for the check, the take and the step alike.
        if (!in.fits(keys, kWeightKeySize))
            return refuseWith(refusal, where + "claims " + std::to_string(keys) + " keys for morph target " +
                                           std::to_string(target) + ", room for " +
                                           std::to_string(in.remaining() / kWeightKeySize));
        out.target = target;
        out.track.times.reserve(keys);
        out.track.values.reserve(keys);
        const uint8_t* key = in.take(size_t(keys) * kWeightKeySize);
        for (uint32_t k = 0; k < keys; ++k, key += kWeightKeySize)
            out.track.addKey(f32At(key + kKeyTimeOffset), f32At(key + kWeightKeyValueOffset));
    }
    if (in.remaining() != 0)
        return refuseWith(refusal, where + "has " + std::to_string(in.remaining()) + " bytes after its last track");
    return true;
}

// The extension after the last section, when there is one.
bool readExtension(const uint8_t* tail, size_t size, Animation& anim, std::string& refusal) {
    using extension_format::tagValue;
    ExtensionChunks chunks(tail, size, "ANIM");
    const uint32_t known[] = {tagValue(kTranslationTag), tagValue(kScaleTag), tagValue(kWeightTag)};
    bool seen[3] = {false, false, false};
    ExtensionChunk chunk;
    while (chunks.next(known, 3, chunk)) {
        // kind is the position of the tag in known, with 2 as the fallback. A tag added to known
        // also needs a case here, a longer seen and a higher count passed to next, or its chunk
        // would be read as weights.
        const int kind = chunk.tag == known[0] ? 0 : chunk.tag == known[1] ? 1 : 2;
        // Without this test a second chunk of one kind would read into vectors already filled and
        // append its keys to the tracks of the first.
        if (seen[kind]) return refuseWith(refusal, "ANIM file refused: chunk \"" + tagText(chunk.tag) + "\" appears twice");
        seen[kind] = true;
        if (kind == 2) {
            if (!readWeightTracks(chunk, anim.weightTracks, refusal)) return false;
            continue;
        }
        std::vector<BoneVec3Track>& tracks = kind == 0 ? anim.translationTracks : anim.scaleTracks;
        if (!readVec3Tracks(chunk, anim.boneCount, tracks, refusal)) return false;
    }
    // Leaving the loop is not yet success: the reason held by chunks decides, and an empty one
    // means the extension is accepted.
    refusal = chunks.refusal();
    return refusal.empty();
}

// Expects a freshly constructed anim, because the readers append keys and only ever raise
// duration. Failures before the extension return false with refusal untouched, so the caller sees
// an empty reason for them.
bool parseAnim(const uint8_t* data, size_t size, Animation& anim, std::string& refusal) {
    ByteReader in(data, size);
    const uint8_t* magic = in.take(kMagicFieldSize);
    // The whole field is consumed, but only its first kMagicSize bytes are compared.
    if (!magic || std::memcmp(magic, kMagic, kMagicSize) != 0) return false;

    uint32_t boneCount;
    if (!in.u32(boneCount)) return false;
    // Each block holds at least its name and key count, and the translation
    // key count follows them all.
    const uint64_t leastRest = uint64_t(boneCount) * kBoneBlockFixedSize + kCountSize;
    // The least size is worked out in 64 bits, so a huge boneCount cannot wrap round to a small
    // number and reach the resize below.
    if (leastRest > in.remaining()) return false;
    anim.boneCount = boneCount;
    anim.boneTracks.resize(boneCount);

    for (uint32_t bone = 0; bone < boneCount; ++bone)
        if (!readBoneBlock(in, bone, anim)) return false;
    if (!readTranslationKeys(in, anim)) return false;
    if (!readExtension(data + in.offset(), in.remaining(), anim, refusal)) return false;
    rebaseRootMotion(anim);
    // Must follow the re-basing, which rewrites the heading keys that the arcs are worked out
    // from.
    anim.prepareArcs();
    return true;
}

}  // namespace

bool Animation::loadFromFile(const std::string& path) {
    FileBytes file;
    if (!readFileBytes(path, file)) return false;
    if (!loadFromMemory(file.data.get(), file.size)) return false;
    // Set last, because the move inside loadFromMemory replaces sourcePath with an empty string.
    sourcePath = path;
    return true;
}

bool Animation::loadFromMemory(const unsigned char* bytes, size_t size) {
    duration = 0.0f;
    // Built apart and moved in whole, so a refused file leaves no half-read
    // tracks behind.
    Animation loaded;
    std::string why;
    if (!parseAnim(bytes, size, loaded, why)) {
        // Assigned even when why is empty, so the reason of an earlier load does not outlast a
        // failure that gives none.
        refusal = why;
        return false;
    }
    *this = std::move(loaded);
    // The move has also brought over the empty refusal of loaded, clearing the reason of an
    // earlier failed load.
    return true;
}

// Covers the bone cursors and the pose only; the other per-track cursors depend on track counts,
// which reset deals with. When the count already matches, key positions and pose contents stay as
// they are.
void AnimationCursor::resize(uint32_t boneCount) {
    if (bones.size() != boneCount) bones.resize(boneCount);
    if (pose.boneCount() != boneCount) pose = Pose(boneCount);
}

void AnimationCursor::reset(const Animation& animation) {
    resize(animation.boneCount);
    rootHeading = rootHeight = rootPlanar = TrackCursor();
    for (TrackCursor& bone : bones) bone = TrackCursor();
    // assign overwrites existing elements as well as setting the size, so no old key position
    // survives.
    translations.assign(animation.translationTracks.size(), TrackCursor());
    scales.assign(animation.scaleTracks.size(), TrackCursor());
    weights.assign(animation.weightTracks.size(), TrackCursor());
}

// Compares sizes, not identity: a cursor last used with another animation of equal counts passes
// and keeps its old key positions. That works because seeking brings a foreign position back into
// the track.
bool Animation::cursorFits(const AnimationCursor& cursor) const {
    return cursor.bones.size() == boneCount && cursor.pose.boneCount() == boneCount &&
           cursor.translations.size() == translationTracks.size() && cursor.scales.size() == scaleTracks.size() &&
           cursor.weights.size() == weightTracks.size();
}

void Animation::sampleBoneChannels(float t, AnimationCursor& cursor, bool walking) const {
    Pose& pose = cursor.pose;
    // Weights come first because the bone part below can return early. The pose is cleared even
    // without weight tracks, since it may still hold weights from another animation of the same
    // bone count.
    if (weightTracks.empty()) {
        pose.clearMorphWeights();
    } else {
        pose.resetMorphWeights();
        for (size_t k = 0; k < weightTracks.size(); ++k) {
            const MorphWeightTrack& track = weightTracks[k];
            if (track.track.keyCount() == 0) continue;  // no keys: the default weight stays
            if (walking)
                track.track.seekByWalking(t, cursor.weights[k]);
            else
                track.track.seek(t, cursor.weights[k]);
            pose.setMorphWeight(track.target, track.track.value(cursor.weights[k]));
        }
    }
    if (translationTracks.empty() && scaleTracks.empty()) {
        if (pose.hasBoneChannels()) pose.clearBoneChannels();
        return;
    }
    pose.resetBoneChannels();
    // Track k is paired with cursor k by position, which is why cursorFits compares the length of
    // each list.
    for (size_t k = 0; k < translationTracks.size(); ++k) {
        const BoneVec3Track& track = translationTracks[k];
        if (track.track.keyCount() == 0) continue;  // no keys: the bind position stays
        if (walking)
            track.track.seekByWalking(t, cursor.translations[k]);
        else
            track.track.seek(t, cursor.translations[k]);
        pose.setBoneTranslation(track.bone, track.track.value(cursor.translations[k]));
    }
    for (size_t k = 0; k < scaleTracks.size(); ++k) {
        const BoneVec3Track& track = scaleTracks[k];
        if (track.track.keyCount() == 0) continue;  // no keys: the bind scale stays
        if (walking)
            track.track.seekByWalking(t, cursor.scales[k]);
        else
            track.track.seek(t, cursor.scales[k]);
        pose.setBoneScale(track.bone, track.track.value(cursor.scales[k]));
    }
}

// Lays the arcs of all rotation tracks end to end in keyArcs, bones first and the root heading
// last. Bone tracks of 3, 1 and 4 keys and a heading of 2 keys need 2, 0, 3 and 1 arcs, starting
// at 0, 2, 2 and 5. It clears the old arcs first, so it can run again after the tracks change.
void Animation::prepareArcs() {
    size_t total = 0;
    // The guard matters for an empty track: its unsigned key count minus one would wrap to a huge
    // number.
    auto pairs = [](const KeyTrack<Quaternion>& track) -> size_t { return track.keyCount() > 1 ? track.keyCount() - 1 : 0; };
    for (const KeyTrack<Quaternion>& track : boneTracks) total += pairs(track);
    total += pairs(rootHeadingTrack);
    keyArcs.clear();
    keyArcs.reserve(total);
    auto prepare = [&](const KeyTrack<Quaternion>& track, TrackArcs& arcs) {
        // An index rather than a pointer, so it stays right when keyArcs or the whole Animation is
        // moved or copied.
        arcs.first = static_cast<uint32_t>(keyArcs.size());
        arcs.count = static_cast<uint32_t>(pairs(track));
        for (uint32_t k = 0; k < arcs.count; ++k) keyArcs.push_back(fastSlerpArc(track.values[k], track.values[k + 1]));
    };
    boneArcs.assign(boneTracks.size(), TrackArcs());
    for (size_t i = 0; i < boneTracks.size(); ++i) prepare(boneTracks[i], boneArcs[i]);
    prepare(rootHeadingTrack, rootHeadingArcs);
}

namespace {

// Gathers the rotations of a sample into batches of interpolations on known
// arcs, which keeps several independent slerps in flight at once.
class RotationBatch {
public:
    // out = the value of track at cursor, now or when the batch runs.
    void add(const KeyTrack<Quaternion>& track, const SlerpArc* arcs, const TrackCursor& cursor, Quaternion& out) {
        const KeyTrack<Quaternion>::Blend blend = track.blendAt(cursor);
        if (!blend.b) {
            out = blend.a ? *blend.a : Quaternion();
            return;
        }
        if (!arcs) {
            out = fastSlerp(*blend.a, *blend.b, blend.u);
            return;
        }
        // Arc k joins keys k and k + 1, so the index of blend.a within the values also picks its
        // arc. The task holds the address of out, which must stay in place, and must not be read,
        // until run.
        pending_[count_++] = ArcSlerpTask{blend.a, blend.b, arcs + (blend.a - track.values.data()), blend.u, &out};
        if (count_ == kSize) run();
    }

    // add for a cursor whose key k is known to be followed by a later key,
    // with t strictly between their times: no search, no other case.
    void addBetween(const KeyTrack<Quaternion>& track, const SlerpArc* arcs, uint32_t k, float t, Quaternion& out) {
        // Computes the same factor as blendAt. The caller must pass arcs that are not null; its
        // strict bounds on t also keep the divisor above zero.
        const float* times = track.times.data();
        const Quaternion* values = track.values.data();
        pending_[count_++] = ArcSlerpTask{values + k, values + k + 1, arcs + k, (t - times[k]) / (times[k + 1] - times[k]), &out};
        if (count_ == kSize) run();
    }

    // Carries out the waiting tasks and empties the batch. It must be called once more after the
    // last add, or up to 15 rotations would stay unwritten.
    void run() {
        fastSlerpArcTasks(pending_, count_);
        count_ = 0;
    }

private:
    static const size_t kSize = 16;
    ArcSlerpTask pending_[kSize];
    size_t count_ = 0;
};

}  // namespace

void Animation::sample(float t, AnimationCursor& cursor) const {
    if (!cursorFits(cursor)) cursor.reset(*this);
    Pose& pose = cursor.pose;
    rootHeadingTrack.seek(t, cursor.rootHeading);
    rootHeightTrack.seek(t, cursor.rootHeight);
    rootPlanarTrack.seek(t, cursor.rootPlanar);
    pose.setRootHeight(rootHeightTrack.value(cursor.rootHeight));
    pose.setRootTranslation(rootPlanarTrack.value(cursor.rootPlanar));

    RotationBatch batch;
    // Filled through the batch, possibly not before its final run, so it may be read only after
    // that.
    Quaternion heading;
    batch.add(rootHeadingTrack, arcsOf(rootHeadingTrack, rootHeadingArcs), cursor.rootHeading, heading);
    // The smaller of the two counts bounds the loop: cursors and pose are sized by boneCount, the
    // tracks by their own vector.
    uint32_t n = boneCount;
    if (n > boneTracks.size()) n = static_cast<uint32_t>(boneTracks.size());
    // boneArcs may be indexed by bone only when it has one entry per track; otherwise each bone is
    // sampled without arcs.
    const bool prepared = boneArcs.size() == boneTracks.size();
    const KeyTrack<Quaternion>* tracks = boneTracks.data();
    TrackCursor* cursors = cursor.bones.data();
    Quaternion* rotations = pose.rotations();
    for (uint32_t i = 0; i < n; ++i) {
        const KeyTrack<Quaternion>& track = tracks[i];
        TrackCursor& at = cursors[i];
        const SlerpArc* arcs = prepared ? arcsOf(track, boneArcs[i]) : nullptr;
        // A steadily advancing time mostly stays between the same two keys:
        // there the search would not move and the blend is of those keys.
        // Or it has just passed the next key (the search would step once).
        const uint32_t k = at.key;
        const uint32_t keys = track.keyCount();
        const float* times = track.times.data();
        // With keys at 0, 100 and 200 ms and the cursor on key 0, t = 40 blends keys 0 and 1 with
        // u = 0.4, and t = 130 steps to key 1 with u = 0.3. The tests are strict, so t = 100 or t
        // = 250 falls through to the full seek, as do backward jumps and tracks without arcs.
        if (arcs && k + 1 < keys && times[k] < t) {
            if (t < times[k + 1]) {
                // addBetween does not touch the cursor, so its time is stored here to leave it as
                // a seek would.
                at.time = t;
                batch.addBetween(track, arcs, k, t, rotations[i]);
                continue;
            }
            if (k + 2 < keys && times[k + 1] < t && t < times[k + 2]) {
                at.key = k + 1;
                at.time = t;
                batch.addBetween(track, arcs, k + 1, t, rotations[i]);
                continue;
            }
        }
        track.seek(t, at);
        batch.add(track, arcs, at, rotations[i]);
    }
    // Has to come before the heading is used, as its interpolation may still be waiting in the
    // batch.
    batch.run();
    pose.setRootHeading(heading);
    sampleBoneChannels(t, cursor, false);
}

// Uses neither the batch nor the prepared arcs, so its result depends on the tracks alone. Each
// rotation is written at once, which lets the heading be set before the bones here.
void Animation::sampleOneByOne(float t, AnimationCursor& cursor) const {
    if (!cursorFits(cursor)) cursor.reset(*this);
    Pose& pose = cursor.pose;
    rootHeadingTrack.seekByWalking(t, cursor.rootHeading);
    rootHeightTrack.seekByWalking(t, cursor.rootHeight);
    rootPlanarTrack.seekByWalking(t, cursor.rootPlanar);
    pose.setRootHeight(rootHeightTrack.value(cursor.rootHeight));
    pose.setRootTranslation(rootPlanarTrack.value(cursor.rootPlanar));
    pose.setRootHeading(rootHeadingTrack.value(cursor.rootHeading));
    uint32_t n = boneCount;
    if (n > boneTracks.size()) n = static_cast<uint32_t>(boneTracks.size());
    for (uint32_t i = 0; i < n; ++i) {
        boneTracks[i].seekByWalking(t, cursor.bones[i]);
        pose.setRotation(i, boneTracks[i].value(cursor.bones[i]));
    }
    sampleBoneChannels(t, cursor, true);
}
