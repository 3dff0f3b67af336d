// Our skeleton from the source's joints: the one similarity transform into
// our space, bone 0 added at the origin, the hips found and named "pelvis",
// names cut and made unique, bind transforms as T · Euler, and inverse bind
// matrices that put the skin exactly where the source's bind pose puts it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>

#include "import/conversion.h"
#include "offline/ascii_case.h"
#include "skeleton/skel_format.h"

namespace {

// The file's name field ends in a zero byte.
constexpr size_t kMaxBoneName = skel_format::kBoneNameSize - 1;

// Source joints parents first: a depth-first walk from each root in index
// order, children in index order.
std::vector<int> parentsFirst(const ImportCharacter& c) {
    std::vector<std::vector<int>> children(c.joints.size());
    std::vector<int> roots;
    for (size_t j = 0; j < c.joints.size(); ++j) {
        if (c.joints[j].parent < 0)
            roots.push_back(static_cast<int>(j));
        else
            children[static_cast<size_t>(c.joints[j].parent)].push_back(static_cast<int>(j));
    }
    std::vector<int> order;
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const int j = stack.back();
        stack.pop_back();
        order.push_back(j);
        const auto& kids = children[static_cast<size_t>(j)];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return order;
}

// The hips: --pelvis, else a name that says so, else the topmost joint with
// two child branches reaching well below it (the legs).
bool findHips(const ImportCharacter& c, const ConversionOptions& options, const std::vector<int>& order,
              const std::vector<ImportVec3>& up, double height, int& hips, std::string& how, std::string& reason) {
    if (!options.pelvis.empty()) {
        for (size_t j = 0; j < c.joints.size(); ++j)
            if (c.joints[j].name == options.pelvis) {
                hips = static_cast<int>(j);
                how = "named by --pelvis";
                return true;
            }
        reason = "--pelvis " + options.pelvis + ": no joint of that name";
        return false;
    }
    std::vector<int> depth(c.joints.size(), 0);
    for (int j : order)
        if (c.joints[static_cast<size_t>(j)].parent >= 0)
            depth[static_cast<size_t>(j)] = depth[static_cast<size_t>(c.joints[static_cast<size_t>(j)].parent)] + 1;
    int best = -1;
    for (int j : order) {
        const std::string name = lowered(c.joints[static_cast<size_t>(j)].name);
        if (name.find("hips") == std::string::npos && name.find("pelvis") == std::string::npos) continue;
        if (best < 0 || depth[static_cast<size_t>(j)] < depth[static_cast<size_t>(best)]) best = j;
    }
    if (best >= 0) {
        hips = best;
        how = "by its name";
        return true;
    }
    // Lowest point of each joint's subtree (y in our axes).
    std::vector<double> lowest(c.joints.size());
    for (size_t j = 0; j < c.joints.size(); ++j) lowest[j] = up[j][1];
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int p = c.joints[static_cast<size_t>(*it)].parent;
        if (p >= 0)
            lowest[static_cast<size_t>(p)] = std::min(lowest[static_cast<size_t>(p)], lowest[static_cast<size_t>(*it)]);
    }
    for (int j : order) {
        int legs = 0;
        for (size_t k = 0; k < c.joints.size(); ++k)
            if (c.joints[k].parent == j && lowest[k] < up[static_cast<size_t>(j)][1] - 0.25 * height) ++legs;
        if (legs >= 2) {
            hips = j;
            how = "the joint the legs hang from";
            return true;
        }
    }
    hips = order.front();
    how = "no legs found: the first root joint";
    return true;
}

std::string uniqueName(const std::string& wanted, std::set<std::string>& taken) {
    std::string base = wanted.substr(0, kMaxBoneName);
    if (!taken.count(base)) {
        taken.insert(base);
        return base;
    }
    for (int k = 2;; ++k) {
        const std::string suffix = "~" + std::to_string(k);
        const std::string candidate = wanted.substr(0, kMaxBoneName - suffix.size()) + suffix;
        if (!taken.count(candidate)) {
            taken.insert(candidate);
            return candidate;
        }
    }
}

ImportMatrix scaleMatrix(double s) {
    ImportMatrix m = kImportIdentity;
    m[0] = m[5] = m[10] = s;
    return m;
}

// The rotation part of the source's axis change; false when it is not a
// rotation.
bool axisChange(const ImportCharacter& c, ImportMatrix& axis) {
    axis = kImportIdentity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) axis[4 * row + col] = c.sourceToYUp[4 * row + col];
    ImportMatrix r;
    return orthogonalityError(axis) <= 1e-6 && rigidPart(axis, r);
}

// The bind pose's extent in the source's units but our axes (the skin where
// there is one, else the joints), and from it the height and the scale.
// `minY` is the lowest point. False when the shape has no height, is too
// thin for floats or would be too small or large.
bool measureSize(const ImportCharacter& c, const ConversionOptions& options, const std::vector<ImportMatrix>& restWorld,
                 const std::vector<ImportVec3>& jointUp, ConvertedSkeleton& sk, double& minY, std::string& reason) {
    std::vector<ImportVec3> points;
    if (!c.vertices.empty()) {
        for (const SkinnedVertex& v : skinVertices(c, restWorld)) points.push_back(transformDirection(sk.axis, v.position));
    }
    if (points.empty()) points = jointUp;
    ImportVec3 low{0, 0, 0}, high{0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            low[a] = i == 0 ? points[i][a] : std::min(low[a], points[i][a]);
            high[a] = i == 0 ? points[i][a] : std::max(high[a], points[i][a]);
        }
    minY = low[1];
    sk.sourceHeight = high[1] - low[1];
    if (!(sk.sourceHeight > 1e-9)) {
        reason = "the character has no height (everything at one level)";
        return false;
    }
    // Its extents: a shape far thinner than it is long cannot be kept in
    // floats (an exactly flat one can: its thickness is nothing).
    const ImportVec3 extent{high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    const int longest = extent[0] >= extent[1] && extent[0] >= extent[2] ? 0 : extent[1] >= extent[2] ? 1 : 2;
    char line[240];
    for (int a = 0; a < 3; ++a)
        if (extent[a] > 0 && extent[a] < kMinExtentRatio * extent[longest]) {
            std::snprintf(line, sizeof line,
                          "the character is %g source units along %c and only %g along %c: floats cannot keep a shape "
                          "thinner than %g of its length",
                          extent[longest], "XYZ"[longest], extent[a], "XYZ"[a], kMinExtentRatio);
            reason = line;
            return false;
        }
    sk.scale = options.height > 0 ? options.height / sk.sourceHeight : 1.0;
    if (options.height > 0 && !options.heightGiven && longest != 1 && extent[longest] > extent[1]) {
        // Longer than tall: the length, not the height, becomes options.height.
        sk.scale = options.height / extent[longest];
        std::snprintf(line, sizeof line, "its largest extent, %g source units along %c, made %g long (longer than tall)",
                      extent[longest], "XZ"[longest == 0 ? 0 : 1], options.height);
        sk.sizeHow = line;
    }
    sk.height = sk.sourceHeight * sk.scale;
    const double height = options.height > 0 ? options.height : sk.sourceHeight;  // before rounding
    if (!(height >= kMinImportHeight && height <= kMaxImportHeight)) {
        std::snprintf(line, sizeof line, "the character would be %g units tall; it can be %g to %g (--height)", height,
                      kMinImportHeight, kMaxImportHeight);
        reason = line;
        return false;
    }
    return true;
}

// The floor. A skinned character stands on it in its bind pose (at `minY`).
// A capture's rest pose stands nowhere (its hips sit at the origin, the feet
// below): its floor is under the lowest joint of the first frame.
double findFloor(const ImportCharacter& c, double minY, ConvertedSkeleton& sk) {
    sk.floorHow = "the lowest point of the bind pose";
    if (!c.vertices.empty() || c.clips.empty()) return minY;
    double start = std::numeric_limits<double>::max();
    for (const ImportChannel& ch : c.clips[0].channels)
        if (!ch.times.empty()) start = std::min(start, ch.times.front());
    if (start == std::numeric_limits<double>::max()) return minY;
    const std::vector<ImportMatrix> first = jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], start));
    double lowest = std::numeric_limits<double>::max();
    for (const ImportMatrix& m : first) lowest = std::min(lowest, transformDirection(sk.axis, matrixTranslation(m))[1]);
    sk.floorHow = "the lowest joint of the first frame of clip '" + c.clips[0].name + "'";
    return lowest;
}

// Bone 0 the added root, then the joints parents first, rigid in our space,
// named: "root" and "pelvis" are ours; the rest cut and made unique.
bool addBones(const ImportCharacter& c, const std::vector<int>& order, const std::vector<ImportMatrix>& restWorld,
              const ImportMatrix& linearInverse, int hips, ConvertedSkeleton& sk, std::string& reason) {
    sk.bones.clear();
    sk.bones.emplace_back();
    sk.bones[0].name = "root";
    sk.boneOfJoint.assign(c.joints.size(), -1);
    for (int j : order) {
        ConvertedBone bone;
        bone.source = j;
        bone.sourceName = c.joints[static_cast<size_t>(j)].name;
        const int p = c.joints[static_cast<size_t>(j)].parent;
        bone.parent = p < 0 ? 0 : sk.boneOfJoint[static_cast<size_t>(p)];
        const ImportMatrix world =
            multiplyMatrices(multiplyMatrices(sk.conversion, restWorld[static_cast<size_t>(j)]), linearInverse);
        if (!rigidPart(world, bone.restWorld)) {
            reason = importJointLabel(c, static_cast<size_t>(j)) + " is scaled to nothing or mirrored in the bind pose";
            return false;
        }
        sk.boneOfJoint[static_cast<size_t>(j)] = static_cast<int>(sk.bones.size());
        sk.bones.push_back(bone);
    }
    sk.pelvisBone = sk.boneOfJoint[static_cast<size_t>(hips)];
    std::set<std::string> taken{"root", "pelvis"};
    for (size_t b = 1; b < sk.bones.size(); ++b) {
        ConvertedBone& bone = sk.bones[b];
        if (static_cast<int>(b) == sk.pelvisBone) {
            bone.name = "pelvis";
            continue;
        }
        const std::string wanted = bone.sourceName.empty() ? "joint" + std::to_string(bone.source) : bone.sourceName;
        bone.name = uniqueName(wanted, taken);
    }
    return true;
}

// Bind transforms relative to the parent, exactly as the loader rebuilds
// them from their Euler angles, so that the keys are relative to them.
void setBindTransforms(ConvertedSkeleton& sk) {
    for (size_t b = 1; b < sk.bones.size(); ++b) {
        ConvertedBone& bone = sk.bones[b];
        const ImportMatrix& parentWorld = sk.bones[static_cast<size_t>(bone.parent)].restWorld;
        bone.bindLocal = multiplyMatrices(invertRigid(parentWorld), bone.restWorld);
        bone.bindRotation = quatFromRotation(bone.bindLocal);
        bone.bindEuler = eulerZyxFromQuat(bone.bindRotation);
        ImportMatrix rebuilt = rotationFromQuat(quatFromEulerZyx(bone.bindEuler));
        rebuilt[3] = bone.bindLocal[3];
        rebuilt[7] = bone.bindLocal[7];
        rebuilt[11] = bone.bindLocal[11];
        bone.bindLocal = rebuilt;
        bone.bindRotation = quatFromEulerZyx(bone.bindEuler);
        bone.restWorld = multiplyMatrices(parentWorld, bone.bindLocal);
    }
}

// The skin's placement and every bone's inverse bind matrix.
void placeSkin(const ImportCharacter& c, const std::vector<ImportMatrix>& restWorld, ConvertedSkeleton& sk,
               std::vector<std::string>& warnings) {
    // The source's mesh space taken through the bind of the joint carrying
    // most weight (for a file whose rest pose is its bind pose, where every
    // joint agrees, this is the skin in the bind pose).
    std::vector<double> weightOf(c.joints.size(), 0.0);
    for (const ImportVertex& v : c.vertices)
        for (const ImportInfluence& inf : v.influences) weightOf[static_cast<size_t>(inf.joint)] += inf.weight;
    const size_t heaviest = static_cast<size_t>(std::max_element(weightOf.begin(), weightOf.end()) - weightOf.begin());
    ImportMatrix meshToSource =
        multiplyMatrices(restWorld[heaviest], effectiveInverseBind(c, restWorld, static_cast<int>(heaviest)));
    ImportMatrix placementInverse;
    sk.skinPlacement = multiplyMatrices(sk.conversion, meshToSource);
    if (!invertMatrix(sk.skinPlacement, placementInverse)) {
        sk.skinPlacement = sk.conversion;
        invertMatrix(sk.skinPlacement, placementInverse);
        warnings.push_back("the bind of " + importJointLabel(c, heaviest) + " is singular; the skin is placed without it");
    }
    // inverseBind(bone) · placement · v = restWorld(bone)^-1 · conversion ·
    // sourceRestWorld(joint) · sourceInverseBind(joint) · v for every vertex
    // v: the skin lands where the source puts it, whatever its bind pose.
    for (size_t b = 1; b < sk.bones.size(); ++b) {
        ConvertedBone& bone = sk.bones[b];
        const size_t j = static_cast<size_t>(bone.source);
        const ImportMatrix sourceSkinning =
            multiplyMatrices(restWorld[j], effectiveInverseBind(c, restWorld, static_cast<int>(j)));
        bone.inverseBind = multiplyMatrices(
            multiplyMatrices(multiplyMatrices(invertRigid(bone.restWorld), sk.conversion), sourceSkinning),
            placementInverse);
    }
    sk.bones[0].inverseBind = kImportIdentity;
}

}  // namespace

bool buildSkeleton(const ImportCharacter& c, const ConversionOptions& options, Conversion& out, std::string& reason) {
    ConvertedSkeleton& sk = out.skeleton;
    const std::vector<ImportMatrix> restWorld = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0.0));
    if (!axisChange(c, sk.axis)) {
        reason = "the axis change is not a rotation";
        return false;
    }
    std::vector<ImportVec3> jointUp(c.joints.size());
    for (size_t j = 0; j < c.joints.size(); ++j) jointUp[j] = transformDirection(sk.axis, matrixTranslation(restWorld[j]));
    double minY = 0;
    if (!measureSize(c, options, restWorld, jointUp, sk, minY, reason)) return false;

    const std::vector<int> order = parentsFirst(c);
    int hips = 0;
    if (!findHips(c, options, order, jointUp, sk.sourceHeight, hips, sk.pelvisHow, reason)) return false;
    minY = findFloor(c, minY, sk);

    // Offset: hips above the origin, the floor on y = 0.
    const ImportVec3 hipsUp = jointUp[static_cast<size_t>(hips)];
    sk.offset = {-hipsUp[0] * sk.scale, -minY * sk.scale, -hipsUp[2] * sk.scale};
    const ImportMatrix linear = multiplyMatrices(scaleMatrix(sk.scale), sk.axis);
    sk.conversion = multiplyMatrices(translationMatrix(sk.offset), linear);
    ImportMatrix linearInverse;
    invertMatrix(linear, linearInverse);

    if (!addBones(c, order, restWorld, linearInverse, hips, sk, reason)) return false;
    setBindTransforms(sk);
    placeSkin(c, restWorld, sk, out.warnings);
    return true;
}
