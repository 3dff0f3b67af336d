/*
 * Draws a deformed skeleton as an overlay, reading parent links from the shared skeleton and joint
 * places from the mesh's own bone states. Lines go first and points second, so with depth testing
 * off the points cover the line ends.
 */
#include "render/skeleton_lines.h"

#include <GL/gl.h>

#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

constexpr float kLineWidth = 2.0f;
constexpr float kPointSize = 6.0f;

// The joint of a bone: the origin of its frame.
void vertexAtJoint(const BoneState& bone) { glVertex3f(bone.modelMatrix.m[3], bone.modelMatrix.m[7], bone.modelMatrix.m[11]); }

}  // namespace

void drawSkeletonLines(const SkinDeformer& mesh) {
    const std::vector<Bone>& bones = mesh.skeleton->bones;
    const std::vector<BoneState>& states = mesh.boneStates;
    // The shorter length keeps every index valid in both lists.
    const std::size_t count = bones.size() < states.size() ? bones.size() : states.size();

    // These groups cover the enables, colour, line width and point size changed below; changing
    // another kind of state needs its bit added here.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);

    glLineWidth(kLineWidth);
    glColor3f(1.0f, 0.85f, 0.0f);
    glBegin(GL_LINES);
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t parent = bones[i].parent;
        // The loader keeps parents before their children.
        if (parent < 0 || static_cast<std::size_t>(parent) >= i) continue;
        vertexAtJoint(states[parent]);
        vertexAtJoint(states[i]);
    }
    glEnd();

    glPointSize(kPointSize);
    glColor3f(0.0f, 0.9f, 1.0f);
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i < count; ++i) vertexAtJoint(states[i]);
    glEnd();

    glPopAttrib();
}
