// The error measure: how far the clip as the loader will play it puts the
// skin (or the joints) and the bones from where the source puts them, and
// what each channel the format cannot hold costs.
#include <algorithm>

#include "import/clip_stages.h"

namespace clip_build {

namespace {

const char* pathName(ImportPath p) {
    switch (p) {
        case ImportPath::Translation: return "translation";
        case ImportPath::Rotation: return "rotation";
        case ImportPath::Scale: return "scale";
        case ImportPath::Weights: return "morph weights";
    }
    return "?";
}

// Times to measure at: every key we write and every key of the source, and
// three points inside every span between them; at most kMaxCheckTimes,
// evenly chosen.
std::vector<double> checkTimes(const ImportClip& clip, const std::vector<double>& written) {
    const std::vector<double> stops = channelKeyTimes(clip, [](const ImportChannel&) { return true; }, written);
    std::vector<double> checks;
    for (size_t i = 0; i < stops.size(); ++i) {
        checks.push_back(stops[i]);
        if (i + 1 < stops.size())
            for (double f : {0.25, 0.5, 0.75}) checks.push_back(stops[i] + f * (stops[i + 1] - stops[i]));
    }
    if (checks.size() > kMaxCheckTimes) {
        std::vector<double> fewer;
        for (size_t i = 0; i < kMaxCheckTimes; ++i) fewer.push_back(checks[i * checks.size() / kMaxCheckTimes]);
        checks.swap(fewer);
    }
    return checks;
}

}  // namespace

ClipPose trackPoseAt(const ConvertedSkeleton& sk, const std::vector<BoneTracks>& tracks, double t) {
    const size_t boneCount = tracks.size();
    ClipPose pose(boneCount);
    for (size_t b = 0; b < boneCount; ++b) {
        const BoneTracks& k = tracks[b];
        pose[b].translation = sampleKeys(
            k.translation, t, b == 0 ? ImportVec3{0, 0, 0} : matrixTranslation(sk.bones[b].bindLocal), lerp);
        pose[b].rotation = sampleKeys(k.rotation, t, ImportQuat{1, 0, 0, 0}, slerpQuats);
        pose[b].scale = sampleKeys(k.scale, t, ImportVec3{1, 1, 1}, lerp);
    }
    return pose;
}

void measureClip(const ClipSource& s, const std::vector<BoneTracks>& tracks, const std::vector<double>& written,
                 bool measurePose, double poseError, ConvertedClip& result) {
    SourceSample source;
    for (double t : checkTimes(s.clip, written)) {
        const ClipPose ours = trackPoseAt(s.skeleton, tracks, t);
        if (measurePose) {
            s.eval.sampleSource(&s.clip, t, source);
            poseError = std::max(poseError, s.eval.poseError(ours, source));
        }
        result.skinError =
            std::max(result.skinError, clip_math::maxDistance(s.eval.targetPoints(ours), s.eval.sourcePoints(&s.clip, t)));
    }
    result.poseError = poseError;
}

void reportDroppedChannels(const ImportCharacter& c, const std::vector<const ImportChannel*>& dropped,
                           ConvertedClip& result) {
    // Morph weights of a node with no targets read: nothing to measure them by.
    for (const ImportChannel* ch : dropped) {
        DroppedChannel d;
        d.what = std::string(pathName(ch->path)) + " of " + importJointLabel(c, static_cast<size_t>(ch->joint));
        d.error = -1;
        result.dropped.push_back(d);
    }
}

}  // namespace clip_build
