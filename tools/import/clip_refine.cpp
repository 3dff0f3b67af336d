// Refinement: a resampled clip's spans are split until each stays within the
// tolerance of the source; then every clip's rotation spans are kept short
// of half a turn, and the tracks that stay at the bind are left out.
#include <algorithm>
#include <functional>

#include "import/clip_stages.h"

namespace clip_build {

namespace {

constexpr double kShortest = 2e-4;  // seconds: intervals are not split below this
constexpr size_t kMaxProbesPerSpan = 12;
// Radians: two rotation keys further apart than this are split (the shorter
// way between keys a half turn apart depends on the last bits of a float).
constexpr double kHalfTurn = 3.0;

}  // namespace

double refineToTolerance(const ClipSource& s, const std::vector<KeyTime>& start, const ImportQuat& startMotion,
                         bool cubic, double tolerance, std::vector<BoneTracks>& tracks, bool& inserted) {
    const ClipEvaluator& eval = s.eval;
    const ImportClip& clip = s.clip;
    const size_t maxKeyTimes = maxKeyTimesFor(tracks.size());
    std::vector<KeyTime> finalTimes;
    std::vector<ClipPose> finalPoses;
    double poseError = 0;
    inserted = false;
    // Split every span whose middle (or any source key inside it) strays
    // further than the tolerance from the source.
    std::vector<double> sourceTimes;
    for (const ImportChannel& ch : clip.channels)
        if (ch.path != ImportPath::Weights) sourceTimes.insert(sourceTimes.end(), ch.times.begin(), ch.times.end());
    std::sort(sourceTimes.begin(), sourceTimes.end());
    sourceTimes.erase(std::unique(sourceTimes.begin(), sourceTimes.end()), sourceTimes.end());
    std::vector<ClipPose> poses(start.size());
    for (size_t i = 0; i < start.size(); ++i) poses[i] = eval.poseAt(clip, start[i].evalTime, startMotion);
    std::function<void(const KeyTime&, const ClipPose&, const KeyTime&, const ClipPose&)> refine =
        [&](const KeyTime& a, const ClipPose& va, const KeyTime& b, const ClipPose& vb) {
            const double span = b.time - a.time;
            if (span <= 1e-9) return;
            std::vector<double> probes{a.time + 0.5 * span};
            auto lo = std::upper_bound(sourceTimes.begin(), sourceTimes.end(), a.time);
            auto hi = std::lower_bound(sourceTimes.begin(), sourceTimes.end(), b.time);
            const size_t inside = static_cast<size_t>(hi - lo);
            for (size_t p = 0; p < std::min(inside, kMaxProbesPerSpan); ++p)
                probes.push_back(*(lo + static_cast<long>(p * inside / std::min(inside, kMaxProbesPerSpan))));
            double worst = 0;
            for (double t : probes) {
                const double u = (t - a.time) / span;
                worst = std::max(worst,
                                 eval.poseError(ClipEvaluator::interpolate(va, vb, u), eval.sourceModels(&clip, t)));
            }
            // Captured frames are keys already: a span between two frames is
            // split only at a frame, so the clip never has more key times
            // than the capture has frames.
            if (worst > tolerance && span > kShortest && (cubic || inside > 0) &&
                finalTimes.size() + start.size() < maxKeyTimes) {
                inserted = true;
                // Split at the source key nearest the middle, where the
                // source bends; else in the middle.
                double split = a.time + 0.5 * span;
                if (inside > 0) {
                    auto near = std::lower_bound(lo, hi, split);
                    if (near == hi || (near != lo && split - *(near - 1) < *near - split)) --near;
                    split = *near;
                }
                const KeyTime m{split, split};
                const ClipPose vm = eval.poseAt(clip, m.evalTime, startMotion);
                refine(a, va, m, vm);
                finalTimes.push_back(m);
                finalPoses.push_back(vm);
                refine(m, vm, b, vb);
                return;
            }
            poseError = std::max(poseError, worst);
        };
    for (size_t i = 0; i < start.size(); ++i) {
        if (i > 0) refine(start[i - 1], poses[i - 1], start[i], poses[i]);
        finalTimes.push_back(start[i]);
        finalPoses.push_back(poses[i]);
    }
    for (size_t b = 0; b < tracks.size(); ++b) {
        BoneTracks& t = tracks[b];
        t.translation.times = t.rotation.times = t.scale.times = finalTimes;
        for (const ClipPose& p : finalPoses) {
            t.translation.values.push_back(p[b].translation);
            t.rotation.values.push_back(p[b].rotation);
            t.scale.values.push_back(p[b].scale);
        }
    }
    return poseError;
}

bool halveHalfTurns(const ClipSource& s, const ImportQuat& startMotion, std::vector<BoneTracks>& tracks) {
    // A span that turns nearly half a turn has no shorter way that the
    // loader's float keys can tell from the other: such a span gets a key in
    // its middle (the source's own pose there), which halves it.
    bool halved = false;
    for (size_t b = 0; b < tracks.size(); ++b) {
        Keys<ImportQuat>& r = tracks[b].rotation;
        Keys<ImportQuat> split;
        for (size_t i = 0; i < r.times.size(); ++i) {
            if (i > 0 && r.times[i].time - r.times[i - 1].time > 1e-9 &&
                quatAngleBetween(r.values[i - 1], r.values[i]) > kHalfTurn) {
                const double middle = 0.5 * (r.times[i - 1].time + r.times[i].time);
                split.times.push_back({middle, middle});
                split.values.push_back(s.eval.poseAt(s.clip, middle, startMotion)[b].rotation);
                halved = true;
            }
            split.times.push_back(r.times[i]);
            split.values.push_back(r.values[i]);
        }
        r = std::move(split);
    }
    return halved;
}

void dropStillTracks(const ConvertedSkeleton& sk, double still, std::vector<BoneTracks>& tracks) {
    // The loader plays the bind where a track is not written, as the
    // measurement does. Channels a file keeps at rest come out of the split
    // of the source's matrices a few float steps off it, and a track for
    // that noise would cost the walk every frame for nothing.
    for (size_t b = 0; b < tracks.size(); ++b) {
        BoneTracks& t = tracks[b];
        const ImportVec3 bindPosition = b == 0 ? ImportVec3{0, 0, 0} : matrixTranslation(sk.bones[b].bindLocal);
        bool rotates = false, moves = false, scales = false;
        for (const ImportQuat& q : t.rotation.values)
            if (quatAngleBetween(q, {1, 0, 0, 0}) > 1e-9) rotates = true;
        for (const ImportVec3& v : t.translation.values)
            if (clip_math::distance(v, bindPosition) > still * sk.height) moves = true;
        for (const ImportVec3& v : t.scale.values)
            if (clip_math::distance(v, {1, 1, 1}) > still) scales = true;
        if (!rotates) t.rotation = {};
        if (!moves && b > 0) t.translation = {};
        if (!scales || b == 0) t.scale = {};
    }
}

std::vector<double> writtenKeyTimes(const std::vector<BoneTracks>& tracks) {
    std::vector<double> written;
    for (const BoneTracks& t : tracks)
        for (const auto* keys : {&t.translation.times, &t.rotation.times, &t.scale.times})
            for (const KeyTime& k : *keys) written.push_back(k.time);
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    return written;
}

}  // namespace clip_build
