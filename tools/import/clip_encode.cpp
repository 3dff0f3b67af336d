// The encoding: a clip's tracks as an animation file. Rotations become the
// key's Euler angles, each triple the one nearest the key before it; bone 0
// keeps only its heading, an angle about Y that runs on across whole turns.
#include <cmath>

#include "import/clip_stages.h"
#include "offline/angles.h"

namespace clip_build {

namespace {

float milliseconds(double seconds) { return static_cast<float>(seconds * 1000.0); }

// The morph weight tracks of one glTF-style weights channel, one per target
// it weighs: LINEAR keys as they are, STEP as two keys at each later key
// time, CUBICSPLINE evaluated at its key times and at 60 Hz between them.
void addWeightTracks(const ImportChannel& ch, std::vector<AnimWeightTrack>& tracks) {
    const size_t n = static_cast<size_t>(ch.componentsPerKey), keys = ch.times.size();
    const bool cubic = ch.cubic();
    for (size_t i = 0; i < n; ++i) {
        AnimWeightTrack track;
        track.target = static_cast<uint32_t>(ch.firstMorphTarget) + static_cast<uint32_t>(i);
        for (size_t k = 0; k < keys; ++k) {
            const double t = ch.times[k], v = ch.keyValue(k)[i];
            if (ch.interpolation == ImportInterpolation::Step && k > 0)
                track.keys.push_back({milliseconds(t), static_cast<float>(ch.keyValue(k - 1)[i])});
            track.keys.push_back({milliseconds(t), static_cast<float>(v)});
            if (!cubic || k + 1 == keys) continue;
            const double dt = ch.times[k + 1] - t;
            const int steps = static_cast<int>(std::ceil(dt * 60.0));
            for (int s = 1; s < steps && steps < 100000; ++s) {
                const double u = static_cast<double>(s) / steps, u2 = u * u, u3 = u2 * u;
                const double w = (2 * u3 - 3 * u2 + 1) * v + (u3 - 2 * u2 + u) * dt * ch.outTangent(k)[i] +
                                 (-2 * u3 + 3 * u2) * ch.keyValue(k + 1)[i] + (u3 - u2) * dt * ch.inTangent(k + 1)[i];
                track.keys.push_back({milliseconds(t + u * dt), static_cast<float>(w)});
            }
        }
        tracks.push_back(std::move(track));
    }
}

void addVec3Track(size_t bone, const Keys<ImportVec3>& keys, std::vector<AnimVec3Track>& to) {
    if (keys.times.empty()) return;
    AnimVec3Track track;
    track.bone = static_cast<int32_t>(bone);
    track.keys.reserve(keys.times.size());
    for (size_t i = 0; i < keys.times.size(); ++i)
        track.keys.push_back({milliseconds(keys.times[i].time), static_cast<float>(keys.values[i][0]),
                              static_cast<float>(keys.values[i][1]), static_cast<float>(keys.values[i][2])});
    to.push_back(std::move(track));
}

}  // namespace

void encodeClip(const ConvertedSkeleton& sk, const ImportClip& clip, const std::vector<BoneTracks>& tracks,
                ConvertedClip& result) {
    const size_t boneCount = tracks.size();
    AnimFile& anim = result.anim;
    anim.bones.resize(boneCount);
    for (size_t b = 0; b < boneCount; ++b) anim.bones[b].name = sk.bones[b].name;
    for (size_t b = 1; b < boneCount; ++b) {
        const Keys<ImportQuat>& r = tracks[b].rotation;
        Euler previous{0, 0, 0};
        anim.bones[b].keys.reserve(r.times.size());
        for (size_t i = 0; i < r.times.size(); ++i) {
            const Euler e = eulerYxzFromQuat(r.values[i], previous);
            previous = e;
            anim.bones[b].keys.push_back({milliseconds(r.times[i].time), static_cast<float>(e[0]),
                                          static_cast<float>(e[1]), static_cast<float>(e[2])});
        }
        addVec3Track(b, tracks[b].translation, anim.translationTracks);
        addVec3Track(b, tracks[b].scale, anim.scaleTracks);
    }
    // Bone 0's keys carry only the heading (the angle about Y); loading
    // moves it to the root's heading track.
    const Keys<ImportQuat>& h = tracks[0].rotation;
    double previous = 0;
    anim.bones[0].keys.reserve(h.times.size());
    for (size_t i = 0; i < h.times.size(); ++i) {
        const double angle = nearestTurn(2.0 * std::atan2(h.values[i][2], h.values[i][0]), previous);
        previous = angle;
        anim.bones[0].keys.push_back({milliseconds(h.times[i].time), 0.0f, static_cast<float>(angle), 0.0f});
    }
    const Keys<ImportVec3>& root = tracks[0].translation;
    anim.translationKeys.reserve(root.times.size());
    for (size_t i = 0; i < root.times.size(); ++i)
        anim.translationKeys.push_back({milliseconds(root.times[i].time), static_cast<float>(root.values[i][0]),
                                        static_cast<float>(root.values[i][1]),
                                        static_cast<float>(root.values[i][2])});
    if (!root.values.empty()) result.rebaseOffset = {root.values.front()[0], 0, root.values.front()[2]};
    for (const ImportChannel& ch : clip.channels)
        if (ch.path == ImportPath::Weights && ch.firstMorphTarget >= 0) addWeightTracks(ch, anim.weightTracks);
}

}  // namespace clip_build
