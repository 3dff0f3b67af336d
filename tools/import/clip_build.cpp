// One animation per clip. Each bone's key is its rotation relative to its
// bind rotation, as Euler angles in the key's order, continuous from key to
// key; the hips' motion goes to the root's translation keys (planar motion
// and height). Key times are the source's own where the loader's
// interpolation (slerp of the keys' rotations, linear translation)
// reproduces the source; elsewhere, and for cubic splines and captured
// motion, the clip is sampled and refined until every joint stays within the
// tolerance of the source. Channels the format cannot hold are dropped and
// the largest displacement each causes is measured.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <set>

#include "import/conversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepBefore = 1e-7;       // seconds: the value just before a step
constexpr double kGridStep = 1.0 / 30;     // seconds: the starting grid of a resampled clip
constexpr double kShortest = 2e-4;         // seconds: intervals are not split below this
constexpr size_t kMaxKeyTimes = 200000;    // per clip
constexpr size_t kMaxBoneKeys = 20000000;  // key times times bones, per clip
constexpr size_t kMaxProbesPerSpan = 12;
constexpr size_t kMaxCheckTimes = 400;

struct KeyTime {
    double time = 0;      // the key's time in the animation
    double evalTime = 0;  // where the source is sampled for it (before a step: just before)
};

struct KeyValues {
    std::vector<ImportQuat> relative;  // per bone, relative to its bind rotation
    ImportVec3 rootMotion{0, 0, 0};    // bone 0's translation: planar x, z and height y
    ImportQuat heading{1, 0, 0, 0};    // the root's turn about +Y
};

std::string jointName(const ImportCharacter& c, int j) {
    const std::string& n = c.joints[static_cast<size_t>(j)].name;
    return n.empty() ? "joint " + std::to_string(j) : "'" + n + "'";
}

const char* pathName(ImportPath p) {
    switch (p) {
        case ImportPath::Translation: return "translation";
        case ImportPath::Rotation: return "rotation";
        case ImportPath::Scale: return "scale";
        case ImportPath::Weights: return "morph weights";
    }
    return "?";
}

double distance(const ImportVec3& a, const ImportVec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class ClipEvaluator {
public:
    ClipEvaluator(const ImportCharacter& c, const ConvertedSkeleton& sk) : c_(c), sk_(sk) {
        invertMatrix(multiplyMatrices(
                         [&] {
                             ImportMatrix s = kImportIdentity;
                             s[0] = s[5] = s[10] = sk.scale;
                             return s;
                         }(),
                         sk.axis),
                     linearInverse_);
        restWorld_ = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0.0));
        // The skin in double precision, as our runtime will see it.
        ImportMatrix placement = sk.skinPlacement;
        for (const ImportVertex& v : c.vertices) {
            const ImportVec3 x = transformPoint(placement, v.position);
            std::vector<std::pair<int, std::pair<double, ImportVec3>>> infl;
            double total = 0;
            for (const ImportInfluence& inf : v.influences)
                if (inf.weight > 0) total += inf.weight;
            auto bind = [&](int bone, double w) {
                infl.push_back({bone, {w, transformPoint(sk.bones[static_cast<size_t>(bone)].inverseBind, x)}});
            };
            if (total > 0) {
                for (const ImportInfluence& inf : v.influences)
                    if (inf.weight > 0) bind(sk.boneOfJoint[static_cast<size_t>(inf.joint)], inf.weight / total);
            } else {
                bind(sk.boneOfJoint[static_cast<size_t>(v.homeJoint)], 1.0);
            }
            skin_.push_back(std::move(infl));
        }
    }

    // The source's joints in our space, rigid, at a clip time.
    std::vector<ImportMatrix> sourceBones(const ImportClip* clip, double time) const {
        const std::vector<ImportMatrix> world = jointWorldMatrices(c_, sampleLocalTransforms(c_, clip, time));
        std::vector<ImportMatrix> out(world.size());
        for (size_t j = 0; j < world.size(); ++j) {
            const ImportMatrix m = multiplyMatrices(multiplyMatrices(sk_.conversion, world[j]), linearInverse_);
            if (!rigidPart(m, out[j])) out[j] = translationMatrix(matrixTranslation(m));
        }
        return out;
    }

    // What the skin or, without one, the joints look like in our space
    // according to the source (everything it animates).
    std::vector<ImportVec3> sourcePoints(const ImportClip* clip, double time) const {
        const std::vector<ImportMatrix> world = jointWorldMatrices(c_, sampleLocalTransforms(c_, clip, time));
        std::vector<ImportVec3> out;
        if (c_.vertices.empty()) {
            for (const ImportMatrix& m : world) out.push_back(transformPoint(sk_.conversion, matrixTranslation(m)));
        } else {
            for (const SkinnedVertex& v : skinVertices(c_, world))
                out.push_back(transformPoint(sk_.conversion, v.position));
        }
        return out;
    }

    // The hips' world rotation at a clip time: what the heading is measured from.
    ImportQuat hipsRotation(const ImportClip& clip, double time) const {
        const std::vector<ImportMatrix> src = sourceBones(&clip, time);
        return quatFromRotation(src[static_cast<size_t>(sk_.bones[static_cast<size_t>(sk_.pelvisBone)].source)]);
    }

    // The key at `time`. The root's heading is the hips' turn about +Y since
    // `startHips` (their rotation at the clip's first key), so a clip begins
    // facing straight ahead and a turning clip hands its turn on to the next.
    KeyValues keyAt(const ImportClip& clip, double time, const ImportQuat& startHips) const {
        const std::vector<ImportMatrix> src = sourceBones(&clip, time);
        KeyValues k;
        const size_t count = sk_.bones.size();
        k.relative.assign(count, {1, 0, 0, 0});
        std::vector<ImportQuat> worldRot(count, {1, 0, 0, 0});
        {
            const ImportQuat hips =
                quatFromRotation(src[static_cast<size_t>(sk_.bones[static_cast<size_t>(sk_.pelvisBone)].source)]);
            const ImportQuat turn = multiplyQuats(hips, conjugateQuat(startHips));
            // The twist about Y of the turn (its swing is left to the hips).
            const double norm = std::sqrt(turn[0] * turn[0] + turn[2] * turn[2]);
            k.heading = norm > 1e-9 ? ImportQuat{turn[0] / norm, 0, turn[2] / norm, 0} : ImportQuat{1, 0, 0, 0};
            worldRot[0] = k.heading;
        }
        for (size_t b = 1; b < count; ++b) {
            const ConvertedBone& bone = sk_.bones[b];
            worldRot[b] = quatFromRotation(src[static_cast<size_t>(bone.source)]);
            const ImportQuat local =
                multiplyQuats(conjugateQuat(worldRot[static_cast<size_t>(bone.parent)]), worldRot[b]);
            k.relative[b] = normalizedQuaternion(multiplyQuats(conjugateQuat(bone.bindRotation), local));
        }
        // Root motion: whatever puts the hips where the source has them.
        const std::vector<ImportMatrix> chain = targetBones(k);
        const size_t hips = static_cast<size_t>(sk_.pelvisBone);
        const ImportVec3 want = matrixTranslation(src[static_cast<size_t>(sk_.bones[hips].source)]);
        const ImportVec3 got = matrixTranslation(chain[hips]);
        k.rootMotion = {want[0] - got[0], want[1] - got[1], want[2] - got[2]};
        return k;
    }

    // Our bones' model matrices for a pose, as the runtime walks them.
    std::vector<ImportMatrix> targetBones(const KeyValues& k) const {
        std::vector<ImportMatrix> world(sk_.bones.size());
        world[0] = multiplyMatrices(translationMatrix(k.rootMotion), rotationFromQuat(k.heading));
        for (size_t b = 1; b < sk_.bones.size(); ++b) {
            const ConvertedBone& bone = sk_.bones[b];
            world[b] = multiplyMatrices(multiplyMatrices(world[static_cast<size_t>(bone.parent)], bone.bindLocal),
                                        rotationFromQuat(k.relative[b]));
        }
        return world;
    }

    std::vector<ImportVec3> targetPoints(const KeyValues& k) const {
        const std::vector<ImportMatrix> world = targetBones(k);
        std::vector<ImportVec3> out;
        if (c_.vertices.empty()) {
            out.resize(c_.joints.size());
            for (size_t b = 1; b < sk_.bones.size(); ++b)
                out[static_cast<size_t>(sk_.bones[b].source)] = matrixTranslation(world[b]);
            return out;
        }
        out.reserve(skin_.size());
        for (const auto& infl : skin_) {
            ImportVec3 p{0, 0, 0};
            for (const auto& [bone, wp] : infl) {
                const ImportVec3 q = transformPoint(world[static_cast<size_t>(bone)], wp.second);
                for (int i = 0; i < 3; ++i) p[i] += wp.first * q[i];
            }
            out.push_back(p);
        }
        return out;
    }

    static KeyValues interpolate(const KeyValues& a, const KeyValues& b, double u) {
        KeyValues k;
        k.relative.resize(a.relative.size());
        for (size_t i = 0; i < a.relative.size(); ++i) k.relative[i] = slerpQuats(a.relative[i], b.relative[i], u);
        for (int i = 0; i < 3; ++i) k.rootMotion[i] = a.rootMotion[i] + (b.rootMotion[i] - a.rootMotion[i]) * u;
        k.heading = slerpQuats(a.heading, b.heading, u);
        return k;
    }

    // How far our pose is from the source's kept channels: per bone its
    // origin's distance plus its turn times a quarter of the height.
    double poseError(const KeyValues& k, const std::vector<ImportMatrix>& src) const {
        const std::vector<ImportMatrix> world = targetBones(k);
        double worst = 0;
        for (size_t b = 1; b < world.size(); ++b) {
            const ImportMatrix& s = src[static_cast<size_t>(sk_.bones[b].source)];
            const double d = distance(matrixTranslation(world[b]), matrixTranslation(s)) +
                             0.25 * sk_.height * quatAngleBetween(quatFromRotation(world[b]), quatFromRotation(s));
            worst = std::max(worst, d);
        }
        return worst;
    }

private:
    const ImportCharacter& c_;
    const ConvertedSkeleton& sk_;
    ImportMatrix linearInverse_ = kImportIdentity;
    std::vector<ImportMatrix> restWorld_;
    std::vector<std::vector<std::pair<int, std::pair<double, ImportVec3>>>> skin_;
};

double maxDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
}

bool isConstant(const ImportChannel& ch, const std::array<double, 4>& rest, int n, double tolerance) {
    const size_t stride =
        static_cast<size_t>(ch.componentsPerKey) * (ch.interpolation == ImportInterpolation::CubicSpline ? 3 : 1);
    const size_t offset =
        ch.interpolation == ImportInterpolation::CubicSpline ? static_cast<size_t>(ch.componentsPerKey) : 0;
    for (size_t k = 0; k < ch.times.size(); ++k)
        for (int i = 0; i < n; ++i)
            if (std::fabs(ch.values[k * stride + offset + static_cast<size_t>(i)] - rest[static_cast<size_t>(i)]) >
                tolerance)
                return false;
    if (ch.interpolation == ImportInterpolation::CubicSpline)
        for (size_t k = 0; k < ch.times.size(); ++k)
            for (int i = 0; i < n; ++i) {
                if (std::fabs(ch.values[k * stride + static_cast<size_t>(i)]) > tolerance) return false;
                if (std::fabs(ch.values[k * stride + 2 * offset + static_cast<size_t>(i)]) > tolerance) return false;
            }
    return true;
}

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

}  // namespace

bool buildClips(const ImportCharacter& c, const ConversionOptions& options, Conversion& out, std::string& reason) {
    const ConvertedSkeleton& sk = out.skeleton;
    const ClipEvaluator eval(c, sk);
    const double tolerance = options.tolerance * sk.height;
    const int hipsJoint = sk.bones[static_cast<size_t>(sk.pelvisBone)].source;
    std::set<std::string> fileNames;
    std::set<std::string> clipNames;

    // A character with no clip still gets one: its bind pose, so the viewer
    // has something to play.
    std::vector<ImportClip> clips = c.clips;
    if (clips.empty()) {
        clips.push_back(ImportClip{"bind_pose", {}});
        out.warnings.push_back("no animation in the source: one clip \"bind_pose\" holds the bind pose");
    }
    for (size_t ci = 0; ci < clips.size(); ++ci) {
        const ImportClip& clip = clips[ci];
        ConvertedClip result;
        result.name = clip.name.empty() ? "clip" + std::to_string(ci) : clip.name;
        for (int k = 2; clipNames.count(result.name); ++k)
            result.name = (clip.name.empty() ? "clip" + std::to_string(ci) : clip.name) + "_" + std::to_string(k);
        clipNames.insert(result.name);
        result.fileName = fileNameFor(result.name, ci, fileNames);
        result.duration = clipDuration(clip);

        // What the format holds: every rotation, and the hips' translation.
        ImportClip kept;
        std::vector<const ImportChannel*> dropped;
        bool cubic = false;
        for (const ImportChannel& ch : clip.channels) {
            result.sourceKeys += ch.times.size();
            const bool keep =
                ch.path == ImportPath::Rotation || (ch.path == ImportPath::Translation && ch.joint == hipsJoint);
            if (keep) {
                kept.channels.push_back(ch);
                if (ch.interpolation == ImportInterpolation::CubicSpline) cubic = true;
            } else {
                dropped.push_back(&ch);
            }
        }
        const bool resample = cubic || c.format == "BVH";

        // Key times.
        std::vector<KeyTime> times;
        std::vector<double> sourceTimes;
        for (const ImportChannel& ch : kept.channels)
            for (size_t k = 0; k < ch.times.size(); ++k) {
                sourceTimes.push_back(ch.times[k]);
                if (ch.interpolation == ImportInterpolation::Step && k > 0 && ch.times[k] > ch.times[k - 1])
                    times.push_back({ch.times[k], ch.times[k] - kStepBefore});
                if (!resample) times.push_back({ch.times[k], ch.times[k]});
            }
        std::sort(sourceTimes.begin(), sourceTimes.end());
        sourceTimes.erase(std::unique(sourceTimes.begin(), sourceTimes.end()), sourceTimes.end());
        if (resample) {
            // A 30 Hz grid to start from; on the source's own key times where
            // it has keys that often (captured frames), so that refining
            // lands on the frames, where the source bends.
            if (sourceTimes.size() > 1 &&
                (sourceTimes.back() - sourceTimes.front()) / static_cast<double>(sourceTimes.size() - 1) < kGridStep) {
                double next = sourceTimes.front();
                for (double t : sourceTimes)
                    if (t >= next - 1e-9) {
                        times.push_back({t, t});
                        next = t + kGridStep;
                    }
                times.push_back({sourceTimes.back(), sourceTimes.back()});
            } else {
                const size_t steps = static_cast<size_t>(std::ceil(result.duration / kGridStep));
                for (size_t s = 0; s <= steps && s < kMaxKeyTimes; ++s) {
                    const double t = std::min(result.duration, static_cast<double>(s) * kGridStep);
                    times.push_back({t, t});
                }
            }
        }
        times.push_back({0.0, 0.0});
        times.push_back({result.duration, result.duration});
        std::sort(times.begin(), times.end(), [](const KeyTime& a, const KeyTime& b) {
            return a.time != b.time ? a.time < b.time : a.evalTime < b.evalTime;
        });
        std::vector<KeyTime> merged;
        for (const KeyTime& t : times) {
            if (!merged.empty() && std::fabs(merged.back().time - t.time) < 1e-9 &&
                std::fabs(merged.back().evalTime - t.evalTime) < 1e-9)
                continue;
            merged.push_back(t);
        }
        // Each key time holds a rotation per bone: bound the whole clip.
        const size_t maxKeyTimes = std::min(kMaxKeyTimes, kMaxBoneKeys / sk.bones.size());
        if (merged.size() > maxKeyTimes) {
            reason = "clip '" + result.name + "' needs too many keys";
            return false;
        }

        // Refine: split every span whose middle (or any source key inside it)
        // strays further than the tolerance from the source.
        std::vector<KeyTime> finalTimes;
        std::vector<KeyValues> finalValues;
        bool inserted = false;
        double poseError = 0;
        std::vector<KeyValues> values(merged.size());
        const ImportQuat startHips = eval.hipsRotation(kept, merged.front().evalTime);
        for (size_t i = 0; i < merged.size(); ++i) values[i] = eval.keyAt(kept, merged[i].evalTime, startHips);
        std::function<void(const KeyTime&, const KeyValues&, const KeyTime&, const KeyValues&)> refine =
            [&](const KeyTime& a, const KeyValues& va, const KeyTime& b, const KeyValues& vb) {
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
                                     eval.poseError(ClipEvaluator::interpolate(va, vb, u), eval.sourceBones(&kept, t)));
                }
                if (worst > tolerance && span > kShortest && finalTimes.size() + merged.size() < maxKeyTimes) {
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
                    const KeyValues vm = eval.keyAt(kept, m.evalTime, startHips);
                    refine(a, va, m, vm);
                    finalTimes.push_back(m);
                    finalValues.push_back(vm);
                    refine(m, vm, b, vb);
                    return;
                }
                poseError = std::max(poseError, worst);
            };
        for (size_t i = 0; i < merged.size(); ++i) {
            if (i > 0) refine(merged[i - 1], values[i - 1], merged[i], values[i]);
            finalTimes.push_back(merged[i]);
            finalValues.push_back(values[i]);
        }
        result.resampled = resample || inserted;
        result.poseError = poseError;
        result.keyTimes = finalTimes.size();
        result.sampling = resample ? (cubic ? "cubic-spline channels sampled" : "captured frames resampled") +
                                         std::string(" from a 30 Hz grid, refined to the tolerance")
                          : inserted ? "the source's key times, with keys added where the loader's "
                                       "interpolation strays from the source"
                                     : "the source's own key times (the loader's interpolation between them "
                                       "stays within the tolerance)";

        // Times to measure at: every key we write and every key of the
        // source (dropped channels included), and three points inside every
        // span between them.
        std::vector<double> stops;
        for (const KeyTime& k : finalTimes) stops.push_back(k.time);
        for (const ImportChannel& ch : clip.channels) stops.insert(stops.end(), ch.times.begin(), ch.times.end());
        std::sort(stops.begin(), stops.end());
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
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
        auto ourPoseAt = [&](double t) {
            const auto it = std::upper_bound(finalTimes.begin(), finalTimes.end(), t,
                                             [](double x, const KeyTime& k) { return x < k.time; });
            if (it == finalTimes.begin()) return finalValues.front();
            const size_t i = static_cast<size_t>(it - finalTimes.begin()) - 1;
            if (i + 1 >= finalTimes.size()) return finalValues.back();
            const double span = finalTimes[i + 1].time - finalTimes[i].time;
            return ClipEvaluator::interpolate(finalValues[i], finalValues[i + 1],
                                              span > 0 ? (t - finalTimes[i].time) / span : 0.0);
        };
        std::vector<std::vector<ImportVec3>> sourceAtChecks;
        sourceAtChecks.reserve(checks.size());
        for (double t : checks) {
            sourceAtChecks.push_back(eval.sourcePoints(&clip, t));
            result.skinError =
                std::max(result.skinError, maxDistance(eval.targetPoints(ourPoseAt(t)), sourceAtChecks.back()));
        }

        // Dropped channels and what each costs.
        for (const ImportChannel* ch : dropped) {
            DroppedChannel d;
            d.what = std::string(pathName(ch->path)) + " of joint " + jointName(c, ch->joint);
            if (ch->path == ImportPath::Weights) {
                d.error = -1;
                result.dropped.push_back(d);
                continue;
            }
            const ImportTransform& rest = c.joints[static_cast<size_t>(ch->joint)].rest;
            const std::array<double, 4> restValue =
                ch->path == ImportPath::Translation
                    ? std::array<double, 4>{rest.translation[0], rest.translation[1], rest.translation[2], 0}
                    : std::array<double, 4>{rest.scale[0], rest.scale[1], rest.scale[2], 0};
            // Within what a float stores: exporters write 1.0000001 for 1.
            const double constantTolerance = ch->path == ImportPath::Translation ? 1e-6 * sk.sourceHeight : 1e-6;
            if (isConstant(*ch, restValue, 3, constantTolerance)) {
                d.constant = true;
                result.dropped.push_back(d);
                continue;
            }
            ImportClip without = clip;
            without.channels.erase(without.channels.begin() + (ch - clip.channels.data()));
            for (size_t i = 0; i < checks.size(); ++i)
                d.error = std::max(d.error, maxDistance(sourceAtChecks[i], eval.sourcePoints(&without, checks[i])));
            result.dropped.push_back(d);
        }

        // The animation file.
        AnimFile& anim = result.anim;
        anim.bones.resize(sk.bones.size());
        for (size_t b = 0; b < sk.bones.size(); ++b) anim.bones[b].name = sk.bones[b].name;
        for (size_t b = 1; b < sk.bones.size(); ++b) {
            bool moves = false;
            for (const KeyValues& v : finalValues)
                if (quatAngleBetween(v.relative[b], {1, 0, 0, 0}) > 1e-9) moves = true;
            if (!moves) continue;
            ImportEuler previous{0, 0, 0};
            for (size_t i = 0; i < finalTimes.size(); ++i) {
                const ImportEuler e = eulerYxzFromQuat(finalValues[i].relative[b], previous);
                previous = e;
                anim.bones[b].keys.push_back({static_cast<float>(finalTimes[i].time * 1000.0), static_cast<float>(e[0]),
                                              static_cast<float>(e[1]), static_cast<float>(e[2])});
            }
        }
        // Bone 0's keys carry only the heading (the angle about Y); loading
        // moves it to the root's heading track.
        bool turns = false;
        for (const KeyValues& v : finalValues)
            if (quatAngleBetween(v.heading, {1, 0, 0, 0}) > 1e-9) turns = true;
        if (turns) {
            double previous = 0;
            for (size_t i = 0; i < finalTimes.size(); ++i) {
                const ImportQuat& h = finalValues[i].heading;
                double angle = 2.0 * std::atan2(h[2], h[0]);
                angle += 2.0 * kPi * std::round((previous - angle) / (2.0 * kPi));
                previous = angle;
                anim.bones[0].keys.push_back({static_cast<float>(finalTimes[i].time * 1000.0), 0.0f,
                                              static_cast<float>(angle), 0.0f});
            }
        }
        for (size_t i = 0; i < finalTimes.size(); ++i) {
            const ImportVec3& r = finalValues[i].rootMotion;
            anim.translationKeys.push_back({static_cast<float>(finalTimes[i].time * 1000.0), static_cast<float>(r[0]),
                                            static_cast<float>(r[1]), static_cast<float>(r[2])});
        }
        result.rebaseOffset = {finalValues.front().rootMotion[0], 0, finalValues.front().rootMotion[2]};
        out.clips.push_back(std::move(result));
    }
    return true;
}
