#include "render/skinned_mesh.h"

#include <GL/gl.h>

#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"

SkinnedMesh::SkinnedMesh(Skeleton* skeleton_) : SceneNode(), SkinDeformer(skeleton_) {}

void SkinnedMesh::boneMatrix(const char* name, Matrix4& out) const {
    const Matrix4* model = boneModelMatrix(name);
    if (!model) return;
    worldMatrix(out);
    out.postMultiply(*model);
}

void SkinnedMesh::draw() {
    const SkinTriangle* triangles = skeleton->triangles.data();
    const TexCoord* texCoords = skeleton->texCoords.data();
    glBegin(GL_TRIANGLES);
    for (uint32_t t = 0; t < skeleton->triangleCount; ++t) {
        const SkinTriangle& triangle = triangles[t];
        for (int c = 0; c < 3; ++c) {
            glNormal3fv(&deformedNormals[triangle.normals[c]].x);
            glTexCoord2fv(&texCoords[triangle.texCoords[c]].u);
            glVertex3fv(&deformedPositions[triangle.vertices[c]].x);
        }
    }
    glEnd();
}

std::unique_ptr<SkinDeformer> SkinnedMesh::make(Skeleton* skeleton) {
    return std::unique_ptr<SkinDeformer>(new SkinnedMesh(skeleton));
}

int createMeshInstance(const std::string& name) { return createInstance(name, &SkinnedMesh::make); }

SkinnedMesh* findMeshInstance(const std::string& name, int id) {
    return dynamic_cast<SkinnedMesh*>(findInstance(name, id));
}
