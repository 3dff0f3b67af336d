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
#include <functional>
#include <set>

#include "import/conversion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepBefore = 1e-7;       // seconds: the value just before a step
constexpr double kGridStep = 1.0 / 30;     // seconds: the starting grid of a resampled clip
constexpr double kShortest = 2e-4;         // seconds: intervals are not split below this
constexpr size_t kMaxKeyTimes = 200000;    // per clip
constexpr size_t kMaxBoneKeys = 20000000;  // keys of all tracks, per clip
constexpr size_t kMaxProbesPerSpan = 12;
constexpr size_t kMaxCheckTimes = 400;
// A root within this fraction of the height of where it starts, or of the
// vertical through the origin, is still there.
constexpr double kStill = 1e-7;
// How far (a fraction of the height) a joint above the hips must travel over
// the floor to carry the root motion.
constexpr double kCarries = 1e-3;
// Radians: two rotation keys further apart than this are split (the shorter
// way between keys a half turn apart depends on the last bits of a float).
constexpr double kHalfTurn = 3.0;

struct KeyTime {
    double time = 0;      // the key's time in the animation
    double evalTime = 0;  // where the source is sampled for it (before a step: just before)
};

bool earlier(const KeyTime& a, const KeyTime& b) { return a.time != b.time ? a.time < b.time : a.evalTime < b.evalTime; }
bool sameKey(const KeyTime& a, const KeyTime& b) {
    return std::fabs(a.time - b.time) < 1e-9 && std::fabs(a.evalTime - b.evalTime) < 1e-9;
}
void sortKeys(std::vector<KeyTime>& keys) {
    std::sort(keys.begin(), keys.end(), earlier);
    std::vector<KeyTime> merged;
    for (const KeyTime& k : keys)
        if (merged.empty() || !sameKey(merged.back(), k)) merged.push_back(k);
    keys.swap(merged);
}

// A channel's key times: each key, and before a STEP key the value it steps from.
void addChannelKeys(const ImportChannel& ch, std::vector<KeyTime>& out) {
    for (size_t k = 0; k < ch.times.size(); ++k) {
        if (ch.interpolation == ImportInterpolation::Step && k > 0 && ch.times[k] > ch.times[k - 1])
            out.push_back({ch.times[k], ch.times[k] - kStepBefore});
        out.push_back({ch.times[k], ch.times[k]});
    }
}

// One bone at one time, as the runtime composes it: bone 0's translation is
// the root motion and its rotation the heading; every other bone's
// translation and scale are its local ones, its rotation relative to its bind
// rotation.
struct BonePose {
    ImportVec3 translation{0, 0, 0};
    ImportQuat rotation{1, 0, 0, 0};
    ImportVec3 scale{1, 1, 1};
};
using ClipPose = std::vector<BonePose>;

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

ImportVec3 lerp3(const ImportVec3& a, const ImportVec3& b, double u) {
    return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u};
}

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

ImportMatrix scaleMatrix(const ImportVec3& s) {
    ImportMatrix m = kImportIdentity;
    m[0] = s[0];
    m[5] = s[1];
    m[10] = s[2];
    return m;
}

double det3(const ImportMatrix& m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// True when the 3x3 block is a rotation times one scale (no stretch along
// some axis, no shear): what keeps a child's translation, rotation and scale
// apart when the block sits between them.
bool uniformlyScaled(const ImportMatrix& m) {
    double n[3];
    for (int col = 0; col < 3; ++col)
        n[col] = std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]);
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const double dot = m[a] * m[b] + m[4 + a] * m[4 + b] + m[8 + a] * m[8 + b];
            if (std::fabs(dot) > 1e-9 * n[a] * n[b]) return false;
        }
    return std::fabs(n[0] - n[1]) <= 1e-9 * n[0] && std::fabs(n[0] - n[2]) <= 1e-9 * n[0];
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
        // Each bone's model matrix is the source joint's (in our space) times
        // a fixed correction that makes it our rigid bind at rest: the rest
        // scale stays in the inverse bind matrices, and what a clip adds to
        // it plays through the scale tracks.
        const std::vector<ImportMatrix> rest = sourceWorld(nullptr, 0.0);
        correction_.assign(sk.bones.size(), kImportIdentity);
        uniform_.assign(sk.bones.size(), true);
        for (size_t b = 1; b < sk.bones.size(); ++b) {
            ImportMatrix inverse;
            if (invertMatrix(rest[static_cast<size_t>(sk.bones[b].source)], inverse))
                correction_[b] = multiplyMatrices(inverse, sk.bones[b].restWorld);
            uniform_[b] = uniformlyScaled(correction_[b]);
        }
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

    // Whether a bone's correction keeps translation, rotation and scale apart.
    bool uniform(size_t bone) const { return uniform_[bone]; }

    // What our bones' model matrices must be at a clip time for the skin to
    // land where the source puts it (index 0 unused).
    std::vector<ImportMatrix> sourceModels(const ImportClip* clip, double time) const {
        const std::vector<ImportMatrix> world = sourceWorld(clip, time);
        std::vector<ImportMatrix> out(sk_.bones.size(), kImportIdentity);
        for (size_t b = 1; b < sk_.bones.size(); ++b)
            out[b] = multiplyMatrices(world[static_cast<size_t>(sk_.bones[b].source)], correction_[b]);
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

    static ImportQuat rotationOf(const ImportMatrix& m) {
        ImportMatrix r;
        if (!rigidPart(m, r)) return {1, 0, 0, 0};
        return quatFromRotation(r);
    }

    // The rotation of the bone that carries the root motion: what the heading
    // is measured from.
    ImportQuat motionRotation(const ImportClip& clip, double time) const {
        return rotationOf(sourceModels(&clip, time)[static_cast<size_t>(sk_.motionBone)]);
    }

    // Our pose at `time`. Bone 0 carries the motion bone over the floor: its
    // turn about +Y since `startMotion` (the motion bone's rotation at the
    // clip's first key) is the heading, so a clip begins facing straight
    // ahead and a turning clip hands its turn on to the next; its
    // translation puts the motion bone where the source has it. Every other
    // bone is what remains between its parent and where the source puts it.
    ClipPose poseAt(const ImportClip& clip, double time, const ImportQuat& startMotion) const {
        const std::vector<ImportMatrix> model = sourceModels(&clip, time);
        const size_t count = sk_.bones.size();
        ClipPose pose(count);
        const size_t motion = static_cast<size_t>(sk_.motionBone);
        {
            const ImportQuat turn = multiplyQuats(rotationOf(model[motion]), conjugateQuat(startMotion));
            // The twist about Y of the turn (its swing is left to the bones).
            const double norm = std::sqrt(turn[0] * turn[0] + turn[2] * turn[2]);
            pose[0].rotation = norm > 1e-9 ? ImportQuat{turn[0] / norm, 0, turn[2] / norm, 0} : ImportQuat{1, 0, 0, 0};
            const ImportVec3 want = matrixTranslation(model[motion]);
            const ImportVec3 bind = transformDirection(rotationFromQuat(pose[0].rotation),
                                                       matrixTranslation(sk_.bones[motion].restWorld));
            pose[0].translation = {want[0] - bind[0], want[1] - bind[1], want[2] - bind[2]};
        }
        std::vector<ImportMatrix> ours(count);
        ours[0] = multiplyMatrices(translationMatrix(pose[0].translation), rotationFromQuat(pose[0].rotation));
        for (size_t b = 1; b < count; ++b) {
            const ConvertedBone& bone = sk_.bones[b];
            ImportMatrix parentInverse;
            const ImportMatrix& parent = bone.parent == 0 ? ours[0] : model[static_cast<size_t>(bone.parent)];
            if (!invertMatrix(parent, parentInverse)) parentInverse = kImportIdentity;
            pose[b] = decompose(multiplyMatrices(parentInverse, model[b]), bone);
        }
        return pose;
    }

    // Our bones' model matrices for a pose, as the runtime walks them:
    // T · bind rotation · pose rotation · S below the parent.
    std::vector<ImportMatrix> targetBones(const ClipPose& pose) const {
        std::vector<ImportMatrix> world(sk_.bones.size());
        world[0] = multiplyMatrices(translationMatrix(pose[0].translation), rotationFromQuat(pose[0].rotation));
        for (size_t b = 1; b < sk_.bones.size(); ++b) {
            const ConvertedBone& bone = sk_.bones[b];
            const ImportMatrix local =
                multiplyMatrices(multiplyMatrices(translationMatrix(pose[b].translation),
                                                  rotationFromQuat(multiplyQuats(bone.bindRotation, pose[b].rotation))),
                                 scaleMatrix(pose[b].scale));
            world[b] = multiplyMatrices(world[static_cast<size_t>(bone.parent)], local);
        }
        return world;
    }

    std::vector<ImportVec3> targetPoints(const ClipPose& pose) const {
        const std::vector<ImportMatrix> world = targetBones(pose);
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

    static ClipPose interpolate(const ClipPose& a, const ClipPose& b, double u) {
        ClipPose p(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            p[i].translation = lerp3(a[i].translation, b[i].translation, u);
            p[i].rotation = slerpQuats(a[i].rotation, b[i].rotation, u);
            p[i].scale = lerp3(a[i].scale, b[i].scale, u);
        }
        return p;
    }

    // How far our pose is from where the source puts the bones: per bone its
    // origin's distance plus a quarter of the height times its turn and its
    // change of scale.
    double poseError(const ClipPose& pose, const std::vector<ImportMatrix>& model) const {
        const std::vector<ImportMatrix> world = targetBones(pose);
        double worst = 0;
        for (size_t b = 1; b < world.size(); ++b) {
            double stretch = 0;  // the largest difference of scale along an axis
            for (int col = 0; col < 3; ++col) {
                auto length = [&](const ImportMatrix& m) {
                    return std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]);
                };
                stretch = std::max(stretch, std::fabs(length(world[b]) - length(model[b])));
            }
            const double d = distance(matrixTranslation(world[b]), matrixTranslation(model[b])) +
                             0.25 * sk_.height * (quatAngleBetween(rotationOf(world[b]), rotationOf(model[b])) + stretch);
            worst = std::max(worst, d);
        }
        return worst;
    }

private:
    std::vector<ImportMatrix> sourceWorld(const ImportClip* clip, double time) const {
        std::vector<ImportMatrix> world = jointWorldMatrices(c_, sampleLocalTransforms(c_, clip, time));
        for (ImportMatrix& m : world) m = multiplyMatrices(multiplyMatrices(sk_.conversion, m), linearInverse_);
        return world;
    }

    // A local matrix as translation, rotation relative to the bind, and scale
    // (a mirror goes into the scale along x).
    static BonePose decompose(const ImportMatrix& local, const ConvertedBone& bone) {
        BonePose p;
        p.translation = matrixTranslation(local);
        ImportMatrix r = local;
        r[3] = r[7] = r[11] = 0;
        for (int col = 0; col < 3; ++col) {
            p.scale[static_cast<size_t>(col)] =
                std::sqrt(r[col] * r[col] + r[4 + col] * r[4 + col] + r[8 + col] * r[8 + col]);
        }
        if (det3(r) < 0) p.scale[0] = -p.scale[0];
        for (int col = 0; col < 3; ++col) {
            const double s = p.scale[static_cast<size_t>(col)];
            if (std::fabs(s) < 1e-12) continue;
            for (int row = 0; row < 3; ++row) r[4 * row + col] /= s;
        }
        p.rotation = normalizedQuaternion(multiplyQuats(conjugateQuat(bone.bindRotation), rotationOf(r)));
        return p;
    }

    const ImportCharacter& c_;
    const ConvertedSkeleton& sk_;
    ImportMatrix linearInverse_ = kImportIdentity;
    std::vector<ImportMatrix> correction_;
    std::vector<bool> uniform_;
    std::vector<std::vector<std::pair<int, std::pair<double, ImportVec3>>>> skin_;
};

double maxDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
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
        std::vector<double> times;
        for (const ImportChannel& ch : clip.channels)
            if (inChain[static_cast<size_t>(ch.joint)] && ch.path != ImportPath::Weights)
                times.insert(times.end(), ch.times.begin(), ch.times.end());
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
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

}  // namespace

namespace {

// The morph weight tracks of one glTF-style weights channel, one per target
// it weighs: LINEAR keys as they are, STEP as two keys at each later key
// time, CUBICSPLINE evaluated at its key times and at 60 Hz between them.
void addWeightTracks(const ImportChannel& ch, std::vector<AnimWeightTrack>& tracks) {
    const size_t n = static_cast<size_t>(ch.componentsPerKey), keys = ch.times.size();
    const bool cubic = ch.cubic();
    auto ms = [](double t) { return static_cast<float>(t * 1000.0); };
    for (size_t i = 0; i < n; ++i) {
        AnimWeightTrack track;
        track.target = static_cast<uint32_t>(ch.firstMorphTarget) + static_cast<uint32_t>(i);
        for (size_t k = 0; k < keys; ++k) {
            const double t = ch.times[k], v = ch.keyValue(k)[i];
            if (ch.interpolation == ImportInterpolation::Step && k > 0)
                track.keys.push_back({ms(t), static_cast<float>(ch.keyValue(k - 1)[i])});
            track.keys.push_back({ms(t), static_cast<float>(v)});
            if (!cubic || k + 1 == keys) continue;
            const double dt = ch.times[k + 1] - t;
            const int steps = static_cast<int>(std::ceil(dt * 60.0));
            for (int s = 1; s < steps && steps < 100000; ++s) {
                const double u = static_cast<double>(s) / steps, u2 = u * u, u3 = u2 * u;
                const double w = (2 * u3 - 3 * u2 + 1) * v + (u3 - 2 * u2 + u) * dt * ch.outTangent(k)[i] +
                                 (-2 * u3 + 3 * u2) * ch.keyValue(k + 1)[i] + (u3 - u2) * dt * ch.inTangent(k + 1)[i];
                track.keys.push_back({ms(t + u * dt), static_cast<float>(w)});
            }
        }
        tracks.push_back(std::move(track));
    }
}

}  // namespace

bool buildClips(const ImportCharacter& c, const ConversionOptions& options, Conversion& out, std::string& reason) {
    ConvertedSkeleton& sk = out.skeleton;
    const ClipEvaluator eval(c, sk);
    sk.motionBone = chooseMotionBone(c, sk, eval, sk.motionHow);
    const double tolerance = options.tolerance * sk.height;
    const size_t boneCount = sk.bones.size();
    const size_t motion = static_cast<size_t>(sk.motionBone);
    std::set<std::string> fileNames;
    std::set<std::string> clipNames;
    enum Kind { kT = 0, kR = 1, kS = 2 };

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

        // The key times each bone's channels bring: translation, rotation, scale.
        std::vector<std::array<std::vector<KeyTime>, 3>> own(boneCount);
        std::vector<const ImportChannel*> dropped;
        bool cubic = false;
        for (const ImportChannel& ch : clip.channels) {
            result.sourceKeys += ch.times.size();
            if (ch.path == ImportPath::Weights) {
                if (ch.firstMorphTarget < 0) dropped.push_back(&ch);
                continue;
            }
            if (ch.interpolation == ImportInterpolation::CubicSpline) cubic = true;
            const Kind kind = ch.path == ImportPath::Translation ? kT : ch.path == ImportPath::Rotation ? kR : kS;
            addChannelKeys(ch, own[static_cast<size_t>(sk.boneOfJoint[static_cast<size_t>(ch.joint)])][kind]);
        }
        const bool resample = cubic || c.capturedFrames;
        for (auto& kinds : own)
            for (auto& keys : kinds) sortKeys(keys);

        // Bone 0 follows the motion bone: its travel moves with whatever moves
        // the motion bone's origin, its heading with whatever turns it.
        std::vector<KeyTime> rootKeys{{0.0, 0.0}, {result.duration, result.duration}}, headingKeys;
        const ImportVec3 motionRest = matrixTranslation(sk.bones[motion].restWorld);
        const bool offCentre = std::hypot(motionRest[0], motionRest[2]) > kStill * sk.height;
        auto append = [](std::vector<KeyTime>& to, const std::vector<KeyTime>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(rootKeys, own[motion][kT]);
        append(headingKeys, own[motion][kR]);
        if (offCentre) append(rootKeys, own[motion][kR]);
        for (size_t b = static_cast<size_t>(sk.bones[motion].parent); b > 0;
             b = static_cast<size_t>(sk.bones[b].parent)) {
            for (const auto& keys : own[b]) append(rootKeys, keys);
            append(headingKeys, own[b][kR]);
        }
        sortKeys(rootKeys);
        sortKeys(headingKeys);

        // Every track's key times.
        std::vector<BoneTracks> tracks(boneCount);
        std::vector<KeyTime> all;
        ImportQuat startMotion{1, 0, 0, 0};
        if (!resample) {
            startMotion = eval.motionRotation(clip, rootKeys.front().evalTime);
            // Does bone 0 turn or travel at all? If not, the bones below it
            // need no keys of its times.
            bool turns = false, travels = false;
            std::vector<KeyTime> motionKeys = rootKeys;
            append(motionKeys, headingKeys);
            sortKeys(motionKeys);
            // Each of these times evaluates every bone: bound them as every
            // key time of the clip is bound below.
            if (motionKeys.size() > std::min(kMaxKeyTimes, kMaxBoneKeys / (3 * boneCount))) {
                reason = "clip '" + result.name + "' needs too many keys";
                return false;
            }
            ImportVec3 firstRoot{0, 0, 0};
            for (size_t i = 0; i < motionKeys.size(); ++i) {
                const BonePose root = eval.poseAt(clip, motionKeys[i].evalTime, startMotion)[0];
                if (i == 0) firstRoot = root.translation;
                if (quatAngleBetween(root.rotation, {1, 0, 0, 0}) > 1e-9) turns = true;
                if (distance(root.translation, firstRoot) > kStill * sk.height) travels = true;
            }
            tracks[0].translation.times = rootKeys;
            if (turns) tracks[0].rotation.times = headingKeys;
            // Every bone hanging from bone 0 takes bone 0's times: bound the
            // keys of all tracks before making them.
            size_t keys = rootKeys.size() + (turns ? headingKeys.size() : 0);
            for (size_t b = 1; b < boneCount; ++b) {
                for (const auto& kind : own[b]) keys += kind.size();
                if (sk.bones[b].parent == 0) keys += 2 * ((travels ? rootKeys.size() : 0) + (turns ? headingKeys.size() : 0));
            }
            if (keys > kMaxBoneKeys) {
                reason = "clip '" + result.name + "' needs too many keys";
                return false;
            }
            for (size_t b = 1; b < boneCount; ++b) {
                BoneTracks& t = tracks[b];
                const size_t parent = static_cast<size_t>(sk.bones[b].parent);
                t.translation.times = own[b][kT];
                t.rotation.times = own[b][kR];
                t.scale.times = own[b][kS];
                if (parent == 0) {
                    if (travels) append(t.translation.times, rootKeys);
                    if (turns) {
                        append(t.translation.times, headingKeys);
                        append(t.rotation.times, headingKeys);
                    }
                } else if (!eval.uniform(b) || !eval.uniform(parent)) {
                    // A stretched rest transform mixes the three: each keyed
                    // wherever any of them is.
                    std::vector<KeyTime> every = own[b][kT];
                    append(every, own[b][kR]);
                    append(every, own[b][kS]);
                    t.translation.times = t.rotation.times = t.scale.times = every;
                }
                sortKeys(t.translation.times);
                sortKeys(t.rotation.times);
                sortKeys(t.scale.times);
            }
            for (const BoneTracks& t : tracks) {
                append(all, t.translation.times);
                append(all, t.rotation.times);
                append(all, t.scale.times);
            }
            sortKeys(all);
        } else {
            // A 30 Hz grid to start from; on the source's own key times where
            // it has keys that often (captured frames), so that refining
            // lands on the frames, where the source bends.
            std::vector<double> sourceTimes;
            for (const ImportChannel& ch : clip.channels)
                if (ch.path != ImportPath::Weights) sourceTimes.insert(sourceTimes.end(), ch.times.begin(), ch.times.end());
            std::sort(sourceTimes.begin(), sourceTimes.end());
            sourceTimes.erase(std::unique(sourceTimes.begin(), sourceTimes.end()), sourceTimes.end());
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
                const size_t steps = static_cast<size_t>(std::ceil(result.duration / kGridStep));
                for (size_t s = 0; s <= steps && s < kMaxKeyTimes; ++s) {
                    const double t = std::min(result.duration, static_cast<double>(s) * kGridStep);
                    all.push_back({t, t});
                }
            }
            // Steps stay steps.
            for (const auto& kinds : own)
                for (const auto& keys : kinds)
                    for (const KeyTime& k : keys)
                        if (k.evalTime != k.time) {
                            all.push_back(k);
                            all.push_back({k.time, k.time});
                        }
            all.push_back({0.0, 0.0});
            all.push_back({result.duration, result.duration});
            sortKeys(all);
            startMotion = eval.motionRotation(clip, all.front().evalTime);
        }
        // Each key time holds up to three tracks per bone: bound the whole clip.
        const size_t maxKeyTimes = std::min(kMaxKeyTimes, kMaxBoneKeys / (3 * boneCount));
        if (all.size() > maxKeyTimes) {
            reason = "clip '" + result.name + "' needs too many keys";
            return false;
        }

        // The poses at those times.
        std::vector<KeyTime> finalTimes;
        std::vector<ClipPose> finalPoses;
        bool inserted = false;
        double poseError = 0;
        if (!resample) {
            // Each track takes the poses at its own times, which are among
            // `all`; a time that is not (two keys closer than the merge) is
            // left out rather than misaligned.
            std::vector<std::array<size_t, 3>> next(boneCount, {0, 0, 0});
            std::vector<std::array<std::vector<KeyTime>, 3>> taken(boneCount);
            for (const KeyTime& k : all) {
                const ClipPose pose = eval.poseAt(clip, k.evalTime, startMotion);
                for (size_t b = 0; b < boneCount; ++b) {
                    BoneTracks& t = tracks[b];
                    auto take = [&](auto& keys, Kind kind, const auto& value) {
                        size_t& at = next[b][kind];
                        while (at < keys.times.size() && earlier(keys.times[at], k) && !sameKey(keys.times[at], k))
                            ++at;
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
        } else {
            // Refine: split every span whose middle (or any source key inside
            // it) strays further than the tolerance from the source.
            std::vector<double> sourceTimes;
            for (const ImportChannel& ch : clip.channels)
                if (ch.path != ImportPath::Weights) sourceTimes.insert(sourceTimes.end(), ch.times.begin(), ch.times.end());
            std::sort(sourceTimes.begin(), sourceTimes.end());
            sourceTimes.erase(std::unique(sourceTimes.begin(), sourceTimes.end()), sourceTimes.end());
            std::vector<ClipPose> poses(all.size());
            for (size_t i = 0; i < all.size(); ++i) poses[i] = eval.poseAt(clip, all[i].evalTime, startMotion);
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
                        worst = std::max(worst, eval.poseError(ClipEvaluator::interpolate(va, vb, u),
                                                               eval.sourceModels(&clip, t)));
                    }
                    // Captured frames are keys already: a span between two
                    // frames is split only at a frame, so the clip never has
                    // more key times than the capture has frames.
                    if (worst > tolerance && span > kShortest && (cubic || inside > 0) &&
                        finalTimes.size() + all.size() < maxKeyTimes) {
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
            for (size_t i = 0; i < all.size(); ++i) {
                if (i > 0) refine(all[i - 1], poses[i - 1], all[i], poses[i]);
                finalTimes.push_back(all[i]);
                finalPoses.push_back(poses[i]);
            }
            for (size_t b = 0; b < boneCount; ++b) {
                BoneTracks& t = tracks[b];
                t.translation.times = t.rotation.times = t.scale.times = finalTimes;
                for (const ClipPose& p : finalPoses) {
                    t.translation.values.push_back(p[b].translation);
                    t.rotation.values.push_back(p[b].rotation);
                    t.scale.values.push_back(p[b].scale);
                }
            }
        }

        // A span that turns nearly half a turn has no shorter way that the
        // loader's float keys can tell from the other: such a span gets a
        // key in its middle (the source's own pose there), which halves it.
        bool halved = false;
        for (size_t b = 0; b < boneCount; ++b) {
            Keys<ImportQuat>& r = tracks[b].rotation;
            Keys<ImportQuat> split;
            for (size_t i = 0; i < r.times.size(); ++i) {
                if (i > 0 && r.times[i].time - r.times[i - 1].time > 1e-9 &&
                    quatAngleBetween(r.values[i - 1], r.values[i]) > kHalfTurn) {
                    const double middle = 0.5 * (r.times[i - 1].time + r.times[i].time);
                    split.times.push_back({middle, middle});
                    split.values.push_back(eval.poseAt(clip, middle, startMotion)[b].rotation);
                    halved = true;
                }
                split.times.push_back(r.times[i]);
                split.values.push_back(r.values[i]);
            }
            r = std::move(split);
        }

        // Tracks that stay at the bind value are not written: the loader
        // plays the bind there, as the measurement below does. A
        // translation or scale within a tenth of the tolerance of its bind
        // value stays there: channels a file keeps at rest come out of the
        // split of the source's matrices a few float steps off it, and a
        // track for that noise would cost the walk every frame for nothing.
        const double still = 0.1 * options.tolerance;
        for (size_t b = 0; b < boneCount; ++b) {
            BoneTracks& t = tracks[b];
            const ImportVec3 bindPosition = b == 0 ? ImportVec3{0, 0, 0} : matrixTranslation(sk.bones[b].bindLocal);
            bool rotates = false, moves = false, scales = false;
            for (const ImportQuat& q : t.rotation.values)
                if (quatAngleBetween(q, {1, 0, 0, 0}) > 1e-9) rotates = true;
            for (const ImportVec3& v : t.translation.values)
                if (distance(v, bindPosition) > still * sk.height) moves = true;
            for (const ImportVec3& v : t.scale.values)
                if (distance(v, {1, 1, 1}) > still) scales = true;
            if (!rotates) t.rotation = {};
            if (!moves && b > 0) t.translation = {};
            if (!scales || b == 0) t.scale = {};
        }
        std::vector<double> written;
        for (const BoneTracks& t : tracks)
            for (const auto* keys : {&t.translation.times, &t.rotation.times, &t.scale.times})
                for (const KeyTime& k : *keys) written.push_back(k.time);
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());

        result.resampled = resample || inserted || halved;
        result.keyTimes = written.size();
        result.sampling = resample ? (cubic ? "cubic-spline channels sampled" : "captured frames resampled") +
                                         std::string(" from a 30 Hz grid, refined to the tolerance")
                                   : "the source's own key times, each track keyed where its channels are";
        if (halved) result.sampling += ", and a key in the middle of every span that turns nearly half a turn";

        // Our pose at any time, as the loader plays the tracks.
        auto ourPoseAt = [&](double t) {
            ClipPose pose(boneCount);
            for (size_t b = 0; b < boneCount; ++b) {
                const BoneTracks& k = tracks[b];
                pose[b].translation = sampleKeys(k.translation, t,
                                                 b == 0 ? ImportVec3{0, 0, 0} : matrixTranslation(sk.bones[b].bindLocal),
                                                 lerp3);
                pose[b].rotation = sampleKeys(k.rotation, t, ImportQuat{1, 0, 0, 0}, slerpQuats);
                pose[b].scale = sampleKeys(k.scale, t, ImportVec3{1, 1, 1}, lerp3);
            }
            return pose;
        };

        // Times to measure at: every key we write and every key of the
        // source, and three points inside every span between them.
        std::vector<double> stops = written;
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
        std::vector<std::vector<ImportVec3>> sourceAtChecks;
        sourceAtChecks.reserve(checks.size());
        for (double t : checks) {
            const ClipPose ours = ourPoseAt(t);
            if (!resample) poseError = std::max(poseError, eval.poseError(ours, eval.sourceModels(&clip, t)));
            sourceAtChecks.push_back(eval.sourcePoints(&clip, t));
            result.skinError = std::max(result.skinError, maxDistance(eval.targetPoints(ours), sourceAtChecks.back()));
        }
        result.poseError = poseError;

        // Dropped channels (morph weights): not measurable here.
        for (const ImportChannel* ch : dropped) {
            DroppedChannel d;
            d.what = std::string(pathName(ch->path)) + " of joint " + jointName(c, ch->joint);
            d.error = -1;
            result.dropped.push_back(d);
        }

        // The animation file.
        AnimFile& anim = result.anim;
        anim.bones.resize(boneCount);
        for (size_t b = 0; b < boneCount; ++b) anim.bones[b].name = sk.bones[b].name;
        auto ms = [](const KeyTime& k) { return static_cast<float>(k.time * 1000.0); };
        for (size_t b = 1; b < boneCount; ++b) {
            const Keys<ImportQuat>& r = tracks[b].rotation;
            ImportEuler previous{0, 0, 0};
            for (size_t i = 0; i < r.times.size(); ++i) {
                const ImportEuler e = eulerYxzFromQuat(r.values[i], previous);
                previous = e;
                anim.bones[b].keys.push_back(
                    {ms(r.times[i]), static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])});
            }
            auto vec3Track = [&](const Keys<ImportVec3>& keys, std::vector<AnimVec3Track>& to) {
                if (keys.times.empty()) return;
                AnimVec3Track track;
                track.bone = static_cast<int32_t>(b);
                for (size_t i = 0; i < keys.times.size(); ++i)
                    track.keys.push_back({ms(keys.times[i]), static_cast<float>(keys.values[i][0]),
                                          static_cast<float>(keys.values[i][1]), static_cast<float>(keys.values[i][2])});
                to.push_back(std::move(track));
            };
            vec3Track(tracks[b].translation, anim.translationTracks);
            vec3Track(tracks[b].scale, anim.scaleTracks);
        }
        // Bone 0's keys carry only the heading (the angle about Y); loading
        // moves it to the root's heading track.
        {
            const Keys<ImportQuat>& h = tracks[0].rotation;
            double previous = 0;
            for (size_t i = 0; i < h.times.size(); ++i) {
                double angle = 2.0 * std::atan2(h.values[i][2], h.values[i][0]);
                angle += 2.0 * kPi * std::round((previous - angle) / (2.0 * kPi));
                previous = angle;
                anim.bones[0].keys.push_back({ms(h.times[i]), 0.0f, static_cast<float>(angle), 0.0f});
            }
        }
        const Keys<ImportVec3>& root = tracks[0].translation;
        for (size_t i = 0; i < root.times.size(); ++i)
            anim.translationKeys.push_back({ms(root.times[i]), static_cast<float>(root.values[i][0]),
                                            static_cast<float>(root.values[i][1]),
                                            static_cast<float>(root.values[i][2])});
        if (!root.values.empty()) result.rebaseOffset = {root.values.front()[0], 0, root.values.front()[2]};
        for (const ImportChannel& ch : clip.channels)
            if (ch.path == ImportPath::Weights && ch.firstMorphTarget >= 0) addWeightTracks(ch, anim.weightTracks);
        out.clips.push_back(std::move(result));
    }
    return true;
}
