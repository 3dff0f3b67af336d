// SkinMorph: the morph targets of a skin (morph_target.h) at work in the
// deformer. The skeleton holds SkinMorphs, read-only after load: the targets,
// the bind values they start from as plain arrays, and where each vertex and
// normal sits among the records of the skin pack (skin_pack.h). Each
// deformer holds a MorphState: the weights its caller set, the bind shape
// morphed by the weights it last applied, and its own copy of the skin pack
// whose records carry that morphed shape, so the packed skin loops skin the
// morphed shape unchanged:
//
//   morphed = bind + Σ weight · delta        (targets first)
//   skin    = Σ w_j · M_j · inverseBind_j · morphed   (then the skin, as without targets)
//
// MorphState::update works only where a target with a non-zero weight, now
// or at the last update, moves something; with every weight 0 it touches
// nothing, and a skin without targets has no MorphState at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/vec3.h"
#include "skeleton/bone_state.h"
#include "skeleton/morph_target.h"
#include "skeleton/skin_pack.h"

class Skeleton;
struct Bone;
struct SkinVertex;
struct SkinNormal;

struct SkinMorphs {
    static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
    std::vector<MorphTarget> targets;
    std::vector<Vec3> bindPositions;  // one per vertex, as read
    std::vector<Vec3> bindNormals;    // one per normal record, as read
    // The skin pack records of vertex v: vertexRecords[vertexRecordStart[v] ..
    // vertexRecordStart[v + 1]); of normal k: normalRecord[k] or kNoRecord.
    std::vector<uint32_t> vertexRecordStart;
    std::vector<uint32_t> vertexRecords;
    std::vector<uint32_t> normalRecord;

    bool empty() const { return targets.empty(); }
};

// Checks targets against the loaded skeleton (every index within its list,
// rising, dense lists of the right length) and fills morphs; false with one
// line in reason otherwise.
bool buildSkinMorphs(const Skeleton& skeleton, std::vector<MorphTarget> targets, SkinMorphs& morphs,
                     std::string& reason);

class MorphState {
public:
    // morphs must outlive the state; pack is the skeleton's skin pack.
    MorphState(const SkinMorphs& morphs, const SkinPack& pack);

    uint32_t targetCount() const { return uint32_t(weights_.size()); }
    // The weight of target i as set; its default weight for a new state. Out of range: 0.
    float weight(uint32_t i) const { return i < weights_.size() ? weights_[i] : 0.0f; }
    // Ignored for i out of range.
    void setWeight(uint32_t i, float w) {
        if (i < weights_.size()) weights_[i] = w;
    }
    // Sets the first n weights from w (n at most targetCount) and the rest to 0.
    void setWeights(const float* w, uint32_t n);
    // The weights of a pose (n of them, NaN where unset): each target takes
    // its weight there, or its default weight where the pose has none.
    void takePoseWeights(const float* w, uint32_t n);

    // Brings the morphed shape and the pack copy up to the weights set.
    // True when they changed (the skin must then be re-blended in full).
    bool update();
    // Whether the shape last applied has a non-zero weight: when not, it is
    // the bind shape, and the skeleton's own pack serves.
    bool active() const { return active_; }

    const Vec3* positions() const { return positions_.data(); }  // per vertex, bind space, morphed
    const Vec3* normals() const { return normals_.data(); }      // per normal record
    const SkinPack& pack() const { return pack_; }

private:
    void scatter(const MorphTarget& target);

    const SkinMorphs* morphs_;
    std::vector<float> weights_;  // as set
    std::vector<float> applied_;  // as last applied
    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    SkinPack pack_;
    bool active_ = false;
};

// The per-influence skin loop (blendSkinReference) over morphed bind
// positions and normals: each influence takes inverseBind · morphed into its
// bone's space, then weight × modelMatrix · that, the products rounded to
// float before they are added. Honours the dirty flags as the plain loop.
void blendSkinReferenceMorphed(const SkinVertex* vertices, uint32_t vertexCount, const SkinNormal* normals,
                               uint32_t normalCount, const Bone* bones, const BoneState* states,
                               const Vec3* morphedPositions, const Vec3* morphedNormals, Vec3* positions,
                               Vec3* normalsOut);
