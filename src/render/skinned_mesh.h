// SkinnedMesh: one actor's deformable copy of a Skeleton in the scene. The
// deformation is its SkinDeformer part (skeleton layer, no OpenGL); this
// adds the scene node that places it and draws it in its parent's frame
// (its own transform stays the identity).
//
// Per frame: applyPose, deform, later draw. boneMatrix may be asked at any
// time and answers from the last deform.
#pragma once

#include <memory>
#include <string>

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
    // The skin as GL_TRIANGLES in immediate mode, per corner: normal,
    // texture coordinate, vertex. Binds no texture, sets no material.
    void draw() override;

    // How the skeleton registry makes instances that are scene nodes.
    static std::unique_ptr<SkinDeformer> make(Skeleton* skeleton);
};

// createInstance and findInstance of the process-wide skeleton registry for
// instances that are SkinnedMeshes: the new instance's id or -1, the instance
// or null (also for an instance that is not a SkinnedMesh).
int createMeshInstance(const std::string& name);
SkinnedMesh* findMeshInstance(const std::string& name, int id);
