// Refinement: a resampled clip's spans are split until each stays within the
// tolerance of the source; then every clip's rotation spans are kept short
// of half a turn, and the tracks that stay at the bind are left out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "import/clip_stages.h"

namespace clip_build {

namespace {

constexpr double kShortest = 2e-4;  // seconds: intervals are not split below this
constexpr size_t kMaxProbesPerSpan = 12;
// Radians: two rotation keys further apart than this are split (the shorter
// way between keys a half turn apart depends on the last bits of a float).
constexpr double kHalfTurn = 3.0;

// How many frames' source samples one start span keeps: a span is probed
// at its frames, and again at many of them once it is split; what falls
// past this is sampled again.
size_t framesKeptFor(size_t boneCount) { return std::clamp<size_t>(65536 / std::max<size_t>(1, boneCount), 8, 256); }

// Splits spans until each holds the tolerance (refineToTolerance): a span's
// error is measured at its middle and at up to kMaxProbesPerSpan source keys
// inside it. The source at those keys is sampled once and kept while the
// spans of one start span are refined; where a span will be split if any
// probe strays, the first that strays ends its measuring.
class Refinement {
public:
    Refinement(const ClipSource& s, const ImportQuat& startMotion, bool cubic, double tolerance, size_t startCount,
               size_t maxKeyTimes, std::vector<BoneTracks>& tracks)
        : tracks_(tracks), s_(s), startMotion_(startMotion), cubic_(cubic), tolerance_(tolerance), startCount_(startCount),
          maxKeyTimes_(maxKeyTimes), sourceTimes_(channelKeyTimes(s.clip, movesJoints)),
          pool_(framesKeptFor(s.skeleton.bones.size())) {
        slot_.assign(sourceTimes_.size(), -1);
    }

    // Refines one start span; the keys it adds go to the tracks.
    void refineStartSpan(const KeyTime& a, const ClipPose& va, const KeyTime& b, const ClipPose& vb) {
        refine(a, va, b, vb);
        forgetFrames();
    }

    // Room for the most keys the clip can have (the start and every source
    // key), so that the tracks grow without copying; room never written is
    // never touched.
    void reserveKeys() {
        const size_t most = std::min(startCount_ + sourceTimes_.size(), maxKeyTimes_);
        finalTimes.reserve(most);
        for (BoneTracks& t : tracks_) {
            t.translation.values.reserve(most);
            t.rotation.values.reserve(most);
            t.scale.values.reserve(most);
        }
    }

    // A key of every track, in time order.
    void keep(const KeyTime& k, const ClipPose& pose) {
        finalTimes.push_back(k);
        for (size_t b = 0; b < tracks_.size(); ++b) {
            tracks_[b].translation.values.push_back(pose[b].translation);
            tracks_[b].rotation.values.push_back(pose[b].rotation);
            tracks_[b].scale.values.push_back(pose[b].scale);
        }
    }

    std::vector<KeyTime> finalTimes;
    double poseError = 0;
    bool inserted = false;

private:
    std::vector<BoneTracks>& tracks_;
    void refine(const KeyTime& a, const ClipPose& va, const KeyTime& b, const ClipPose& vb);

    // The source at sourceTimes_[index].
    SourceSample& frame(size_t index) {
        if (slot_[index] >= 0) return pool_[static_cast<size_t>(slot_[index])];
        if (kept_.size() == pool_.size()) forgetFrames();
        SourceSample& sample = pool_[kept_.size()];
        slot_[index] = static_cast<int>(kept_.size());
        kept_.push_back(index);
        s_.eval.sampleSource(&s_.clip, sourceTimes_[index], sample);
        return sample;
    }
    void forgetFrames() {
        for (size_t index : kept_) slot_[index] = -1;
        kept_.clear();
    }

    const ClipSource& s_;
    const ImportQuat startMotion_;
    const bool cubic_;
    const double tolerance_;
    const size_t startCount_, maxKeyTimes_;
    std::vector<double> sourceTimes_;
    std::vector<int> slot_;  // per source time: its sample in pool_, or -1
    std::vector<SourceSample> pool_;
    std::vector<size_t> kept_;  // the source times pool_ holds, in its order
    SourceSample between_;      // the source where no key of it is
};

void Refinement::refine(const KeyTime& a, const ClipPose& va, const KeyTime& b, const ClipPose& vb) {
    const ClipEvaluator& eval = s_.eval;
    const double span = b.time - a.time;
    if (span <= 1e-9) return;
    const auto lo = std::upper_bound(sourceTimes_.begin(), sourceTimes_.end(), a.time);
    const auto hi = std::lower_bound(sourceTimes_.begin(), sourceTimes_.end(), b.time);
    const size_t inside = static_cast<size_t>(hi - lo);
    const size_t probes = std::min(inside, kMaxProbesPerSpan);
    // Captured frames are keys already: a span between two frames is split
    // only at a frame, so the clip never has more key times than the capture
    // has frames.
    const bool splits = span > kShortest && (cubic_ || inside > 0) && finalTimes.size() + startCount_ < maxKeyTimes_;
    // A span that may be split is split as soon as one probe strays; one that
    // may not keeps its largest error.
    const double enough = splits ? tolerance_ : std::numeric_limits<double>::infinity();
    const size_t first = static_cast<size_t>(lo - sourceTimes_.begin());
    double worst = 0;
    for (size_t p = 0; p < probes && !(worst > enough); ++p) {
        const size_t index = first + p * inside / probes;
        const double u = (sourceTimes_[index] - a.time) / span;
        worst = std::max(worst, eval.spanError(va, vb, u, frame(index), enough));
    }
    const double middle = a.time + 0.5 * span;
    if (!(worst > enough)) {
        eval.sampleSource(&s_.clip, middle, between_);
        worst = std::max(worst, eval.spanError(va, vb, (middle - a.time) / span, between_, enough));
    }
    if (!(worst > tolerance_ && splits)) {
        poseError = std::max(poseError, worst);
        return;
    }
    inserted = true;
    // Split at the source key nearest the middle, where the source bends;
    // else in the middle.
    ClipPose vm;
    double split = middle;
    if (inside > 0) {
        auto near = std::lower_bound(lo, hi, split);
        if (near == hi || (near != lo && split - *(near - 1) < *near - split)) --near;
        split = *near;
        vm = eval.poseOf(frame(static_cast<size_t>(near - sourceTimes_.begin())), startMotion_);
    } else {
        vm = eval.poseOf(between_, startMotion_);  // with no key inside, the middle was measured
    }
    const KeyTime m{split, split};
    refine(a, va, m, vm);
    keep(m, vm);
    refine(m, vm, b, vb);
}

// False only where two rotations are surely closer than kHalfTurn: their
// unit quaternions' dot product is at least 0.2 (quatAngleBetween is then
// under 2.8 radians, far from 3 for any rounding). The usual pair of keys
// needs no more than this to pass.
bool mayTurnHalf(const ImportQuat& a, const ImportQuat& b) {
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3];
    return !(std::isfinite(dot) && std::isfinite(aa * bb) && aa > 1e-12 && bb > 1e-12 && dot * dot >= 0.04 * aa * bb);
}

}  // namespace

double refineToTolerance(const ClipSource& s, const std::vector<KeyTime>& start, const ImportQuat& startMotion,
                         bool cubic, double tolerance, std::vector<BoneTracks>& tracks, std::vector<KeyTime>& refined,
                         bool& inserted) {
    Refinement r(s, startMotion, cubic, tolerance, start.size(), maxKeyTimesFor(tracks.size()), tracks);
    r.reserveKeys();
    // Each start key's pose once, the one before it kept for its span.
    ClipPose before, pose;
    for (size_t i = 0; i < start.size(); ++i) {
        pose = s.eval.poseAt(s.clip, start[i].evalTime, startMotion);
        if (i > 0) r.refineStartSpan(start[i - 1], before, start[i], pose);
        r.keep(start[i], pose);
        before.swap(pose);
    }
    for (BoneTracks& t : tracks) t.rotation.times = r.finalTimes;
    refined = std::move(r.finalTimes);
    inserted = r.inserted;
    return r.poseError;
}

void keyAtRefinedTimes(const std::vector<KeyTime>& refined, std::vector<BoneTracks>& tracks) {
    for (BoneTracks& t : tracks) {
        if (!t.translation.values.empty()) t.translation.times = refined;
        if (!t.scale.values.empty()) t.scale.times = refined;
    }
}

bool halveHalfTurns(const ClipSource& s, const ImportQuat& startMotion, std::vector<BoneTracks>& tracks) {
    // A span that turns nearly half a turn has no shorter way that the
    // loader's float keys can tell from the other: such a span gets a key in
    // its middle (the source's own pose there), which halves it.
    // The tracks of a refined clip share their key times, so the same span
    // halves on many bones: the source's pose at each middle is worked out
    // once, for every bone at once, keyed by the middle's bits.
    std::unordered_map<uint64_t, std::vector<ImportQuat>> middles;
    const auto rotationsAt = [&](double middle) -> const std::vector<ImportQuat>& {
        uint64_t bits = 0;
        std::memcpy(&bits, &middle, sizeof bits);
        auto found = middles.find(bits);
        if (found == middles.end()) {
            const ClipPose pose = s.eval.poseAt(s.clip, middle, startMotion);
            std::vector<ImportQuat> rotations(pose.size());
            for (size_t i = 0; i < pose.size(); ++i) rotations[i] = pose[i].rotation;
            found = middles.emplace(bits, std::move(rotations)).first;
        }
        return found->second;
    };
    bool halved = false;
    for (size_t b = 0; b < tracks.size(); ++b) {
        Keys<ImportQuat>& r = tracks[b].rotation;
        const auto halves = [&](size_t i) {
            return i > 0 && r.times[i].time - r.times[i - 1].time > 1e-9 && mayTurnHalf(r.values[i - 1], r.values[i]) &&
                   quatAngleBetween(r.values[i - 1], r.values[i]) > kHalfTurn;
        };
        // Most tracks have no such span: they stay as they are.
        size_t first = 0;
        while (first < r.times.size() && !halves(first)) ++first;
        if (first == r.times.size()) continue;
        Keys<ImportQuat> split;
        split.times.assign(r.times.begin(), r.times.begin() + static_cast<long>(first));
        split.values.assign(r.values.begin(), r.values.begin() + static_cast<long>(first));
        for (size_t i = first; i < r.times.size(); ++i) {
            if (halves(i)) {
                const double middle = 0.5 * (r.times[i - 1].time + r.times[i].time);
                split.times.push_back({middle, middle});
                split.values.push_back(rotationsAt(middle)[b]);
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
        const auto any = [](const auto& values, auto away) { return std::any_of(values.begin(), values.end(), away); };
        const bool rotates =
            any(t.rotation.values, [](const ImportQuat& q) { return quatAngleBetween(q, {1, 0, 0, 0}) > 1e-9; });
        const bool moves = any(t.translation.values, [&](const ImportVec3& v) {
            return clip_math::distance(v, bindPosition) > still * sk.height;
        });
        const bool scales =
            any(t.scale.values, [&](const ImportVec3& v) { return clip_math::distance(v, {1, 1, 1}) > still; });
        if (!rotates) t.rotation = {};
        if (!moves && b > 0) t.translation = {};
        if (!scales || b == 0) t.scale = {};
    }
}

std::vector<double> writtenKeyTimes(const std::vector<BoneTracks>& tracks) {
    std::vector<double> written;
    // Tracks keyed at the same times as the last one taken (every track of
    // a refined clip), bit for bit, add nothing to sort.
    const std::vector<KeyTime>* last = nullptr;
    for (const BoneTracks& t : tracks)
        for (const auto* keys : {&t.translation.times, &t.rotation.times, &t.scale.times}) {
            if (keys->empty() || (last && last->size() == keys->size() &&
                                  std::memcmp(last->data(), keys->data(), keys->size() * sizeof(KeyTime)) == 0))
                continue;
            for (const KeyTime& k : *keys) written.push_back(k.time);
            last = keys;
        }
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    return written;
}

}  // namespace clip_build
