/*
 * Morph targets move the bind shape before the skin is blended. At load, the targets are checked,
 * the bind values copied into flat arrays, and the skin pack indexed backwards, from vertex or
 * normal to record. Setting weights then only stores numbers; update compares them with the
 * weights last applied, rebuilds the morphed arrays and copies the moved elements into the state's
 * own pack. The packed loops read that pack, while the per-influence loop at the end reads the
 * morphed arrays directly, so either needs update to have run first.
 */
#include "skeleton/skin_morph.h"

#include <algorithm>

#include "math/matrix4.h"
#include "skeleton/morph_blend.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"

bool buildSkinMorphs(const Skeleton& skeleton, std::vector<MorphTarget> targets, SkinMorphs& morphs,
                     std::string& reason) {
    morphs = SkinMorphs();
    const uint32_t vertexCount = uint32_t(skeleton.vertices.size());
    const uint32_t normalCount = uint32_t(skeleton.normals.size());
    // Every target is checked before any is stored, so a failure leaves morphs empty.
    for (const MorphTarget& target : targets)
        if (!checkMorphDeltas(target.positions, vertexCount, "vertex", reason) ||
            !checkMorphDeltas(target.normals, normalCount, "normal", reason))
            return false;
    if (targets.empty()) return true;
    morphs.targets = std::move(targets);
    morphs.bindPositions.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) morphs.bindPositions[v] = skeleton.vertices[v].position;
    morphs.bindNormals.resize(normalCount);
    for (uint32_t k = 0; k < normalCount; ++k) morphs.bindNormals[k] = skeleton.normals[k].normal;

    // Where each vertex and normal sits in the pack: counts, starts, records.
    const SkinPack& pack = skeleton.pack();
    // Counts go one slot up so that the running sum turns them into starts: vertices with 1, 0 and
    // 2 records give 0, 1, 1, 3, and vertex 1 gets an empty range.
    morphs.vertexRecordStart.assign(size_t(vertexCount) + 1, 0);
    morphs.normalRecord.assign(normalCount, SkinMorphs::kNoRecord);
    for (const SkinPackVertex& record : pack.vertices) ++morphs.vertexRecordStart[record.position + 1];
    for (uint32_t v = 0; v < vertexCount; ++v) morphs.vertexRecordStart[v + 1] += morphs.vertexRecordStart[v];
    morphs.vertexRecords.resize(pack.vertices.size());
    std::vector<uint32_t> next(morphs.vertexRecordStart.begin(), morphs.vertexRecordStart.end() - 1);
    for (uint32_t r = 0; r < uint32_t(pack.vertices.size()); ++r) {
        const SkinPackVertex& record = pack.vertices[r];
        morphs.vertexRecords[next[record.position]++] = r;
        // One slot per normal is enough, because the pack repeats a vertex once per normal and
        // never repeats a normal.
        if (record.normal != SkinPackVertex::kNoNormal) morphs.normalRecord[record.normal] = r;
    }
    return true;
}

// The arrays start as the bind shape, which matches applied weights of 0; a non-zero default
// weight therefore differs from its applied weight and takes effect at the first update.
MorphState::MorphState(const SkinMorphs& morphs, const SkinPack& pack)
    : morphs_(&morphs),
      weights_(morphs.targets.size(), 0.0f),
      applied_(morphs.targets.size(), 0.0f),
      positions_(morphs.bindPositions),
      normals_(morphs.bindNormals),
      pack_(pack) {
    for (size_t t = 0; t < weights_.size(); ++t) weights_[t] = morphs.targets[t].defaultWeight;
}

void MorphState::takePoseWeights(const float* w, uint32_t n) {
    const uint32_t count = targetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const float pose = i < n ? w[i] : Pose::kNoMorphWeight;
        // NaN is the one value unequal to itself, so this test picks the default for unset
        // weights; a pose weight of 0 is kept as 0.
        weights_[i] = pose == pose ? pose : morphs_->targets[i].defaultWeight;
    }
}

void MorphState::setWeights(const float* w, uint32_t n) {
    const uint32_t count = targetCount();
    for (uint32_t i = 0; i < count; ++i) weights_[i] = i < n ? w[i] : 0.0f;
}

bool MorphState::update() {
    const std::vector<MorphTarget>& targets = morphs_->targets;
    const uint32_t n = targetCount();
    if (std::equal(weights_.begin(), weights_.end(), applied_.begin())) return false;
    // Back to the bind shape wherever the last shape moved something...
    for (uint32_t t = 0; t < n; ++t) {
        // Restoring from the bind values, rather than subtracting old shares, keeps rounding from
        // building up over frames. All restores must precede the first add: if targets 0 and 1
        // move the same vertex, restoring 1 late would wipe out the share of 0.
        if (applied_[t] == 0.0f) continue;
        morphRestore(targets[t].positions, morphs_->bindPositions.data(), positions_.data());
        morphRestore(targets[t].normals, morphs_->bindNormals.data(), normals_.data());
    }
    // ...then each active target's share, in target order.
    bool active = false;
    for (uint32_t t = 0; t < n; ++t) {
        const float w = weights_[t];
        if (w == 0.0f) continue;
        active = true;
        morphAdd(targets[t].positions, w, positions_.data());
        morphAdd(targets[t].normals, w, normals_.data());
    }
    // The pack records of everything either shape moves.
    for (uint32_t t = 0; t < n; ++t)
        if (applied_[t] != 0.0f || weights_[t] != 0.0f) scatter(targets[t]);
    // Stays after the scatter loop, which needs the old weights: a target going from 0.5 to 0 adds
    // nothing now, yet its records still hold the old shape and must be rewritten.
    applied_ = weights_;
    active_ = active;
    return true;
}

// Copies finished values, not deltas, so an element moved by two targets is simply written twice
// with the same result.
void MorphState::scatter(const MorphTarget& target) {
    SkinPackVertex* records = pack_.vertices.data();
    const uint32_t* start = morphs_->vertexRecordStart.data();
    const uint32_t* vertexRecords = morphs_->vertexRecords.data();
    const MorphDeltas& moved = target.positions;
    for (uint32_t j = 0; j < moved.size(); ++j) {
        const uint32_t v = moved.element(j);
        const Vec3& p = positions_[v];
        // A vertex with several normals has several records, and each needs the new position; one
        // without influences has none.
        for (uint32_t r = start[v]; r < start[v + 1]; ++r) {
            SkinPackVertex& record = records[vertexRecords[r]];
            record.x = p.x;
            record.y = p.y;
            record.z = p.z;
        }
    }
    const uint32_t* normalRecord = morphs_->normalRecord.data();
    for (uint32_t j = 0; j < target.normals.size(); ++j) {
        const uint32_t k = target.normals.element(j);
        const uint32_t r = normalRecord[k];
        if (r == SkinMorphs::kNoRecord) continue;
        const Vec3& n = normals_[k];
        records[r].nx = n.x;
        records[r].ny = n.y;
        records[r].nz = n.z;
    }
}

namespace {

// One dirty bone is enough, since the blended sum has to be made again whole. A vertex without
// influences is never dirty and keeps its output.
bool anyDirty(const SkinVertex& vertex, const BoneState* states) {
    for (uint32_t j = 0; j < vertex.influenceCount; ++j)
        if (states[vertex.bones[j]].dirty) return true;
    return false;
}

}  // namespace

// Only bone flags are consulted here, so after a change of weights the bones must be marked dirty
// for the new shape to show everywhere.
void blendSkinReferenceMorphed(const SkinVertex* vertices, uint32_t vertexCount, const SkinNormal* normals,
                               uint32_t normalCount, const Bone* bones, const BoneState* states,
                               const Vec3* morphedPositions, const Vec3* morphedNormals, Vec3* positions,
                               Vec3* normalsOut) {
    for (uint32_t k = 0; k < vertexCount; ++k) {
        const SkinVertex& vertex = vertices[k];
        if (!anyDirty(vertex, states)) continue;
        Vec3 sum(0.0f, 0.0f, 0.0f);
        for (uint32_t j = 0; j < vertex.influenceCount; ++j) {
            const int32_t b = vertex.bones[j];
            const Vec3 local = transformPoint(bones[b].inverseBind, morphedPositions[k]);
            const Vec3 t = transformPoint(states[b].modelMatrix, local);
            const float w = vertex.weights[j];
            sum.x += w * t.x;
            sum.y += w * t.y;
            sum.z += w * t.z;
        }
        positions[k] = sum;
    }
    for (uint32_t k = 0; k < normalCount; ++k) {
        const SkinNormal& normal = normals[k];
        // Must come before the vertex lookup, as a negative value is no index.
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        if (!anyDirty(vertex, states)) continue;
        Vec3 sum(0.0f, 0.0f, 0.0f);
        for (uint32_t j = 0; j < vertex.influenceCount; ++j) {
            const int32_t b = vertex.bones[j];
            const Vec3 local = transformVector(bones[b].inverseBind, morphedNormals[k]);
            const Vec3 t = transformVector(states[b].modelMatrix, local);
            const float w = vertex.weights[j];
            sum.x += w * t.x;
            sum.y += w * t.y;
            sum.z += w * t.z;
        }
        // Stored without being made unit length: two unit normals at right angles, weighted 0.5
        // each, give a length of about 0.71.
        normalsOut[k] = sum;
    }
}
