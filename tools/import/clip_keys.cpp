// Key choice: which times each track of a clip is keyed at. LINEAR and STEP
// channels keep their own key times, each of our tracks keyed where its
// source channel is; cubic splines and captured frames start from a grid
// that refinement (clip_refine.cpp) splits until it holds the tolerance.
#include <algorithm>
#include <cmath>

#include "import/clip_stages.h"

namespace clip_build {

namespace {

constexpr double kStepBefore = 1e-7;    // seconds: the value just before a step
constexpr double kGridStep = 1.0 / 30;  // seconds: the starting grid of a resampled clip

// A channel's key times: each key, and before a STEP key the value it steps from.
void addChannelKeys(const ImportChannel& ch, std::vector<KeyTime>& out) {
    for (size_t k = 0; k < ch.times.size(); ++k) {
        if (ch.interpolation == ImportInterpolation::Step && k > 0 && ch.times[k] > ch.times[k - 1])
            out.push_back({ch.times[k], ch.times[k] - kStepBefore});
        out.push_back({ch.times[k], ch.times[k]});
    }
}

// Whether bone 0 turns or travels at all over the motion's key times: if
// not, the bones below it need no keys of its times. False with a reason
// when those times are too many to evaluate.
bool rootMoves(const ClipSource& s, const std::vector<KeyTime>& motionKeys, const ImportQuat& startMotion,
               const std::string& clipName, bool& turns, bool& travels, std::string& reason) {
    // Each of these times evaluates every bone: bound them as every key
    // time of the clip is bound.
    if (motionKeys.size() > maxKeyTimesFor(s.skeleton.bones.size())) {
        reason = "clip '" + clipName + "' needs too many keys";
        return false;
    }
    turns = travels = false;
    ImportVec3 firstRoot{0, 0, 0};
    for (size_t i = 0; i < motionKeys.size(); ++i) {
        const BonePose root = s.eval.poseAt(s.clip, motionKeys[i].evalTime, startMotion)[0];
        if (i == 0) firstRoot = root.translation;
        if (quatAngleBetween(root.rotation, {1, 0, 0, 0}) > 1e-9) turns = true;
        if (clip_math::distance(root.translation, firstRoot) > kStill * s.skeleton.height) travels = true;
    }
    return true;
}

}  // namespace

void sortKeys(std::vector<KeyTime>& keys) {
    // Keys that rise already (every track of a capture) stay as they are,
    // as sorting leaves them: no two are equal.
    const auto less = [](const KeyTime& a, const KeyTime& b) { return earlier(a, b); };
    bool rising = true;
    for (size_t i = 1; i < keys.size() && rising; ++i) rising = less(keys[i - 1], keys[i]);
    if (!rising) std::sort(keys.begin(), keys.end(), less);
    std::vector<KeyTime> merged;
    for (const KeyTime& k : keys)
        if (merged.empty() || !sameKey(merged.back(), k)) merged.push_back(k);
    keys.swap(merged);
}

ChannelKeys gatherChannelKeys(const ClipSource& s, ConvertedClip& result) {
    ChannelKeys keys;
    keys.own.resize(s.skeleton.bones.size());
    for (const ImportChannel& ch : s.clip.channels) {
        result.sourceKeys += ch.times.size();
        if (ch.path == ImportPath::Weights) {
            if (ch.firstMorphTarget < 0) keys.dropped.push_back(&ch);
            continue;
        }
        if (ch.cubic()) keys.cubic = true;
        const TrackKind kind = ch.path == ImportPath::Translation ? kT : ch.path == ImportPath::Rotation ? kR : kS;
        addChannelKeys(ch, keys.own[static_cast<size_t>(s.skeleton.boneOfJoint[static_cast<size_t>(ch.joint)])][kind]);
    }
    for (auto& kinds : keys.own)
        for (auto& times : kinds) sortKeys(times);
    return keys;
}

MotionKeys motionKeyTimes(const ClipSource& s, const ChannelKeys& keys, double duration) {
    const ConvertedSkeleton& sk = s.skeleton;
    const size_t motion = static_cast<size_t>(sk.motionBone);
    MotionKeys m;
    m.root = {{0.0, 0.0}, {duration, duration}};
    const ImportVec3 motionRest = matrixTranslation(sk.bones[motion].restWorld);
    const bool offCentre = std::hypot(motionRest[0], motionRest[2]) > kStill * sk.height;
    appendKeys(m.root, keys.own[motion][kT]);
    appendKeys(m.heading, keys.own[motion][kR]);
    if (offCentre) appendKeys(m.root, keys.own[motion][kR]);
    for (size_t b = static_cast<size_t>(sk.bones[motion].parent); b > 0; b = static_cast<size_t>(sk.bones[b].parent)) {
        for (const auto& times : keys.own[b]) appendKeys(m.root, times);
        appendKeys(m.heading, keys.own[b][kR]);
    }
    sortKeys(m.root);
    sortKeys(m.heading);
    return m;
}

bool chooseOwnKeyTimes(const ClipSource& s, const ChannelKeys& keys, const MotionKeys& motion,
                       const std::string& clipName, std::vector<BoneTracks>& tracks, std::vector<KeyTime>& all,
                       ImportQuat& startMotion, std::string& reason) {
    const ConvertedSkeleton& sk = s.skeleton;
    const size_t boneCount = sk.bones.size();
    const std::vector<KeyTime>& rootKeys = motion.root;
    const std::vector<KeyTime>& headingKeys = motion.heading;
    startMotion = s.eval.motionRotation(s.clip, rootKeys.front().evalTime);
    std::vector<KeyTime> motionKeys = rootKeys;
    appendKeys(motionKeys, headingKeys);
    sortKeys(motionKeys);
    bool turns = false, travels = false;
    if (!rootMoves(s, motionKeys, startMotion, clipName, turns, travels, reason)) return false;
    tracks[0].translation.times = rootKeys;
    if (turns) tracks[0].rotation.times = headingKeys;
    // Every bone hanging from bone 0 takes bone 0's times: bound the keys of
    // all tracks before making them.
    size_t count = rootKeys.size() + (turns ? headingKeys.size() : 0);
    for (size_t b = 1; b < boneCount; ++b) {
        for (const auto& kind : keys.own[b]) count += kind.size();
        if (sk.bones[b].parent == 0) count += 2 * ((travels ? rootKeys.size() : 0) + (turns ? headingKeys.size() : 0));
    }
    if (count > kMaxBoneKeys) {
        reason = "clip '" + clipName + "' needs too many keys";
        return false;
    }
    for (size_t b = 1; b < boneCount; ++b) {
        BoneTracks& t = tracks[b];
        const KindKeys& own = keys.own[b];
        const size_t parent = static_cast<size_t>(sk.bones[b].parent);
        t.translation.times = own[kT];
        t.rotation.times = own[kR];
        t.scale.times = own[kS];
        if (parent == 0) {
            if (travels) appendKeys(t.translation.times, rootKeys);
            if (turns) {
                appendKeys(t.translation.times, headingKeys);
                appendKeys(t.rotation.times, headingKeys);
            }
        } else if (!s.eval.uniform(b) || !s.eval.uniform(parent)) {
            // A stretched rest transform mixes the three: each keyed
            // wherever any of them is.
            std::vector<KeyTime> every = own[kT];
            appendKeys(every, own[kR]);
            appendKeys(every, own[kS]);
            t.translation.times = t.rotation.times = t.scale.times = every;
        }
        sortKeys(t.translation.times);
        sortKeys(t.rotation.times);
        sortKeys(t.scale.times);
    }
    for (const BoneTracks& t : tracks) {
        appendKeys(all, t.translation.times);
        appendKeys(all, t.rotation.times);
        appendKeys(all, t.scale.times);
    }
    sortKeys(all);
    return true;
}

std::vector<KeyTime> resamplingStart(const ClipSource& s, const ChannelKeys& keys, double duration) {
    std::vector<KeyTime> all;
    // A 30 Hz grid to start from; on the source's own key times where it
    // has keys that often (captured frames), so that refining lands on the
    // frames, where the source bends.
    const std::vector<double> sourceTimes = channelKeyTimes(s.clip, movesJoints);
    if (sourceTimes.size() > 1 &&
        (sourceTimes.back() - sourceTimes.front()) / static_cast<double>(sourceTimes.size() - 1) < kGridStep) {
        double next = sourceTimes.front();
        for (double t : sourceTimes)
            if (t >= next - 1e-9) {
                all.push_back({t, t});
                next = t + kGridStep;
            }
        all.push_back({sourceTimes.back(), sourceTimes.back()});
    } else {
        const size_t steps = static_cast<size_t>(std::ceil(duration / kGridStep));
        for (size_t step = 0; step <= steps && step < kMaxKeyTimes; ++step) {
            const double t = std::min(duration, static_cast<double>(step) * kGridStep);
            all.push_back({t, t});
        }
    }
    // Steps stay steps.
    for (const auto& kinds : keys.own)
        for (const auto& times : kinds)
            for (const KeyTime& k : times)
                if (k.evalTime != k.time) {
                    all.push_back(k);
                    all.push_back({k.time, k.time});
                }
    all.push_back({0.0, 0.0});
    all.push_back({duration, duration});
    sortKeys(all);
    return all;
}

void takePosesAtOwnKeys(const ClipSource& s, const std::vector<KeyTime>& all, const ImportQuat& startMotion,
                        std::vector<BoneTracks>& tracks) {
    // A track's time that is not among `all` (two keys closer than the
    // merge) is left out rather than misaligned.
    const size_t boneCount = tracks.size();
    std::vector<std::array<size_t, 3>> next(boneCount, {0, 0, 0});
    std::vector<KindKeys> taken(boneCount);
    for (const KeyTime& k : all) {
        const ClipPose pose = s.eval.poseAt(s.clip, k.evalTime, startMotion);
        for (size_t b = 0; b < boneCount; ++b) {
            BoneTracks& t = tracks[b];
            auto take = [&](auto& keys, TrackKind kind, const auto& value) {
                size_t& at = next[b][kind];
                while (at < keys.times.size() && earlier(keys.times[at], k) && !sameKey(keys.times[at], k)) ++at;
                if (at < keys.times.size() && sameKey(keys.times[at], k)) {
                    keys.values.push_back(value);
                    taken[b][kind].push_back(keys.times[at]);
                    ++at;
                }
            };
            take(t.translation, kT, pose[b].translation);
            take(t.rotation, kR, pose[b].rotation);
            take(t.scale, kS, pose[b].scale);
        }
    }
    for (size_t b = 0; b < boneCount; ++b) {
        tracks[b].translation.times = taken[b][kT];
        tracks[b].rotation.times = taken[b][kR];
        tracks[b].scale.times = taken[b][kS];
    }
}

}  // namespace clip_build
