// SkinnedMesh: one actor's deformable copy of a Skeleton in the scene. The
// deformation is its SkinDeformer part (skeleton layer, no OpenGL); this
// adds the scene node that places it and draws it in its parent's frame
// (its own transform stays the identity).
//
// Per frame: applyPose, deform, later draw. boneMatrix may be asked at any
// time and answers from the last deform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/matrix4.h"
#include "render/scene_node.h"
#include "skeleton/skin_deformer.h"

class Skeleton;

class SkinnedMesh : public SceneNode, public SkinDeformer {
public:
    // skeleton must be loaded, not null, and outlive the mesh (it owns its
    // instances). The new mesh shows the bind pose.
    explicit SkinnedMesh(Skeleton* skeleton);

    // out = this node's world matrix · the named bone's modelMatrix; out is
    // left as it is when the skeleton has no bone of that name.
    void boneMatrix(const char* name, Matrix4& out) const;
    // The skin as GL_TRIANGLES from vertex arrays: one array entry per
    // distinct (vertex, normal, texture coordinate) corner of the
    // skeleton's triangles, one glDrawElements for all of them. Binds no
    // texture, sets no material; leaves the client arrays disabled.
    void draw() override;
    // The same triangles in immediate mode, per corner: normal, texture
    // coordinate, vertex. The same pixels as draw, at about twice the cost.
    void drawImmediate() const;

    // The array entries draw sends (for the tests).
    uint32_t cornerCount() const { return uint32_t(cornerVertex_.size()); }

    // How the skeleton registry makes instances that are scene nodes.
    static std::unique_ptr<SkinDeformer> make(Skeleton* skeleton);

private:
    // Per array entry: the deformed vertex and normal it takes; the texture
    // coordinates do not move and are filled once. When entry k takes vertex
    // k (or normal k) for every k, the deformed list is the array itself.
    std::vector<uint32_t> cornerVertex_, cornerNormal_;
    bool positionsInPlace_ = false, normalsInPlace_ = false;
    std::vector<Vec3> cornerPositions_, cornerNormals_;
    std::vector<float> cornerTexCoords_;  // u, v per entry
    std::vector<uint32_t> indices_;       // three entries per triangle
    // indices_ with the triangles of mirrored vertices wound the other way
    // round, sized the first time a bone mirrors.
    std::vector<uint32_t> windingIndices_;
};

// createInstance and findInstance of the process-wide skeleton registry for
// instances that are SkinnedMeshes: the new instance's id or -1, the instance
// or null (also for an instance that is not a SkinnedMesh).
int createMeshInstance(const std::string& name);
SkinnedMesh* findMeshInstance(const std::string& name, int id);
