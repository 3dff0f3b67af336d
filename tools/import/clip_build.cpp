// One animation per clip: every bone's rotation relative to its bind
// rotation, its translation and its scale wherever the source moves them,
// and bone 0's root motion (planar motion, height and heading) taken from
// the topmost joint that carries the character over the floor. LINEAR and
// STEP channels keep their own key times, each of our tracks keyed where its
// source channel is; cubic splines and captured frames are sampled and
// refined until every joint stays within the tolerance of the source. What
// the format cannot hold is dropped and the largest displacement each drop
// causes is measured.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "import/clip_stages.h"
#include "import/conversion.h"

using namespace clip_build;

namespace {

// How far (a fraction of the height) a joint above the hips must travel over
// the floor to carry the root motion.
constexpr double kCarries = 1e-3;

std::string fileNameFor(const std::string& clipName, size_t index, std::set<std::string>& taken) {
    std::string base;
    for (char ch : clipName) {
        const unsigned char u = static_cast<unsigned char>(ch);
        base += (std::isalnum(u) || ch == '-' || ch == '_') ? ch : '_';
    }
    if (base.empty()) base = "clip" + std::to_string(index);
    if (base.size() > 60) base.resize(60);
    std::string name = base + ".anim";
    for (int k = 2; taken.count(name); ++k) name = base + "_" + std::to_string(k) + ".anim";
    taken.insert(name);
    return name;
}

// The bone whose travel over the floor becomes bone 0's root motion: the
// topmost of the hips and the joints above them whose origin moves across
// the floor in some clip (a "root" above the pelvis when it walks), else the
// hips.
int chooseMotionBone(const ImportCharacter& c, const ConvertedSkeleton& sk, const ClipEvaluator& eval,
                     std::string& how) {
    std::vector<int> chain;  // the hips first, then each bone above them
    for (int b = sk.pelvisBone; b > 0; b = sk.bones[static_cast<size_t>(b)].parent) chain.push_back(b);
    how = "the hips";
    if (chain.size() < 2) return sk.pelvisBone;
    std::vector<double> travel(chain.size(), 0.0);
    std::vector<bool> inChain(c.joints.size(), false);
    for (int b : chain) inChain[static_cast<size_t>(sk.bones[static_cast<size_t>(b)].source)] = true;
    for (const ImportClip& clip : c.clips) {
        std::vector<double> times = channelKeyTimes(
            clip, [&](const ImportChannel& ch) { return inChain[static_cast<size_t>(ch.joint)] && movesJoints(ch); });
        // At most kMaxCheckTimes times for all clips together, evenly chosen.
        const size_t most = std::max<size_t>(2, kMaxCheckTimes / c.clips.size());
        if (times.size() > most) {
            std::vector<double> fewer;
            for (size_t i = 0; i < most; ++i) fewer.push_back(times[i * (times.size() - 1) / (most - 1)]);
            times.swap(fewer);
        }
        std::vector<ImportVec3> first;
        for (double t : times) {
            const std::vector<ImportMatrix> model = eval.sourceModels(&clip, t);
            for (size_t i = 0; i < chain.size(); ++i) {
                const ImportVec3 p = matrixTranslation(model[static_cast<size_t>(chain[i])]);
                if (first.size() < chain.size()) {
                    first.push_back(p);
                    continue;
                }
                travel[i] = std::max(travel[i], std::hypot(p[0] - first[i][0], p[2] - first[i][2]));
            }
        }
    }
    for (size_t i = chain.size(); i-- > 1;)
        if (travel[i] > kCarries * sk.height) {
            how = "the topmost joint above the hips that travels over the floor";
            return chain[i];
        }
    return sk.pelvisBone;
}

// One clip through every stage.
bool convertClip(const ClipSource& s, const ConversionOptions& options, ConvertedClip& result, std::string& reason) {
    const ConvertedSkeleton& sk = s.skeleton;
    const size_t boneCount = sk.bones.size();
    result.duration = clipDuration(s.clip);
    const ChannelKeys keys = gatherChannelKeys(s, result);
    const bool resample = keys.cubic || s.character.capturedFrames;
    const MotionKeys motion = motionKeyTimes(s, keys, result.duration);

    // Every track's key times.
    std::vector<BoneTracks> tracks(boneCount);
    std::vector<KeyTime> all;
    ImportQuat startMotion{1, 0, 0, 0};
    if (!resample) {
        if (!chooseOwnKeyTimes(s, keys, motion, result.name, tracks, all, startMotion, reason)) return false;
    } else {
        all = resamplingStart(s, keys, result.duration);
        startMotion = s.eval.motionRotation(s.clip, all.front().evalTime);
    }
    if (all.size() > maxKeyTimesFor(boneCount)) {
        reason = "clip '" + result.name + "' needs too many keys";
        return false;
    }

    // The poses at those times.
    bool inserted = false;
    double poseError = 0;
    std::vector<KeyTime> refined;
    if (!resample)
        takePosesAtOwnKeys(s, all, startMotion, tracks);
    else
        poseError = refineToTolerance(s, all, startMotion, keys.cubic, options.tolerance * sk.height, tracks, refined,
                                      inserted);
    const bool halved = halveHalfTurns(s, startMotion, tracks);
    // A translation or scale within a tenth of the tolerance of its bind
    // value stays there.
    dropStillTracks(sk, 0.1 * options.tolerance, tracks);
    if (resample) keyAtRefinedTimes(refined, tracks);
    const std::vector<double> written = writtenKeyTimes(tracks);

    result.resampled = resample || inserted || halved;
    result.keyTimes = written.size();
    result.sampling = resample ? (keys.cubic ? "cubic-spline channels sampled" : "captured frames resampled") +
                                     std::string(" from a 30 Hz grid, refined to the tolerance")
                               : "the source's own key times, each track keyed where its channels are";
    if (halved) result.sampling += ", and a key in the middle of every span that turns nearly half a turn";

    measureClip(s, tracks, written, !resample, poseError, result);
    reportDroppedChannels(s.character, keys.dropped, result);
    encodeClip(sk, s.clip, tracks, result);
    return true;
}

}  // namespace

bool buildClips(const ImportCharacter& c, const ConversionOptions& options, Conversion& out, std::string& reason) {
    ConvertedSkeleton& sk = out.skeleton;
    const ClipEvaluator eval(c, sk);
    sk.motionBone = chooseMotionBone(c, sk, eval, sk.motionHow);
    std::set<std::string> fileNames;
    std::set<std::string> clipNames;

    // A character with no clip still gets one: its bind pose, so the viewer
    // has something to play.
    const std::vector<ImportClip> bindPose{ImportClip{"bind_pose", {}}};
    const std::vector<ImportClip>& clips = c.clips.empty() ? bindPose : c.clips;
    if (c.clips.empty())
        out.warnings.push_back("no animation in the source: one clip \"bind_pose\" holds the bind pose");
    for (size_t ci = 0; ci < clips.size(); ++ci) {
        const ImportClip& clip = clips[ci];
        ConvertedClip result;
        // Named as the source names it, else by its place; unique, and its
        // file's name too.
        result.name = clip.name.empty() ? "clip" + std::to_string(ci) : clip.name;
        for (int k = 2; clipNames.count(result.name); ++k)
            result.name = (clip.name.empty() ? "clip" + std::to_string(ci) : clip.name) + "_" + std::to_string(k);
        clipNames.insert(result.name);
        result.fileName = fileNameFor(result.name, ci, fileNames);
        if (!convertClip(ClipSource{c, sk, eval, clip}, options, result, reason)) return false;
        out.clips.push_back(std::move(result));
    }
    return true;
}
