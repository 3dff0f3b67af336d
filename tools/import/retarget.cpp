#include "import/retarget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "offline/euler_encoding.h"
#include "offline/vec3d.h"

namespace {

// Keys of one retargeted clip times the character's joints: a motion file
// within the front ends' limits stays far below this.
constexpr size_t kMaxRetargetValues = size_t(1) << 27;

// The unit vector along v, or false for one too short to have a direction.
bool normalized(const ImportVec3& v, ImportVec3& out) {
    const double n = length(v);
    if (!(n > 1e-12)) return false;
    out = {v[0] / n, v[1] / n, v[2] / n};
    return true;
}

ImportVec3 rotate(const ImportQuat& q, const ImportVec3& v) { return transformDirection(rotationFromQuat(q), v); }

// The smallest rotation taking unit vector a onto unit vector b.
ImportQuat arcBetween(const ImportVec3& a, const ImportVec3& b) {
    const double d = dot(a, b);
    if (d < -1 + 1e-12) {
        // Opposite: half a turn about any axis at right angles to a.
        ImportVec3 axis{0, -a[2], a[1]};
        if (length(axis) < 1e-6) axis = {-a[2], 0, a[0]};
        normalized(axis, axis);
        return {0, axis[0], axis[1], axis[2]};
    }
    const ImportVec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return normalizedQuaternion({1 + d, c[0], c[1], c[2]});
}

// The segment a part's direction is measured along: to the first of these
// parts the skeleton has.
std::vector<BodyPart> directionParts(BodyPart part) {
    switch (part) {
        case BodyPart::Hips:
            return {BodyPart::Spine, BodyPart::Chest, BodyPart::Neck};
        case BodyPart::Spine:
            return {BodyPart::Chest, BodyPart::Neck};
        case BodyPart::Chest:
            return {BodyPart::Neck, BodyPart::Head};
        case BodyPart::Neck:
            return {BodyPart::Head};
        case BodyPart::LeftThigh:
            return {BodyPart::LeftShin};
        case BodyPart::LeftShin:
            return {BodyPart::LeftFoot};
        case BodyPart::LeftFoot:
            return {BodyPart::LeftToe};
        case BodyPart::LeftClavicle:
            return {BodyPart::LeftUpperArm};
        case BodyPart::LeftUpperArm:
            return {BodyPart::LeftForearm};
        case BodyPart::LeftForearm:
            return {BodyPart::LeftHand};
        case BodyPart::RightThigh:
            return {BodyPart::RightShin};
        case BodyPart::RightShin:
            return {BodyPart::RightFoot};
        case BodyPart::RightFoot:
            return {BodyPart::RightToe};
        case BodyPart::RightClavicle:
            return {BodyPart::RightUpperArm};
        case BodyPart::RightUpperArm:
            return {BodyPart::RightForearm};
        case BodyPart::RightForearm:
            return {BodyPart::RightHand};
        default:
            return {};
    }
}

// A skeleton's joints in our space, rigid: rotations and origins.
struct WorldPose {
    std::vector<ImportQuat> rotation;
    std::vector<ImportVec3> origin;
};

WorldPose worldPose(const ImportCharacter& c, const ConvertedSkeleton& sk, const ImportClip* clip, double time) {
    ImportMatrix linear = sk.axis;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) linear[4 * row + col] *= sk.scale;
    ImportMatrix linearInverse = kImportIdentity;
    invertMatrix(linear, linearInverse);
    const std::vector<ImportMatrix> world = jointWorldMatrices(c, sampleLocalTransforms(c, clip, time));
    WorldPose pose;
    pose.rotation.resize(world.size());
    pose.origin.resize(world.size());
    for (size_t j = 0; j < world.size(); ++j) {
        const ImportMatrix ours = multiplyMatrices(sk.conversion, world[j]);
        pose.origin[j] = matrixTranslation(ours);
        ImportMatrix rigid;
        pose.rotation[j] =
            rigidPart(multiplyMatrices(ours, linearInverse), rigid) ? quatFromRotation(rigid) : ImportQuat{1, 0, 0, 0};
    }
    return pose;
}

double lowestBelow(const ImportCharacter& c, const std::vector<ImportVec3>& origin, int joint) {
    double lowest = origin[static_cast<size_t>(joint)][1];
    for (size_t j = 0; j < c.joints.size(); ++j)
        for (int a = static_cast<int>(j), steps = 0; a >= 0 && steps <= static_cast<int>(c.joints.size());
             a = c.joints[static_cast<size_t>(a)].parent, ++steps)
            if (a == joint) {
                lowest = std::min(lowest, origin[j][1]);
                break;
            }
    return lowest;
}

std::string jointLabel(const ImportCharacter& c, int j) { return "'" + c.joints[static_cast<size_t>(j)].name + "'"; }

// A point of the motion's skeleton: on the segment from joint a to joint b,
// a fraction w of the way.
struct SourcePoint {
    int a = -1, b = -1;
    double w = 0;
    ImportVec3 at(const std::vector<ImportVec3>& origin) const {
        const ImportVec3 &p = origin[static_cast<size_t>(a)], &q = origin[static_cast<size_t>(b)];
        return {p[0] + w * (q[0] - p[0]), p[1] + w * (q[1] - p[1]), p[2] + w * (q[2] - p[2])};
    }
};

// What one mapped joint of the character does.
struct MappedJoint {
    int source = -1;
    bool hasDirection = false;
    SourcePoint from, to;              // the motion's limb the character's follows
    ImportVec3 localDirection{};       // the character's limb in the joint's bind frame
    ImportQuat restAlign{1, 0, 0, 0};  // turns the character's limb onto the motion's at rest
};

// The joints from `top` down to `bottom`'s child on the way, bottom first;
// empty when top does not hang below bottom.
std::vector<int> chainBetween(const ImportCharacter& c, int bottom, int top) {
    std::vector<int> chain;
    for (int j = top; j >= 0 && chain.size() <= c.joints.size(); j = c.joints[static_cast<size_t>(j)].parent) {
        chain.push_back(j);
        if (j == bottom) {
            std::reverse(chain.begin(), chain.end());
            return chain;
        }
    }
    return {};
}

// Length along a chain up to each of its joints.
std::vector<double> arcLengths(const std::vector<int>& chain, const std::vector<ImportVec3>& origin) {
    std::vector<double> arc(chain.size(), 0.0);
    for (size_t i = 1; i < chain.size(); ++i)
        arc[i] =
            arc[i - 1] + length(subtract(origin[static_cast<size_t>(chain[i])], origin[static_cast<size_t>(chain[i - 1])]));
    return arc;
}

// Both skeletons at rest in our space, and what is found of them.
struct Retargeting {
    const ImportCharacter& motion;
    const ConvertedSkeleton& sourceSkeleton;
    const ImportCharacter& target;
    const ConvertedSkeleton& targetSkeleton;
    WorldPose sourceRest;                  // the motion's zero pose
    std::vector<ImportQuat> targetRest;    // the character's bind pose
    std::vector<ImportVec3> targetOrigin;  // likewise
    std::vector<MappedJoint> mapped;       // per joint of the character
    // Our space back to the character's source space.
    ImportQuat axis{1, 0, 0, 0};
    ImportMatrix fromOurs = kImportIdentity;
    ImportMatrix hipsParentInverse = kImportIdentity;
};

// Points the character's joint at `targetEnd` along the motion's limb from
// `from` to `to`; false, leaving it as it was, when either has no length.
bool aim(Retargeting& r, int targetJoint, int targetEnd, const SourcePoint& from, const SourcePoint& to) {
    ImportVec3 sourceDir, targetDir;
    if (!normalized(subtract(to.at(r.sourceRest.origin), from.at(r.sourceRest.origin)), sourceDir) ||
        !normalized(subtract(r.targetOrigin[static_cast<size_t>(targetEnd)], r.targetOrigin[static_cast<size_t>(targetJoint)]),
                    targetDir))
        return false;
    MappedJoint& m = r.mapped[static_cast<size_t>(targetJoint)];
    m.hasDirection = true;
    m.from = from;
    m.to = to;
    m.localDirection = rotate(conjugateQuat(r.targetRest[static_cast<size_t>(targetJoint)]), targetDir);
    m.restAlign = arcBetween(targetDir, sourceDir);
    return true;
}

// The spine from the hips to the neck bends as the motion's does: each
// mapped joint of the character's spine points at the place as far along the
// motion's spine as its next mapped joint is along its own, so that two
// spines of different joints and proportions keep one line.
void aimSpine(Retargeting& r, const std::vector<int>& sourceOfPart, const std::vector<int>& targetOfPart) {
    const int sh = sourceOfPart[static_cast<size_t>(BodyPart::Hips)], th = targetOfPart[static_cast<size_t>(BodyPart::Hips)];
    const int sn = sourceOfPart[static_cast<size_t>(BodyPart::Neck)], tn = targetOfPart[static_cast<size_t>(BodyPart::Neck)];
    const std::vector<int> sourceChain = sh >= 0 && sn >= 0 ? chainBetween(r.motion, sh, sn) : std::vector<int>{};
    const std::vector<int> targetChain = th >= 0 && tn >= 0 ? chainBetween(r.target, th, tn) : std::vector<int>{};
    const std::vector<double> sourceArc = arcLengths(sourceChain, r.sourceRest.origin);
    const std::vector<double> targetArc = arcLengths(targetChain, r.targetOrigin);
    if (sourceChain.size() < 2 || targetChain.size() < 2 || !(sourceArc.back() > 0) || !(targetArc.back() > 0)) return;
    auto pointAt = [&](double fraction) {
        const double along = fraction * sourceArc.back();
        size_t i = 1;
        while (i + 1 < sourceChain.size() && sourceArc[i] < along) ++i;
        const double span = sourceArc[i] - sourceArc[i - 1];
        return SourcePoint{sourceChain[i - 1], sourceChain[i],
                           span > 0 ? std::min(1.0, std::max(0.0, (along - sourceArc[i - 1]) / span)) : 1.0};
    };
    std::vector<size_t> stops;  // the mapped joints of the character's spine, by index in its chain
    for (size_t i = 0; i < targetChain.size(); ++i)
        if (r.mapped[static_cast<size_t>(targetChain[i])].source >= 0) stops.push_back(i);
    for (size_t k = 0; k + 1 < stops.size(); ++k)
        aim(r, targetChain[stops[k]], targetChain[stops[k + 1]], pointAt(targetArc[stops[k]] / targetArc.back()),
            pointAt(targetArc[stops[k + 1]] / targetArc.back()));
}

// Each mapped joint of the character follows its motion joint, and a limb
// of a body part points along the motion's limb to the next part.
void mapJoints(Retargeting& r, const BoneMap& map) {
    std::vector<int> sourceOfPart(kBodyPartCount, -1), targetOfPart(kBodyPartCount, -1);
    r.mapped.assign(r.target.joints.size(), MappedJoint{});
    for (const BonePair& p : map.pairs) {
        r.mapped[static_cast<size_t>(p.target)].source = p.source;
        if (p.part >= 0) {
            sourceOfPart[static_cast<size_t>(p.part)] = p.source;
            targetOfPart[static_cast<size_t>(p.part)] = p.target;
        }
    }
    for (const BonePair& p : map.pairs) {
        if (p.part < 0) continue;
        for (BodyPart next : directionParts(static_cast<BodyPart>(p.part))) {
            const int s = sourceOfPart[static_cast<size_t>(next)], t = targetOfPart[static_cast<size_t>(next)];
            if (s < 0 || t < 0) continue;
            aim(r, p.target, t, {p.source, p.source, 0}, {s, s, 0});
            break;
        }
    }
    aimSpine(r, sourceOfPart, targetOfPart);
}

// Legs: hips above the ankles at rest; the ankles above the floor. Sets the
// leg ratio and both ankle heights.
bool measureLegs(const Retargeting& r, RetargetedMotion& out, std::string& reason) {
    const int sourceFeet[2] = {out.sourceParts[BodyPart::LeftFoot], out.sourceParts[BodyPart::RightFoot]};
    const int targetFeet[2] = {out.targetParts[BodyPart::LeftFoot], out.targetParts[BodyPart::RightFoot]};
    if (sourceFeet[0] < 0 || sourceFeet[1] < 0 || targetFeet[0] < 0 || targetFeet[1] < 0) {
        reason = sourceFeet[0] < 0 || sourceFeet[1] < 0 ? "the motion has no legs: its feet are not found"
                                                        : "the character has no legs: its feet are not found";
        return false;
    }
    // A leg's length standing straight: the hips' height above the thigh
    // joint, then the thigh and the shin end to end (a capture's zero pose
    // may spread its legs; a character's bind pose may bend them).
    auto standingLeg = [&](const BodyParts& parts, const std::vector<ImportVec3>& origin, int side) {
        const BodyPart thigh = side == 0 ? BodyPart::LeftThigh : BodyPart::RightThigh;
        const BodyPart shin = side == 0 ? BodyPart::LeftShin : BodyPart::RightShin;
        const BodyPart foot = side == 0 ? BodyPart::LeftFoot : BodyPart::RightFoot;
        if (parts[thigh] < 0 || parts[shin] < 0) return 0.0;
        const ImportVec3 &h = origin[static_cast<size_t>(parts[BodyPart::Hips])],
                         &t = origin[static_cast<size_t>(parts[thigh])], &k = origin[static_cast<size_t>(parts[shin])],
                         &a = origin[static_cast<size_t>(parts[foot])];
        return h[1] - t[1] + length(subtract(k, t)) + length(subtract(a, k));
    };
    double sourceLeg = 0, targetLeg = 0, targetAnkle = 0, sourceAnkleAboveFloor = 0;
    for (int side = 0; side < 2; ++side) {
        const double y = r.sourceRest.origin[static_cast<size_t>(sourceFeet[side])][1];
        sourceAnkleAboveFloor += 0.5 * (y - lowestBelow(r.motion, r.sourceRest.origin, sourceFeet[side]));
        targetAnkle += 0.5 * r.targetOrigin[static_cast<size_t>(targetFeet[side])][1];
        sourceLeg += 0.5 * standingLeg(out.sourceParts, r.sourceRest.origin, side);
        targetLeg += 0.5 * standingLeg(out.targetParts, r.targetOrigin, side);
    }
    if (!(sourceLeg > 1e-9) || !(targetLeg > 1e-9)) {
        reason = !(sourceLeg > 1e-9) ? "the motion has no legs: its hips are not above its feet at rest"
                                     : "the character has no legs: its hips are not above its feet";
        return false;
    }
    out.legRatio = targetLeg / sourceLeg;
    out.sourceAnkle = sourceAnkleAboveFloor;
    out.targetAnkle = targetAnkle;
    return true;
}

// Our space back to the character's source space, and the hips' parent's
// inverse there.
bool intoCharacterSource(Retargeting& r, int targetHips, std::string& reason) {
    r.axis = quatFromRotation(r.targetSkeleton.axis);
    if (!invertMatrix(r.targetSkeleton.conversion, r.fromOurs)) {
        reason = "the character's conversion cannot be inverted";
        return false;
    }
    const std::vector<ImportMatrix> targetRestSource =
        jointWorldMatrices(r.target, sampleLocalTransforms(r.target, nullptr, 0.0));
    const int p = r.target.joints[static_cast<size_t>(targetHips)].parent;
    const ImportMatrix parentWorld =
        p >= 0 ? targetRestSource[static_cast<size_t>(p)] : r.target.joints[static_cast<size_t>(targetHips)].above;
    if (!invertMatrix(parentWorld, r.hipsParentInverse)) {
        reason = "the character's hips hang from a singular transform";
        return false;
    }
    return true;
}

// One pose of the motion on the character's joints at `time`: each mapped
// joint's local rotation in the character's source space appended to its
// channel. Parents first: our bones are in that order.
void retargetPose(const Retargeting& r, const WorldPose& src, std::vector<ImportQuat>& world,
                  std::vector<ImportQuat>& sourceSpace, std::vector<ImportChannel>& rotations) {
    const ImportCharacter& target = r.target;
    for (size_t b = 1; b < r.targetSkeleton.bones.size(); ++b) {
        const int j = r.targetSkeleton.bones[b].source;
        const size_t ju = static_cast<size_t>(j);
        const int parent = target.joints[ju].parent;
        const MappedJoint& m = r.mapped[ju];
        if (m.source < 0) {
            world[ju] = parent < 0 ? r.targetRest[ju]
                                   : multiplyQuats(world[static_cast<size_t>(parent)],
                                                   multiplyQuats(conjugateQuat(r.targetRest[static_cast<size_t>(parent)]),
                                                                 r.targetRest[ju]));
        } else {
            const size_t s = static_cast<size_t>(m.source);
            const ImportQuat change = multiplyQuats(src.rotation[s], conjugateQuat(r.sourceRest.rotation[s]));
            ImportQuat q = multiplyQuats(change, multiplyQuats(m.restAlign, r.targetRest[ju]));
            ImportVec3 wanted;
            if (m.hasDirection && normalized(subtract(m.to.at(src.origin), m.from.at(src.origin)), wanted)) {
                ImportVec3 now;
                if (normalized(rotate(q, m.localDirection), now)) q = multiplyQuats(arcBetween(now, wanted), q);
            }
            world[ju] = normalizedQuaternion(q);
        }
        sourceSpace[ju] = multiplyQuats(multiplyQuats(conjugateQuat(r.axis), world[ju]), r.axis);
        if (m.source < 0) continue;
        ImportQuat parentRotation{1, 0, 0, 0};
        ImportMatrix rigid;
        if (parent >= 0)
            parentRotation = sourceSpace[static_cast<size_t>(parent)];
        else if (rigidPart(target.joints[ju].above, rigid))
            parentRotation = quatFromRotation(rigid);
        ImportQuat local = normalizedQuaternion(multiplyQuats(conjugateQuat(parentRotation), sourceSpace[ju]));
        ImportChannel& ch = rotations[ju];
        // Keep neighbouring keys on one side, for the shorter slerp to follow the motion.
        if (!ch.values.empty()) {
            const double* prev = &ch.values[ch.values.size() - 4];
            if (prev[0] * local[0] + prev[1] * local[1] + prev[2] * local[2] + prev[3] * local[3] < 0)
                for (double& v : local) v = -v;
        }
        ch.values.insert(ch.values.end(), local.begin(), local.end());
    }
}

// One clip of the motion as a clip of the character, keyed at every time
// the motion keys anything; empty (no channels) when it keys nothing.
bool retargetClip(const Retargeting& r, const RetargetedMotion& out, const ImportClip& clip, ImportClip& result,
                  std::string& reason) {
    const size_t targetJoints = r.target.joints.size();
    const int sourceHips = out.sourceParts[BodyPart::Hips], targetHips = out.targetParts[BodyPart::Hips];
    std::vector<double> times;
    for (const ImportChannel& ch : clip.channels) times.insert(times.end(), ch.times.begin(), ch.times.end());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    result = ImportClip{};
    if (times.empty()) return true;
    if (times.size() * (targetJoints + 1) * 4 > kMaxRetargetValues) {
        reason = "the motion's clip '" + clip.name + "' is too long to retarget";
        return false;
    }
    result.name = clip.name;
    std::vector<ImportChannel> rotations(targetJoints);
    ImportChannel hipsTranslation;
    hipsTranslation.joint = targetHips;
    hipsTranslation.path = ImportPath::Translation;
    hipsTranslation.componentsPerKey = 3;
    hipsTranslation.times = times;

    std::vector<ImportQuat> world(targetJoints), sourceSpace(targetJoints);
    for (double time : times) {
        const WorldPose src = worldPose(r.motion, r.sourceSkeleton, &clip, time);
        retargetPose(r, src, world, sourceSpace, rotations);
        // The hips: the motion's height over its ankles and its travel, scaled.
        const ImportVec3& h = src.origin[static_cast<size_t>(sourceHips)];
        const ImportVec3 ours{out.legRatio * h[0], out.targetAnkle + out.legRatio * (h[1] - out.sourceAnkle),
                              out.legRatio * h[2]};
        const ImportVec3 local = transformPoint(r.hipsParentInverse, transformPoint(r.fromOurs, ours));
        hipsTranslation.values.insert(hipsTranslation.values.end(), local.begin(), local.end());
    }
    for (size_t j = 0; j < targetJoints; ++j) {
        if (r.mapped[j].source < 0) continue;
        ImportChannel& ch = rotations[j];
        ch.joint = static_cast<int>(j);
        ch.path = ImportPath::Rotation;
        ch.componentsPerKey = 4;
        ch.times = times;
        result.channels.push_back(std::move(ch));
    }
    result.channels.push_back(std::move(hipsTranslation));
    return true;
}

}  // namespace

bool retargetMotion(const ImportCharacter& target, const ConvertedSkeleton& targetSkeleton,
                    const ImportCharacter& motionRead, const std::vector<std::pair<std::string, std::string>>& mapLines,
                    RetargetedMotion& out, std::string& reason) {
    out = RetargetedMotion{};
    if (!checkCharacter(motionRead, reason)) return false;
    Conversion motionConversion;
    const ImportCharacter motion = adoptConstantOffsets(motionRead, motionConversion);
    if (!buildSkeleton(motion, ConversionOptions{}, motionConversion, reason)) {
        // The conversion speaks of the file it converts as the character.
        const std::string character = "the character ";
        if (reason.compare(0, character.size(), character) == 0) reason = "the motion " + reason.substr(character.size());
        return false;
    }
    const ConvertedSkeleton& sourceSkeleton = motionConversion.skeleton;

    std::string why;
    if (!findBodyParts(motion, sourceSkeleton, out.sourceParts, why)) {
        reason = "the motion has " + why;
        return false;
    }
    if (!findBodyParts(target, targetSkeleton, out.targetParts, why)) {
        reason = "the character has " + why;
        return false;
    }
    if (!mapBones(motion, out.sourceParts, target, out.targetParts, mapLines, out.map, reason)) return false;

    Retargeting r{motion, sourceSkeleton, target, targetSkeleton, worldPose(motion, sourceSkeleton, nullptr, 0.0),
                  {}, {}, {}};
    const size_t targetJoints = target.joints.size();
    r.targetRest.resize(targetJoints);
    r.targetOrigin.resize(targetJoints);
    for (size_t j = 0; j < targetJoints; ++j) {
        const ImportMatrix& m = targetSkeleton.bones[static_cast<size_t>(targetSkeleton.boneOfJoint[j])].restWorld;
        r.targetRest[j] = quatFromRotation(m);
        r.targetOrigin[j] = matrixTranslation(m);
    }
    mapJoints(r, out.map);
    if (!measureLegs(r, out, reason)) return false;
    if (!intoCharacterSource(r, out.targetParts[BodyPart::Hips], reason)) return false;

    for (const ImportClip& clip : motion.clips) {
        ImportClip result;
        if (!retargetClip(r, out, clip, result, reason)) return false;
        if (!result.channels.empty()) out.clips.push_back(std::move(result));
    }
    if (out.clips.empty()) {
        reason = "the motion holds no keyed clip";
        return false;
    }

    for (const BonePair& p : out.map.pairs)
        out.notes.push_back("pair: " + jointLabel(motion, p.source) + " -> " + jointLabel(target, p.target) + ", " +
                            p.how);
    for (int j : out.map.unmatchedSource) out.notes.push_back("unmatched in the motion: " + jointLabel(motion, j));
    for (int j : out.map.unmatchedTarget) out.notes.push_back("unmatched in the character: " + jointLabel(target, j));
    return true;
}

namespace {

// A clip's name unique among the character's clips: its own, else its
// file's stem, with "~2", "~3" after it when that is taken.
std::string motionClipName(const ImportClip& clip, const std::string& file, const ImportCharacter& character) {
    std::string base = clip.name;
    if (base.empty()) {
        const size_t slash = file.find_last_of('/');
        base = file.substr(slash == std::string::npos ? 0 : slash + 1);
        base = base.substr(0, base.find('.'));
        if (base.empty()) base = "motion";
    }
    std::string name = base;
    for (int k = 2;; ++k) {
        bool taken = false;
        for (const ImportClip& other : character.clips) taken = taken || other.name == name;
        if (!taken) return name;
        name = base + "~" + std::to_string(k);
    }
}

}  // namespace

bool addRetargetedMotions(const MotionFiles& motions, const ConvertedSkeleton& skeleton, ImportCharacter& character,
                          const ConversionOptions& options, std::string& report, std::string& refusedFile,
                          std::string& reason) {
    for (const std::string& file : motions.files) {
        refusedFile = file;
        ImportCharacter motion;
        std::string format;
        if (!motions.read(file, motion, format, reason)) return false;
        applyUpAxis(options.upAxis, motion, motion.notes);
        RetargetedMotion retargeted;
        if (!retargetMotion(character, skeleton, motion, motions.mapLines, retargeted, reason)) return false;
        report += "\nmotion: " + file + " (" + format + "), " + std::to_string(retargeted.clips.size()) +
                  " clips, leg ratio " + std::to_string(retargeted.legRatio) + "\n";
        for (const std::string& n : retargeted.notes) report += n + "\n";
        for (ImportClip& clip : retargeted.clips) {
            clip.name = motionClipName(clip, file, character);
            character.clips.push_back(std::move(clip));
        }
    }
    refusedFile.clear();
    return true;
}
