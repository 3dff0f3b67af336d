#include "import/clip_evaluator.h"

#include <algorithm>
#include <cmath>

namespace {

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

}  // namespace

namespace clip_math {

double maxDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
}

}  // namespace clip_math

ClipEvaluator::ClipEvaluator(const ImportCharacter& c, const ConvertedSkeleton& sk) : c_(c), sk_(sk) {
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

std::vector<ImportMatrix> ClipEvaluator::sourceModels(const ImportClip* clip, double time) const {
    const std::vector<ImportMatrix> world = sourceWorld(clip, time);
    std::vector<ImportMatrix> out(sk_.bones.size(), kImportIdentity);
    for (size_t b = 1; b < sk_.bones.size(); ++b)
        out[b] = multiplyMatrices(world[static_cast<size_t>(sk_.bones[b].source)], correction_[b]);
    return out;
}

std::vector<ImportVec3> ClipEvaluator::sourcePoints(const ImportClip* clip, double time) const {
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

ImportQuat ClipEvaluator::rotationOf(const ImportMatrix& m) {
    ImportMatrix r;
    if (!rigidPart(m, r)) return {1, 0, 0, 0};
    return quatFromRotation(r);
}

ImportQuat ClipEvaluator::motionRotation(const ImportClip& clip, double time) const {
    return rotationOf(sourceModels(&clip, time)[static_cast<size_t>(sk_.motionBone)]);
}

ClipPose ClipEvaluator::poseAt(const ImportClip& clip, double time, const ImportQuat& startMotion) const {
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

std::vector<ImportMatrix> ClipEvaluator::targetBones(const ClipPose& pose) const {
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

std::vector<ImportVec3> ClipEvaluator::targetPoints(const ClipPose& pose) const {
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

ClipPose ClipEvaluator::interpolate(const ClipPose& a, const ClipPose& b, double u) {
    ClipPose p(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        p[i].translation = lerp(a[i].translation, b[i].translation, u);
        p[i].rotation = slerpQuats(a[i].rotation, b[i].rotation, u);
        p[i].scale = lerp(a[i].scale, b[i].scale, u);
    }
    return p;
}

double ClipEvaluator::poseError(const ClipPose& pose, const std::vector<ImportMatrix>& model) const {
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

std::vector<ImportMatrix> ClipEvaluator::sourceWorld(const ImportClip* clip, double time) const {
    std::vector<ImportMatrix> world = jointWorldMatrices(c_, sampleLocalTransforms(c_, clip, time));
    for (ImportMatrix& m : world) m = multiplyMatrices(multiplyMatrices(sk_.conversion, m), linearInverse_);
    return world;
}

BonePose ClipEvaluator::decompose(const ImportMatrix& local, const ConvertedBone& bone) {
    const MatrixParts parts = splitMatrix(local);
    BonePose p;
    p.translation = parts.translation;
    p.scale = parts.scale;
    p.rotation = normalizedQuaternion(multiplyQuats(conjugateQuat(bone.bindRotation), rotationOf(parts.block)));
    return p;
}
