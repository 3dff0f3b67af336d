// The stages of one clip's conversion (clip_build.cpp runs them in order):
// naming, key choice (clip_keys.cpp), refinement (clip_refine.cpp), the
// error measure and the cost of dropped channels (clip_measure.cpp), and the
// encoding into an animation file (clip_encode.cpp).
//
// A key time is kept twice: where the key sits in the animation, and where
// the source is sampled for it, which before a STEP key is just before it so
// that the value it steps from is kept. Tracks are in our pose's terms
// (clip_evaluator.h): bone 0's translation is the root motion, its rotation
// the heading; every other bone's rotation is relative to its bind.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "import/clip_evaluator.h"
#include "import/conversion.h"

namespace clip_build {

constexpr size_t kMaxKeyTimes = 200000;    // per clip
constexpr size_t kMaxBoneKeys = 20000000;  // keys of all tracks, per clip
constexpr size_t kMaxCheckTimes = 400;     // times a clip's error is measured at
// A root within this fraction of the height of where it starts, or of the
// vertical through the origin, is still there.
constexpr double kStill = 1e-7;

struct KeyTime {
    double time = 0;      // the key's time in the animation
    double evalTime = 0;  // where the source is sampled for it (before a step: just before)
};

inline bool earlier(const KeyTime& a, const KeyTime& b) {
    return a.time != b.time ? a.time < b.time : a.evalTime < b.evalTime;
}
inline bool sameKey(const KeyTime& a, const KeyTime& b) {
    return std::fabs(a.time - b.time) < 1e-9 && std::fabs(a.evalTime - b.evalTime) < 1e-9;
}
// Sorted, with keys closer than sameKey merged.
void sortKeys(std::vector<KeyTime>& keys);
inline void appendKeys(std::vector<KeyTime>& to, const std::vector<KeyTime>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

template <class Value>
struct Keys {
    std::vector<KeyTime> times;
    std::vector<Value> values;
};

struct BoneTracks {
    Keys<ImportVec3> translation;
    Keys<ImportQuat> rotation;
    Keys<ImportVec3> scale;
};

// A track at time t as the loader plays it: the first value before the
// first key, the last after the last, the later of two keys at one time.
template <class Value, class Blend>
Value sampleKeys(const Keys<Value>& keys, double t, const Value& none, Blend blend) {
    if (keys.times.empty()) return none;
    const auto it = std::upper_bound(keys.times.begin(), keys.times.end(), t,
                                     [](double x, const KeyTime& k) { return x < k.time; });
    if (it == keys.times.begin()) return keys.values.front();
    const size_t i = static_cast<size_t>(it - keys.times.begin()) - 1;
    if (i + 1 >= keys.times.size()) return keys.values.back();
    const double span = keys.times[i + 1].time - keys.times[i].time;
    return blend(keys.values[i], keys.values[i + 1], span > 0 ? (t - keys.times[i].time) / span : 0.0);
}

// The key times of the clip's channels that `take` accepts, with `times`,
// sorted and each once. A channel keyed at the same times as the last one
// added (every joint of a capture), bit for bit, adds nothing to sort.
template <class Take>
std::vector<double> channelKeyTimes(const ImportClip& clip, Take take, std::vector<double> times = {}) {
    const std::vector<double>* last = nullptr;
    for (const ImportChannel& ch : clip.channels) {
        if (!take(ch) || (last && last->size() == ch.times.size() &&
                          (ch.times.empty() ||
                           std::memcmp(last->data(), ch.times.data(), ch.times.size() * sizeof(double)) == 0)))
            continue;
        times.insert(times.end(), ch.times.begin(), ch.times.end());
        last = &ch.times;
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}
inline bool movesJoints(const ImportChannel& ch) { return ch.path != ImportPath::Weights; }

// What every stage of one clip reads.
struct ClipSource {
    const ImportCharacter& character;
    const ConvertedSkeleton& skeleton;
    const ClipEvaluator& eval;
    const ImportClip& clip;
};

enum TrackKind { kT = 0, kR = 1, kS = 2 };
using KindKeys = std::array<std::vector<KeyTime>, 3>;  // translation, rotation, scale

// --- key choice (clip_keys.cpp) ---

// The key times each bone's channels bring, sorted; the channels the
// format cannot hold; whether any is a cubic spline. Counts the source's
// keys into `result`.
struct ChannelKeys {
    std::vector<KindKeys> own;  // per bone
    std::vector<const ImportChannel*> dropped;
    bool cubic = false;
};
ChannelKeys gatherChannelKeys(const ClipSource& s, ConvertedClip& result);

// Bone 0 follows the motion bone: its travel moves with whatever moves the
// motion bone's origin, its heading with whatever turns it.
struct MotionKeys {
    std::vector<KeyTime> root, heading;
};
MotionKeys motionKeyTimes(const ClipSource& s, const ChannelKeys& keys, double duration);

// The most key times one clip may have: each holds up to three tracks per bone.
inline size_t maxKeyTimesFor(size_t boneCount) { return std::min(kMaxKeyTimes, kMaxBoneKeys / (3 * boneCount)); }

// Keys kept where the source has them: each track's times (bone 0's and the
// bones hanging from it take the motion's), and all of them together in
// `all`; `startMotion` is the motion bone's rotation at the first. False
// with a reason when the clip needs too many keys.
bool chooseOwnKeyTimes(const ClipSource& s, const ChannelKeys& keys, const MotionKeys& motion,
                       const std::string& clipName, std::vector<BoneTracks>& tracks, std::vector<KeyTime>& all,
                       ImportQuat& startMotion, std::string& reason);

// The times a resampled clip starts from: a 30 Hz grid (or the captured
// frames, thinned to it), the clip's ends and both sides of every step.
std::vector<KeyTime> resamplingStart(const ClipSource& s, const ChannelKeys& keys, double duration);

// Each track takes our poses at its own times (which are among `all`).
void takePosesAtOwnKeys(const ClipSource& s, const std::vector<KeyTime>& all, const ImportQuat& startMotion,
                        std::vector<BoneTracks>& tracks);

// --- refinement (clip_refine.cpp) ---

// Refines the starting times until every span between keys stays within
// `tolerance` (our units) of the source, and gives every bone every key:
// its rotation keyed at `refined`, its translation's and scale's values
// too, their times left to keyAtRefinedTimes (most of them stay still and
// are dropped first). Returns the largest pose error left; `inserted` tells
// whether a key was added.
double refineToTolerance(const ClipSource& s, const std::vector<KeyTime>& start, const ImportQuat& startMotion,
                         bool cubic, double tolerance, std::vector<BoneTracks>& tracks, std::vector<KeyTime>& refined,
                         bool& inserted);
// Keys every translation and scale track that still holds values at the
// refined times.
void keyAtRefinedTimes(const std::vector<KeyTime>& refined, std::vector<BoneTracks>& tracks);

// A key in the middle of every rotation span that turns nearly half a
// turn; true when one was added.
bool halveHalfTurns(const ClipSource& s, const ImportQuat& startMotion, std::vector<BoneTracks>& tracks);

// Tracks that stay at their bind value (translation and scale within `still`
// of the height and of 1) are emptied.
void dropStillTracks(const ConvertedSkeleton& sk, double still, std::vector<BoneTracks>& tracks);

// Every time some track has a key at, sorted, once.
std::vector<double> writtenKeyTimes(const std::vector<BoneTracks>& tracks);

// --- error measure and dropped channels (clip_measure.cpp) ---

// Our pose at any time, as the loader plays the tracks.
ClipPose trackPoseAt(const ConvertedSkeleton& sk, const std::vector<BoneTracks>& tracks, double t);

// The skin error of every clip and, when `measurePose`, its pose error
// (kept at least `poseError`), at every key written and of the source and
// inside the spans between them.
void measureClip(const ClipSource& s, const std::vector<BoneTracks>& tracks, const std::vector<double>& written,
                 bool measurePose, double poseError, ConvertedClip& result);

// What each channel the format cannot hold costs, for the report.
void reportDroppedChannels(const ImportCharacter& c, const std::vector<const ImportChannel*>& dropped,
                           ConvertedClip& result);

// --- encoding (clip_encode.cpp) ---

// The animation file of the tracks and the clip's morph weight channels.
void encodeClip(const ConvertedSkeleton& sk, const ImportClip& clip, const std::vector<BoneTracks>& tracks,
                ConvertedClip& result);

}  // namespace clip_build
