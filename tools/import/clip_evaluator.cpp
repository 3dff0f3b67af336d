/*
 * Plays a clip on the source's joints and on our bones, and measures how far apart the two end up.
 * Sampling walks the joints, brings their matrices into our space and corrects them to our rigid
 * bind; those model matrices are then split into a pose of root motion plus parent-relative bone
 * values. Going the other way, a pose is multiplied back down the hierarchy and compared with the
 * sample bone by bone, or point by point on the skin. Bone 0 is ours alone and has no source
 * joint, so loops over source bones start at 1. The const methods share work buffers that the next
 * call overwrites, so calls on one evaluator must not overlap.
 */
#include "import/clip_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// True when the 3x3 block is a rotation times one scale (no stretch along
// some axis, no shear): what keeps a child's translation, rotation and scale
// apart when the block sits between them.
bool uniformlyScaled(const ImportMatrix& m) {
    double n[3];
    for (int col = 0; col < 3; ++col)
        n[col] = std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]);
    // The dot product is judged against the lengths of both columns, so the limit bounds the
    // cosine of their angle whatever the scale. Columns of length 100 may have a dot product of up
    // to 1e-5.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const double dot = m[a] * m[b] + m[4 + a] * m[4 + b] + m[8 + a] * m[8 + b];
            if (std::fabs(dot) > 1e-9 * n[a] * n[b]) return false;
        }
    return std::fabs(n[0] - n[1]) <= 1e-9 * n[0] && std::fabs(n[0] - n[2]) <= 1e-9 * n[0];
}

}  // namespace

namespace clip_math {

// Points are paired by index and any surplus in the longer list is ignored; if either list is
// empty the result is 0.
double maxDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
}

}  // namespace clip_math

ClipEvaluator::ClipEvaluator(const ImportCharacter& c, const ConvertedSkeleton& sk) : c_(c), sk_(sk) {
    // walkSource multiplies by this inverse on the right, so that a joint's matrix starts from our
    // axes and units as well as ending in them. It has to be set before the first walk below.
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
    walk_ = jointWalk(c);
    // Needs both linearInverse_ and walk_. With no clip given, the walk yields the rest matrices
    // that the corrections are built from.
    walkSource(nullptr, 0.0);
    const std::vector<ImportMatrix> rest = sourceWorld_;
    correction_.assign(sk.bones.size(), kImportIdentity);
    uniform_.assign(sk.bones.size(), true);
    for (size_t b = 1; b < sk.bones.size(); ++b) {
        ImportMatrix inverse;
        // Chosen so that rest times correction equals restWorld. If the rest block scales by 2 and
        // restWorld by 1, the correction scales by 0.5, and a clip that raises the joint to 3
        // shows as 1.5. A rest matrix that cannot be inverted leaves the correction at identity.
        if (invertMatrix(rest[static_cast<size_t>(sk.bones[b].source)], inverse))
            correction_[b] = multiplyMatrices(inverse, sk.bones[b].restWorld);
        uniform_[b] = uniformlyScaled(correction_[b]);
    }
    if (!c.vertices.empty()) sourceSkin_ = skinWeights(c);
    // The skin in double precision, as our runtime will see it.
    skinFirst_.push_back(0);
    ImportMatrix placement = sk.skinPlacement;
    for (const ImportVertex& v : c.vertices) {
        const ImportVec3 x = transformPoint(placement, v.position);
        double total = 0;
        for (const ImportInfluence& inf : v.influences)
            if (inf.weight > 0) total += inf.weight;
        // The vertex is stored already carried into the bone's bind space, so targetPoints only
        // has to apply the bone's world matrix and the weight.
        auto bind = [&](int bone, double w) {
            skin_.push_back({static_cast<size_t>(bone), w, transformPoint(sk.bones[static_cast<size_t>(bone)].inverseBind, x)});
        };
        // Dividing by the total makes the weights sum to 1: 3 and 1 become 0.75 and 0.25.
        // Influences of zero or negative weight count neither here nor in the total.
        if (total > 0) {
            for (const ImportInfluence& inf : v.influences)
                if (inf.weight > 0) bind(sk.boneOfJoint[static_cast<size_t>(inf.joint)], inf.weight / total);
        } else {
            // With no positive weight the vertex follows its home joint's bone rigidly, rather
            // than collapsing to the origin as an empty sum would.
            bind(sk.boneOfJoint[static_cast<size_t>(v.homeJoint)], 1.0);
        }
        // Vertex v owns the entries from skinFirst_[v] up to skinFirst_[v + 1]. Two vertices with
        // 2 and 3 influences give 0, 2, 5, one entry more than there are vertices.
        skinFirst_.push_back(skin_.size());
    }
}

std::vector<ImportMatrix> ClipEvaluator::sourceModels(const ImportClip* clip, double time) const {
    SourceSample sample;
    sampleSource(clip, time, sample);
    // The move is explicit because returning a member of a local would otherwise copy it.
    return std::move(sample.model);
}

void ClipEvaluator::sampleSource(const ImportClip* clip, double time, SourceSample& out) const {
    walkSource(clip, time);
    const size_t count = sk_.bones.size();
    out.model.resize(count);
    out.model[0] = kImportIdentity;
    for (size_t b = 1; b < count; ++b)
        out.model[b] = multiplyMatrices(sourceWorld_[static_cast<size_t>(sk_.bones[b].source)], correction_[b]);
    out.rotation.resize(count);
    out.axes.resize(count);
    // A reused sample still holds the rotations and axis lengths of its previous time. Clearing
    // these flags makes boneError work them out again when it first needs them.
    out.parted.assign(count, 0);
}

// Gives skinned vertices, or joint origins when there is no mesh, in the same order as
// targetPoints so that the two lists can be compared by index. Skinning happens in the source's
// space and only the results are converted.
std::vector<ImportVec3> ClipEvaluator::sourcePoints(const ImportClip* clip, double time) const {
    sampleLocalTransformsInto(c_, clip, time, locals_);
    jointWorldMatricesInto(c_, walk_, locals_, jointWorld_);
    std::vector<ImportVec3> out;
    if (c_.vertices.empty()) {
        out.reserve(jointWorld_.size());
        for (const ImportMatrix& m : jointWorld_) out.push_back(transformPoint(sk_.conversion, matrixTranslation(m)));
    } else {
        skinPositionsInto(c_, jointWorld_, sourceSkin_, skinning_, out);
        for (ImportVec3& p : out) p = transformPoint(sk_.conversion, p);
    }
    return out;
}

// Written as a negated comparison so that a NaN determinant also gives the identity, as do
// flattened and mirrored blocks.
ImportQuat ClipEvaluator::rotationOf(const ImportMatrix& m) {
    // rigidPart's usual case without its copies, to the same bits: a block
    // that is a rotation already is read as one (both read the block alone).
    if (!(determinant3(m) > 1e-300)) return {1, 0, 0, 0};
    double worst = 0.0;  // as orthogonalityError: the largest entry of B·Bᵀ - I
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += m[4 * row + k] * m[4 * col + k];
            worst = std::max(worst, std::fabs(sum - (row == col ? 1.0 : 0.0)));
        }
    // The trip to a matrix and back looks redundant, but dropping it could change the last bits,
    // and this branch has to agree exactly with the rigidPart route.
    if (worst < 1e-12) return quatFromRotation(rotationFromQuat(quatFromRotation(m)));
    ImportMatrix r;
    if (!rigidPart(m, r)) return {1, 0, 0, 0};
    return quatFromRotation(r);
}

ImportQuat ClipEvaluator::motionRotation(const ImportClip& clip, double time) const {
    return rotationOf(sourceModels(&clip, time)[static_cast<size_t>(sk_.motionBone)]);
}

ClipPose ClipEvaluator::poseAt(const ImportClip& clip, double time, const ImportQuat& startMotion) const {
    SourceSample sample;
    sampleSource(&clip, time, sample);
    return poseFrom(sample.model, startMotion);
}

// Works from a sample already taken, which saves walking the joints again when the caller also
// measures errors against it.
ClipPose ClipEvaluator::poseOf(const SourceSample& source, const ImportQuat& startMotion) const {
    return poseFrom(source.model, startMotion);
}

ClipPose ClipEvaluator::poseFrom(const std::vector<ImportMatrix>& model, const ImportQuat& startMotion) const {
    const size_t count = sk_.bones.size();
    ClipPose pose(count);
    const size_t motion = static_cast<size_t>(sk_.motionBone);
    {
        // The turn since the start, in model space: when the motion bone still has its starting
        // rotation this is the identity and the heading is zero.
        const ImportQuat turn = multiplyQuats(rotationOf(model[motion]), conjugateQuat(startMotion));
        // The twist about Y of the turn (its swing is left to the bones).
        const double norm = std::sqrt(turn[0] * turn[0] + turn[2] * turn[2]);
        // Keeping only w and y and normalizing leaves the heading. A turn of (0.5, 0.5, 0.5, 0.5)
        // has norm 0.7071 and gives (0.7071, 0, 0.7071, 0), a quarter turn about Y. A half turn
        // about X has neither part, so the heading falls back to none.
        pose[0].rotation = norm > 1e-9 ? ImportQuat{turn[0] / norm, 0, turn[2] / norm, 0} : ImportQuat{1, 0, 0, 0};
        const ImportVec3 want = matrixTranslation(model[motion]);
        // The rest origin is turned by the heading before it is subtracted, so that the root
        // matrix carries it exactly to where the source has it. A rest origin of (0, 1, 0) wanted
        // at (2, 1.1, 3) gives a root translation of (2, 0.1, 3).
        const ImportVec3 bind = transformDirection(rotationFromQuat(pose[0].rotation),
                                                   matrixTranslation(sk_.bones[motion].restWorld));
        pose[0].translation = {want[0] - bind[0], want[1] - bind[1], want[2] - bind[2]};
    }
    // Each parent's inverse once, however many children it has (at 0: bone
    // 0 as our pose places it).
    const ImportMatrix root = rootMatrix(pose[0]);
    inverses_.resize(count);
    inverted_.assign(count, 0);
    for (size_t b = 1; b < count; ++b) {
        const ConvertedBone& bone = sk_.bones[b];
        const size_t p = static_cast<size_t>(bone.parent);
        if (!inverted_[p]) {
            // Children of bone 0 are taken relative to our root matrix, since model[0] is the
            // identity and would leave the root motion in them a second time. A parent that cannot
            // be inverted counts as the identity.
            if (!invertMatrix(p == 0 ? root : model[p], inverses_[p])) inverses_[p] = kImportIdentity;
            inverted_[p] = 1;
        }
        // The parent here is the source's matrix, not the one rebuilt from our pose, so whatever a
        // parent's split loses is not made up for in its children; it shows up in the measured
        // error instead.
        pose[b] = decompose(multiplyMatrices(inverses_[p], model[b]), bone);
    }
    return pose;
}

// Bone 0 has no scale in this matrix, so a scale set in its pose has no effect.
ImportMatrix ClipEvaluator::rootMatrix(const BonePose& p) const {
    return multiplyMatrices(translationMatrix(p.translation), rotationFromQuat(p.rotation));
}

// The inverse of decompose: the bind rotation goes back on the left, and the scale acts first, in
// the bone's own axes.
ImportMatrix ClipEvaluator::localMatrix(const BonePose& p, size_t bone) const {
    const ImportMatrix r = rotationFromQuat(multiplyQuats(sk_.bones[bone].bindRotation, p.rotation));
    const ImportVec3& t = p.translation;
    const ImportVec3& s = p.scale;
    // One infinite or NaN part makes the sum non-finite. The full products are then needed,
    // because zero times infinity spreads NaN into entries the shortcut would leave alone. A
    // finite sum that overflows merely takes the slower way.
    if (!std::isfinite(t[0] + t[1] + t[2] + s[0] + s[1] + s[2]))
        return multiplyMatrices(multiplyMatrices(translationMatrix(t), r), scaleMatrix(s));
    // T · R · S to the bits of the two products: each of their sums starts at
    // +0.0, which no product of a finite number and an exact zero of T, S or
    // r (a rotation from rotationFromQuat: finite, its last row and column
    // the identity's) changes but for turning a -0.0 into +0.0; what is left
    // of entry (i, j) is 0.0 + (0.0 + r[i][j]) · s[j], and of the last column
    // 0.0 + (0.0 + t[i]).
    ImportMatrix m;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t col = 0; col < 3; ++col) m[4 * row + col] = 0.0 + (0.0 + r[4 * row + col]) * s[col];
        m[4 * row + 3] = 0.0 + (0.0 + t[row]);
    }
    m[12] = m[13] = m[14] = 0.0;
    m[15] = 1.0;
    return m;
}

std::vector<ImportMatrix> ClipEvaluator::targetBones(const ClipPose& pose) const {
    std::vector<ImportMatrix> world(sk_.bones.size());
    world[0] = rootMatrix(pose[0]);
    // Relies on parents having lower indices than their children, as errorAlong does.
    for (size_t b = 1; b < sk_.bones.size(); ++b)
        world[b] = multiplyMatrices(world[static_cast<size_t>(sk_.bones[b].parent)], localMatrix(pose[b], b));
    return world;
}

std::vector<ImportVec3> ClipEvaluator::targetPoints(const ClipPose& pose) const {
    const std::vector<ImportMatrix> world = targetBones(pose);
    std::vector<ImportVec3> out;
    if (c_.vertices.empty()) {
        out.resize(c_.joints.size());
        // Stored by source joint rather than by bone, to match the order of sourcePoints.
        for (size_t b = 1; b < sk_.bones.size(); ++b)
            out[static_cast<size_t>(sk_.bones[b].source)] = matrixTranslation(world[b]);
        return out;
    }
    out.resize(skinFirst_.size() - 1);
    for (size_t v = 0; v < out.size(); ++v) {
        ImportVec3 p{0, 0, 0};
        for (size_t i = skinFirst_[v]; i < skinFirst_[v + 1]; ++i) {
            const ImportVec3 q = transformPoint(world[skin_[i].bone], skin_[i].point);
            for (int k = 0; k < 3; ++k) p[k] += skin_[i].weight * q[k];
        }
        out[v] = p;
    }
    return out;
}

namespace {

BonePose interpolateBone(const BonePose& a, const BonePose& b, double u) {
    BonePose p;
    p.translation = lerp(a.translation, b.translation, u);
    p.rotation = slerpQuats(a.rotation, b.rotation, u);
    p.scale = lerp(a.scale, b.scale, u);
    return p;
}

double axisLength(const ImportMatrix& m, int col) {
    return std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]);
}

}  // namespace

ClipPose ClipEvaluator::interpolate(const ClipPose& a, const ClipPose& b, double u) {
    ClipPose p(a.size());
    for (size_t i = 0; i < a.size(); ++i) p[i] = interpolateBone(a[i], b[i], u);
    return p;
}

// An infinite limit turns off the early return, so this is the true maximum over the bones.
double ClipEvaluator::poseError(const ClipPose& pose, SourceSample& source) const {
    return errorAlong(pose, nullptr, 0.0, source, std::numeric_limits<double>::infinity());
}

double ClipEvaluator::spanError(const ClipPose& a, const ClipPose& b, double u, SourceSample& source,
                                double enough) const {
    return errorAlong(a, &b, u, source, enough);
}

// Measures one pose, or with a second one the blend at u, composing the bones as it goes so that
// no blended ClipPose has to be built.
double ClipEvaluator::errorAlong(const ClipPose& pose, const ClipPose* to, double u, SourceSample& source,
                                 double enough) const {
    const size_t count = sk_.bones.size();
    ours_.resize(count);
    ours_[0] = rootMatrix(to ? interpolateBone(pose[0], (*to)[0], u) : pose[0]);
    double worst = 0;
    for (size_t b = 1; b < count; ++b) {
        const BonePose p = to ? interpolateBone(pose[b], (*to)[b], u) : pose[b];
        ours_[b] = multiplyMatrices(ours_[static_cast<size_t>(sk_.bones[b].parent)], localMatrix(p, b));
        const double d = boneError(ours_[b], source, b);
        // The first error over the limit is returned, not the largest. With a limit of 0.01 and
        // bone errors of 0.004, 0.02 and 0.5 the result is 0.02, fit only for comparing with that
        // limit.
        if (d > enough) return d;
        worst = std::max(worst, d);
    }
    return worst;
}

double ClipEvaluator::boneError(const ImportMatrix& ours, SourceSample& source, size_t b) const {
    const ImportMatrix& model = source.model[b];
    // The source's side is worked out once per sample and kept, since one sample may be compared
    // with several poses. It holds only as long as source.model is unchanged.
    if (!source.parted[b]) {
        source.rotation[b] = rotationOf(model);
        for (int col = 0; col < 3; ++col) source.axes[b][static_cast<size_t>(col)] = axisLength(model, col);
        source.parted[b] = 1;
    }
    double stretch = 0;  // the largest difference of scale along an axis
    for (int col = 0; col < 3; ++col)
        stretch = std::max(stretch, std::fabs(axisLength(ours, col) - source.axes[b][static_cast<size_t>(col)]));
    // Angle and stretch become lengths through a lever of a quarter of the height, so one
    // tolerance covers all three. At height 1.8, an angle of 0.01 adds 0.0045 and a stretch of
    // 0.02 adds 0.009.
    return distance(matrixTranslation(ours), matrixTranslation(model)) +
           0.25 * sk_.height * (quatAngleBetween(rotationOf(ours), source.rotation[b]) + stretch);
}

// Leaves its result in sourceWorld_, indexed by joint and without the bone corrections; it must be
// read before the next walk replaces it.
void ClipEvaluator::walkSource(const ImportClip* clip, double time) const {
    sampleLocalTransformsInto(c_, clip, time, locals_);
    jointWorldMatricesInto(c_, walk_, locals_, jointWorld_);
    sourceWorld_.resize(jointWorld_.size());
    for (size_t j = 0; j < jointWorld_.size(); ++j)
        sourceWorld_[j] = multiplyMatrices(multiplyMatrices(sk_.conversion, jointWorld_[j]), linearInverse_);
}

BonePose ClipEvaluator::decompose(const ImportMatrix& local, const ConvertedBone& bone) {
    const MatrixParts parts = splitMatrix(local);
    BonePose p;
    p.translation = parts.translation;
    p.scale = parts.scale;
    // Relative to the bind rotation, so a bone at its bind rotation gets the identity.
    p.rotation = normalizedQuaternion(multiplyQuats(conjugateQuat(bone.bindRotation), rotationOf(parts.block)));
    return p;
}
